/*
 * Parses an object argument and asks Selects about one entry at a time, covering the three modes,
 * letter case and both slash forms. A separate test covers the argument that is refused.
 */
#include "admin/zvdelete/delete_selection.h"

#include <gtest/gtest.h>

namespace zarvel::admin {
namespace {

TEST(DeleteSelectionTest, ArgumentsSelectByModeIgnoringCaseAndSlashForm) {
  struct Case {
    const char* object;
    const char* entry;
    bool selected;
  } cases[] = {
      {"*", "D:/ANY", true},
      {"*whatever", "C:/USERS", true},
      {"C:\\USERS\\*", "C:/USERS/TRAINEE", true},
      {"C:\\USERS\\*", "c:/users/trainee/deeper", true},
      {"C:\\USERS\\*", "C:\\Users\\x", true},
      {"C:\\USERS\\*", "C:/USERS", false},
      {"C:\\USERS\\*", "C:/USERSX", false},
      {"C:/USERS/*", "C:/USERS/A", true},
      // A "*" that is not last is an ordinary character; the last is left out.
      {"C:\\*USERS", "C:/*USER", true},
      {"C:\\*USERS", "C:/xUSERS", false},
      {"C:\\USERS\\TRAINEE", "c:/users/trainee", true},
      {"C:/USERS/TRAINEE", "C:\\USERS\\TRAINEE", true},
      {"C:\\USERS\\TRAINEE", "C:/USERS/TRAINEE2", false},
      {"C:\\USERS\\TRAINEE", "C:/USERS/TRAINE", false},
      {"D:\\\xC4RGER", "d:/\xE4rger", true},  // Windows-1252 letters fold too
  };
  for (const Case& c : cases) {
    DeleteSelection s;
    // ASSERT ends the test here on a failed parse, so Selects is not asked about a refused
    // selection.
    ASSERT_TRUE(ParseDeleteSelection(c.object, &s)) << c.object;
    EXPECT_EQ(Selects(s, c.entry), c.selected) << c.object << " / " << c.entry;
  }
}

TEST(DeleteSelectionTest, EmptyExactNameSelectsNothingByDefinition) {
  DeleteSelection s;
  // An empty argument holds no "*", so it becomes an exact match of length 0.
  EXPECT_FALSE(ParseDeleteSelection("", &s));
  EXPECT_TRUE(ParseDeleteSelection("x", &s));
}

}  // namespace
}  // namespace zarvel::admin
