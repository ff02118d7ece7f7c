/*
 * Translates the option list into getopt_long's table and short-option string, then sorts what
 * getopt returns into options, operands and the first error. Parsing continues after an error, so
 * the lists are still filled.
 */
#include "platform/process/command_options.h"

#include <getopt.h>

namespace zarvel::host {

ParsedCommandLine ParseCommandLine(int argc, char** argv, const std::vector<LongOption>& options) {
  ParsedCommandLine parsed;
  std::vector<option> table;
  // A leading ':' makes a missing value ':' rather than '?'; "-" keeps operands
  // in their place among the options (returned as 1).
  std::string shorts = "-:";
  for (const LongOption& o : options) {
    table.push_back({o.name, o.takes_value ? required_argument : no_argument, nullptr, o.id});
    if (o.short_name != 0) {
      shorts += o.short_name;
      if (o.takes_value) shorts += ':';
    }
  }
  // getopt_long finds the end of the table by this all-zero row.
  table.push_back({nullptr, 0, nullptr, 0});
  opterr = 0;
  optind = 0;  // 0: a full reset of glibc's state
  for (;;) {
    int index = -1;
    int c = getopt_long(argc, argv, shorts.c_str(), table.data(), &index);
    if (c == -1) break;
    if (c == 1) {
      parsed.operands.emplace_back(optarg);
      continue;
    }
    if (c == '?' || c == ':') {
      if (parsed.error.empty()) {
        std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        // A bad letter can sit inside a group such as "-yq", so short options are named by their
        // letter; long ones keep the whole word.
        if (optopt != 0 && word.rfind("--", 0) != 0) word = std::string("-") + char(optopt);
        parsed.error = (c == ':' ? "option needs a value: " : "unrecognized option: ") + word;
      }
      continue;
    }
    int id = c;
    // index stays -1 for a short option, whose letter is mapped to the id here.
    if (index < 0) {
      for (const LongOption& o : options)
        if (o.short_name == c) id = o.id;
    }
    parsed.options.push_back({id, optarg != nullptr ? optarg : ""});
  }
  // Words after "--" are left unread by getopt.
  for (int i = optind; i < argc; ++i) parsed.operands.emplace_back(argv[i]);
  return parsed;
}

}  // namespace zarvel::host
