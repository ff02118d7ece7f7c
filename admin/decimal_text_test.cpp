/*
 * Feeds short strings to DecimalInt, ScanInt64 and ScanDoubleAt and checks the value, the clamping
 * at both ends of the range and, for doubles, the position where reading stops.
 */
#include "admin/decimal_text.h"

#include <gtest/gtest.h>

namespace zarvel::admin {
namespace {

// For "2147483648" the first nine digits give n = -214748364; with the last digit 8, (limit + 8) /
// 10 is -214748363, so n is below it and becomes the limit, which yields 2147483647.
TEST(DecimalTextTest, DecimalIntFollowsTheDecimalIntegerRule) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"12", 12},       {"  -7x", -7},    {"+3", 3},          {"", 0},
      {"abc", 0},       {"-", 0},         {"\t\n 5", 5},      {"1.9", 1},
      {"2147483647", 2147483647},         {"2147483648", 2147483647},
      {"-2147483648", INT32_MIN},         {"-99999999999999999999", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalInt(c.text), c.value) << c.text;
}

TEST(DecimalTextTest, ScanInt64NeedsADigitAndClamps) {
  int64_t v = 42;
  EXPECT_FALSE(ScanInt64("", &v));
  EXPECT_FALSE(ScanInt64("x1", &v));
  EXPECT_FALSE(ScanInt64(" -", &v));
  // Still 42: the three failed scans left the output alone.
  EXPECT_EQ(v, 42);
  EXPECT_TRUE(ScanInt64(" 5000000abc", &v));
  EXPECT_EQ(v, 5000000);
  EXPECT_TRUE(ScanInt64("-1", &v));
  EXPECT_EQ(v, -1);
  EXPECT_TRUE(ScanInt64("99999999999999999999", &v));
  EXPECT_EQ(v, INT64_MAX);
}

// In "1e" the exponent has no digit, so reading ends at 1, before the "e".
TEST(DecimalTextTest, ScanDoubleReadsDecimalForms) {
  struct Case {
    const char* text;
    bool ok;
    double value;
    size_t end;
  } cases[] = {
      {"75", true, 75.0, 2},       {" 90.5;", true, 90.5, 5}, {"-1e2x", true, -100.0, 4},
      {"1e", true, 1.0, 1},        {".5", true, 0.5, 2},      {"5.", true, 5.0, 2},
      {"", false, 0, 0},           {"inf", false, 0, 0},      {"0x10", true, 0.0, 1},
      {"+.", false, 0, 0},
  };
  for (const Case& c : cases) {
    size_t pos = 0;
    double v = 0;
    EXPECT_EQ(ScanDoubleAt(c.text, &pos, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
      EXPECT_EQ(pos, c.end) << c.text;
    }
  }
}

}  // namespace
}  // namespace zarvel::admin
