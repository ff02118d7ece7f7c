/*
 * Checks ParseCommandLine through a small helper that builds an argv from words. The cases cover
 * mixed order, both ways of giving a value, the "--" terminator, repeated parsing and the error
 * texts.
 */
#include "platform/process/command_options.h"

#include <gtest/gtest.h>

namespace zarvel::host {
namespace {

// Starting above the range of a char keeps the ids apart from short letters and from getopt's own
// results such as '?' and ':'.
enum { kJson = 256, kName, kYes };
const std::vector<LongOption> kOptions = {
    {"json", false, kJson, 0}, {"name", true, kName, 0}, {"yes", false, kYes, 'y'}};

// The words are taken by value because getopt wants writable strings. The closing null is not
// counted in argc.
ParsedCommandLine Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "prog");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(words.size()), argv.data(), kOptions);
}

TEST(CommandOptionsTest, OptionsAndOperandsInAnyOrder) {
  ParsedCommandLine parsed = Parse({"list", "--json", "S1", "--name=a b", "-y", "--name", "c",
                                    "--", "--json"});
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.operands, (std::vector<std::string>{"list", "S1", "--json"}));
  ASSERT_EQ(parsed.options.size(), 4u);
  EXPECT_EQ(parsed.options[0].id, kJson);
  EXPECT_EQ(parsed.options[1].id, kName);
  EXPECT_EQ(parsed.options[1].value, "a b");
  EXPECT_EQ(parsed.options[2].id, kYes);
  EXPECT_EQ(parsed.options[3].value, "c");
  // A second parse starts afresh.
  EXPECT_EQ(Parse({"x"}).operands, std::vector<std::string>{"x"});
}

TEST(CommandOptionsTest, ErrorsNameTheWord) {
  EXPECT_EQ(Parse({"--bogus"}).error, "unrecognized option: --bogus");
  EXPECT_EQ(Parse({"-q"}).error, "unrecognized option: -q");
  EXPECT_EQ(Parse({"x", "--name"}).error, "option needs a value: --name");
  // A value given to an option that takes none is reported as unrecognized, with the whole word.
  EXPECT_EQ(Parse({"--json=1"}).error, "unrecognized option: --json=1");
}

}  // namespace
}  // namespace zarvel::host
