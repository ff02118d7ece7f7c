// Running another program and collecting what it printed: used by the
// end-to-end tests and the benchmarks, which drive the suite's programs as a user
// would.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zarvel::host {

struct ProcessResult {
  int exit_status = -1;  // the program's exit status, or 128 + signal number
  std::string out;       // everything written to standard output
  std::string err;       // everything written to standard error
};

struct ProcessOptions {
  std::string input;                         // fed to standard input, then closed
  std::map<std::string, std::string> env;    // set (or, with value "\x01unset", removed)
  std::string cwd;                           // "" keeps the current directory
  int timeout_seconds = 120;                 // the program is killed after this
};

// Runs ARGV[0] (a path) with ARGV and waits for it. On failure to start, the
// result has exit_status 127 and the reason in err.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const ProcessOptions& options = {});

// For the host layer's process starters. ArgvPointers makes the null-ended
// argument array before the fork (nothing is allocated for it in the child).
// ExecInChild, in a freshly forked child whose standard streams are set up,
// clears the signal mask, applies the environment and directory of OPTIONS and
// executes ARGS; on failure it writes one line to standard error and ends the
// child with status 127. It never returns.
std::vector<char*> ArgvPointers(const std::vector<std::string>& argv);
[[noreturn]] void ExecInChild(const std::vector<char*>& args, const ProcessOptions& options);

}  // namespace zarvel::host
