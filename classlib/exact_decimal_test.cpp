#include "classlib/exact_decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "classlib/data_type.h"

namespace {

// The reference: the exact expansion printed by the C library with enough
// places to be exact for the values drawn (binary exponent >= -120), then
// rounded half away from zero by looking at the first dropped digit.
std::string ReferenceRound(double x, int places) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.130f", x);
  std::string s(buf);
  size_t point = s.find('.');
  std::string integer = s.substr(0, point);
  std::string fraction = s.substr(point + 1, static_cast<size_t>(places));
  const bool up = s[point + 1 + static_cast<size_t>(places)] >= '5';
  std::string digits = integer + fraction;
  if (up) {
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0; --i) {
      if (digits[static_cast<size_t>(i)] == '9') {
        digits[static_cast<size_t>(i)] = '0';
      } else {
        ++digits[static_cast<size_t>(i)];
        break;
      }
    }
    if (i < 0) digits.insert(digits.begin(), '1');
  }
  std::string out = digits.substr(0, digits.size() - static_cast<size_t>(places));
  if (places > 0) out.append(".").append(digits, digits.size() - static_cast<size_t>(places));
  return out;
}

std::string Rounded(double x, int places) {
  RoundedDigits d;
  RoundDecimal(x, places, &d);
  std::string out(d.IntBegin(), static_cast<size_t>(d.IntCount()));
  if (places > 0) out.append(".").append(d.fracDigits, static_cast<size_t>(d.fracCount));
  return out;
}

}  // namespace

TEST(ExactDecimalTest, KnownCases) {
  EXPECT_EQ("0.13", Rounded(0.125, 2));
  EXPECT_EQ("2.67", Rounded(2.675, 2));
  EXPECT_EQ("100.000", Rounded(99.99951, 3));
  EXPECT_EQ("1", Rounded(0.5, 0));
  EXPECT_EQ("0", Rounded(0.49999999999999994, 0));
  EXPECT_EQ("0.000", Rounded(0, 3));
  EXPECT_EQ("9007199254740992", Rounded(9007199254740993.0, 0));  // stored as ...992
}

TEST(ExactDecimalTest, HugeAndTinyValues) {
  RoundedDigits d;
  RoundDecimal(1.7976931348623157e308, 0, &d);
  EXPECT_EQ(309, d.IntCount());
  EXPECT_EQ(0, std::strncmp(d.IntBegin(), "17976931348623157", 17));
  EXPECT_TRUE(d.whole);
  RoundDecimal(4.9406564584124654e-324, 1074, &d);
  EXPECT_FALSE(d.whole);
  EXPECT_EQ('4', d.fracDigits[323]);  // 4.94...e-324: first digit at place 324
  EXPECT_EQ('0', d.fracDigits[322]);
  RoundDecimal(1e-30, 30, &d);
  EXPECT_EQ('1', d.fracDigits[29]);  // 1e-30 stored just above: rounds to 1 at place 30
  RoundDecimal(1e-30, 3, &d);
  EXPECT_EQ(std::string("000"), std::string(d.fracDigits, 3));
  RoundDecimal(0.5, 5000, &d);
  EXPECT_EQ(RoundedDigits::kMaxFraction, d.fracCount);
}

TEST(ExactDecimalTest, MatchesTheExactReferenceOnAMillionRandomValues) {
  std::mt19937_64 rng(20261222);
  std::uniform_int_distribution<int> placesDist(0, 8);
  std::uniform_int_distribution<int> shapeDist(0, 3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 1000000; ++i) {
    const int places = placesDist(rng);
    double x = 0;
    switch (shapeDist(rng)) {
      case 0:  // ordinary magnitudes
        x = unit(rng) * std::pow(10.0, placesDist(rng) - 2);
        break;
      case 1:  // decimal ties and near-ties: k / 10^(places+1) with a last digit 5
        x = (std::floor(unit(rng) * 1e6) * 10 + 5) / std::pow(10.0, places + 1);
        break;
      case 2:  // binary ties: exact halves at the rounding place
        x = std::ldexp(std::floor(unit(rng) * 1e6), -placesDist(rng) - 1);
        break;
      default:  // near a carry: 99.9995 and the like
        x = std::pow(10.0, placesDist(rng)) - std::pow(10.0, -places) * (0.5 + 1e-3 * unit(rng) - 5e-4);
        break;
    }
    x = std::fabs(x);
    ASSERT_EQ(ReferenceRound(x, places), Rounded(x, places)) << std::hexfloat << x << " " << places;
  }
}
