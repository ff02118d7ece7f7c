// Command-line options in the GNU form (getopt_long): "--json", "--template
// NAME", "--template=NAME", "-h", options and operands in any order, "--" ends
// the options. The host layer's one door to getopt, for the programs that
// follow Linux conventions (zvctl).
#pragma once

#include <string>
#include <vector>

namespace zarvel::host {

struct LongOption {
  const char* name;   // without the dashes: "dry-run"
  bool takes_value;
  int id;             // handed back for this option
  char short_name;    // 0 for none
};

struct ParsedOption {
  int id;
  std::string value;  // "" for an option without a value
};

struct ParsedCommandLine {
  std::vector<ParsedOption> options;  // in the order given
  std::vector<std::string> operands;  // the words that are not options, in order
  std::string error;                  // the first error ("unrecognized option '--x'"), or ""
};

// Parses ARGV[1..ARGC) against OPTIONS. Never prints. Not reentrant (getopt's
// state is process-wide); call from one thread.
ParsedCommandLine ParseCommandLine(int argc, char** argv, const std::vector<LongOption>& options);

}  // namespace zarvel::host
