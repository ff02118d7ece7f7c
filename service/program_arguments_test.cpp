/*
 * Pins down the splitting and placeholder rules, first the splitter alone over a table of texts,
 * then both steps together through ProgramArguments.
 */
#include "service/program_arguments.h"

#include <gtest/gtest.h>

namespace zarvel::service {
namespace {

using Args = std::vector<std::string>;

// The cases separate nothing at all from an explicit empty argument: blanks give no arguments,
// while "" gives one. Only the space splits, so a tab stays in the text.
TEST(ProgramArgumentsTest, SplitsAtSpacesWithQuotesGrouping) {
  struct {
    const char* text;
    Args args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b  c", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"x\"a b\"y", {"xa by"}},
      {"\"\" a", {"", "a"}},
      {"\"unclosed a b", {"unclosed a b"}},
      {"tab\tstays", {"tab\tstays"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitParameters(c.text), c.args) << c.text;
}

TEST(ProgramArgumentsTest, PlaceholdersAreReplacedInsideEachArgumentAndNeverResplit) {
  const Placeholders values = {{"SERVER", "STORE1"}, {"OBJECT", "D:\\a; b %LEVEL%"},
                               {"LEVEL", "2"},       {"PERCENT", "91"},
                               {"USED", "910"},      {"QUOTA", "1000"}};
  // In %PERCENT%% the first two signs enclose the name and the third has no partner, so it stays
  // and gives 91%.
  EXPECT_EQ(ProgramArguments("--on=%SERVER% %OBJECT% \"level %LEVEL%\" %PERCENT%% %USED%/%QUOTA%",
                             values),
            (Args{"--on=STORE1", "D:\\a; b %LEVEL%", "level 2", "91%", "910/1000"}));
  // The lone signs of "100%" and "%" fall into separate arguments, so they cannot pair up around
  // the space between them.
  EXPECT_EQ(ProgramArguments("%NOPE% 100% %", values), (Args{"%NOPE%", "100%", "%"}));
}

}  // namespace
}  // namespace zarvel::service
