// The options of zvctl's command line, one row each. A new option is a new row
// in option_table.cpp and, when it carries a setting, a member of Options
// (command.h); the commands that take it name its OptionBit in their rows of
// the command table. --help lists the rows.
#pragma once

#include <span>
#include <string>

#include "zvctl/command.h"

namespace zarvel::zvctl {

struct OptionSpec {
  const char* name;        // without the dashes: "dry-run"
  char short_name;         // 'n', or 0
  const char* value_name;  // "NAME" for an option that takes a value, else null
  unsigned command_bit;    // its OptionBit; 0: any command (--help, --version)
  int exclusive_group;     // options of the same group >0 exclude each other
  const char* help;        // its line in --help
  // Stores the option (with its VALUE) in OPTIONS; null for --help and
  // --version, which the program answers itself.
  void (*apply)(Options* options, const std::string& value);
};

std::span<const OptionSpec> OptionSpecs();

// The options part of --help: one line per row, "  -n, --dry-run  ...".
std::string OptionHelp();

}  // namespace zarvel::zvctl
