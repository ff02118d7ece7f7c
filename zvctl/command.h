// What every zvctl command gets and gives: the parsed options, the words after
// the command name, and an exit code.
//
// Exit codes: 0 success, 1 a usage error (bad option, missing or bad argument, a
// value that does not parse), 2 a server that cannot be reached or a definition
// that is missing, 3 plan/drift found something to change. Errors are one line
// on stderr: "zvctl: ...".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "zvctl/output/table.h"

namespace zarvel::zvctl {

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitUnavailable = 2,
  kExitChanges = 3,
};

// The settings the options of the command line carry (each option is a row of
// option_table.cpp that fills its member here); which options a command takes
// is in its row of the command table.
struct Options {
  OutputOptions output;
  bool dry_run = false;   // --dry-run: say what would be written, write nothing
  bool yes = false;       // --yes: no question before deleting more than one
  bool follow = false;    // --follow
  bool all = false;       // --all
  std::string template_name;  // --template NAME
  std::string prefix;         // --prefix P
  std::string since;          // --since TIME
  std::string domain;         // --domain D
  std::string html;           // --html FILE
};

struct Invocation {
  Options options;
  std::vector<std::string> args;  // the words after the command's name
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::FILE* in = stdin;  // answers to questions
};

// Writes "zvctl: MESSAGE" to the invocation's error stream and returns CODE.
int Fail(const Invocation& invocation, int code, const std::string& message);

}  // namespace zarvel::zvctl
