/*
 * Checks the option table against itself, the help text and the command table, then runs each
 * row's function on one Options object. The loops go over the table, so new rows are covered by
 * the first test without a change here.
 */
#include "zvctl/option_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "zvctl/command_table.h"

namespace zarvel::zvctl {
namespace {

TEST(OptionTableTest, EveryOptionIsUniqueListedAndTakenByACommand) {
  std::set<std::string> names;
  std::set<char> shorts;
  std::string help = OptionHelp();
  for (const OptionSpec& option : OptionSpecs()) {
    SCOPED_TRACE(option.name);
    // The insertion reports false for a name already in the set, which is how a duplicate shows.
    EXPECT_TRUE(names.insert(option.name).second);
    if (option.short_name) {
      EXPECT_TRUE(shorts.insert(option.short_name).second);
    }
    EXPECT_NE(help.find(std::string("--") + option.name), std::string::npos);
    // The two must go together: a row stores a setting exactly when it belongs to particular
    // commands.
    EXPECT_EQ(option.apply == nullptr, option.command_bit == 0);
    if (option.command_bit == 0) continue;
    bool taken = false;
    for (const Command& command : Commands()) taken |= (command.options & option.command_bit) != 0;
    EXPECT_TRUE(taken);
  }
}

TEST(OptionTableTest, OptionsFillTheirSettings) {
  Options options;
  for (const OptionSpec& option : OptionSpecs())
    if (option.apply != nullptr) option.apply(&options, "V");
  EXPECT_EQ(options.output.format, Format::kCsv);  // the later of --json, --csv
  EXPECT_TRUE(options.output.exact_bytes && options.dry_run && options.yes && options.follow &&
              options.all);
  // One V from each of the five options with a value. If two rows wrote the same member, the
  // joined text would be shorter.
  EXPECT_EQ(options.template_name + options.prefix + options.since + options.domain + options.html,
            "VVVVV");
}

}  // namespace
}  // namespace zarvel::zvctl
