// The table of zvctl's commands: name, synopsis, one-line summary, the options
// each takes and the function that runs it (one file per command under
// commands/). A new command is a new file and a new row.
#pragma once

#include <span>
#include <string_view>

#include "zvctl/command.h"

namespace zarvel::zvctl {

// The options a command may take, as bits.
enum OptionBit : unsigned {
  kOptFormat = 1u << 0,    // --json, --csv, --bytes
  kOptDryRun = 1u << 1,    // --dry-run
  kOptYes = 1u << 2,       // --yes
  kOptTemplate = 1u << 3,  // --template
  kOptPrefix = 1u << 4,    // --prefix
  kOptSince = 1u << 5,     // --since
  kOptFollow = 1u << 6,    // --follow
  kOptDomain = 1u << 7,    // --domain, --all
  kOptHtml = 1u << 8,      // --html
};

struct Command {
  const char* name;
  const char* synopsis;  // the arguments after the name
  const char* summary;
  unsigned options;      // OptionBits
  int (*run)(const Invocation& invocation);
};

std::span<const Command> Commands();
const Command* FindCommand(std::string_view name);

// The commands (commands/*.cpp).
int RunList(const Invocation& invocation);
int RunShow(const Invocation& invocation);
int RunTemplates(const Invocation& invocation);
int RunSet(const Invocation& invocation);
int RunNew(const Invocation& invocation);
int RunDelete(const Invocation& invocation);
int RunStatus(const Invocation& invocation);
int RunEvents(const Invocation& invocation);
int RunPlan(const Invocation& invocation);
int RunApply(const Invocation& invocation);
int RunDrift(const Invocation& invocation);
int RunHistory(const Invocation& invocation);
int RunReport(const Invocation& invocation);

}  // namespace zarvel::zvctl
