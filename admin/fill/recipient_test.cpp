/*
 * Runs argument lists through ParseFillArguments and quota names through FindRecipient, comparing
 * optionals so that an absent result differs from an empty string. The names are written in lower
 * case, as FindRecipient requires, while filters may be in upper case.
 */
#include "admin/fill/recipient.h"

#include <gtest/gtest.h>

namespace zarvel::admin {
namespace {

// The position decides the meaning: in {"-N", "-N"} the second one is the filter, and in
// {"D:\USERS", "other"} the second argument is dropped.
TEST(FillArgumentsTest, OptionAndPathFilter) {
  struct Case {
    std::vector<std::string> args;
    bool only_if_empty;
    std::optional<std::string> filter;
  } cases[] = {
      {{}, false, std::nullopt},
      {{"-N"}, true, std::nullopt},
      {{"-n"}, true, std::nullopt},
      {{"D:\\USERS"}, false, "D:\\USERS"},
      {{"D:\\USERS", "-n"}, true, "D:\\USERS"},
      {{"D:\\USERS", "other"}, false, "D:\\USERS"},
      {{"-N", "-N"}, true, "-N"},
      {{"-N", "D:\\X", "ignored"}, true, "D:\\X"},
      {{"-x"}, false, "-x"},
  };
  for (const Case& c : cases) {
    FillArguments a = ParseFillArguments(c.args);
    EXPECT_EQ(a.only_if_empty, c.only_if_empty);
    EXPECT_EQ(a.path_filter, c.filter);
  }
}

// "d:/us" fails on length alone, with 5 characters against the filter's 8. An empty filter is a
// prefix of every name, so it excludes nothing.
TEST(FindRecipientTest, RightmostComponent) {
  struct Case {
    const char* name;
    std::optional<std::string> filter;
    std::optional<std::string> recipient;
  } cases[] = {
      {"d:\\users\\homeuser", std::nullopt, "homeuser"},
      {"d:\\users\\homeuser\\", std::nullopt, "homeuser"},
      {"d:/users/homeuser/", std::nullopt, "homeuser"},
      {"d:\\", std::nullopt, std::nullopt},
      {"d:/", std::nullopt, std::nullopt},
      {"nothing", std::nullopt, std::nullopt},
      {"d:\\users\\a/b", std::nullopt, "a/b"},  // the last backslash wins
      {"d:/users/x", "D:\\USERS", "x"},
      {"d:\\users\\y", "D:\\USERS", "y"},
      {"d:/other/z", "D:\\USERS", std::nullopt},
      {"d:/us", "D:\\USERS", std::nullopt},
      {"d:/users/a", "", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(FindRecipient(c.name, c.filter), c.recipient) << c.name;
}

TEST(FindRecipientTest, RecipientOf511CharactersAtMost) {
  // The separator is at index 2 of 514 characters, so 512 are counted, exactly the limit; one more
  // "u" makes 513 and is refused.
  EXPECT_EQ(FindRecipient("d:\\" + std::string(511, 'u'), std::nullopt), std::string(511, 'u'));
  EXPECT_EQ(FindRecipient("d:\\" + std::string(512, 'u'), std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zarvel::admin
