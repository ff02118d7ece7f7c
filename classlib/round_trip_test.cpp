// Render then parse under the same attributes gives back the rendered value,
// for the attribute sets that promise it: no prefix, suffix or zero text, sign
// modes 0 to 2 (mode 0 for values that are not negative), notations 0 to 2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "classlib/data_type.h"

namespace {

std::unique_ptr<DBDataType> Make(int kind) {
  std::unique_ptr<DBDataType> t;
  EXPECT_EQ(0, CreateDataType(nullptr, kind, 20, &t));
  return t;
}

std::string Render(const DBDataType& t, const void* value, const DBDisplayAttr& a) {
  char out[512];
  int32_t r = t.ToText(value, t.ValueSize(), out, sizeof out, &a);
  EXPECT_GT(r, 0);
  return r > 0 ? out : "";
}

// The number a text shows, read by the C library once separators are gone and
// the decimal character is a point.
double ValueShown(const std::string& text, const DBDisplayAttr& a) {
  std::string plain;
  for (char c : text) {
    if (a.thousandsSep != 0 && c == a.thousandsSep) continue;
    plain += c == a.decimalChar ? '.' : c;
  }
  return std::strtod(plain.c_str(), nullptr);
}

}  // namespace

TEST(RoundTripTest, RealsParseBackToTheRenderedValue) {
  auto d = Make(9);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> scale(-8, 12);
  const char seps[] = {0, ',', ' ', '\''};
  const char decimals[] = {'.', ','};
  for (int16_t notation = 0; notation <= 2; ++notation) {
    for (int16_t sign = 0; sign <= 2; ++sign) {
      for (char sep : seps) {
        for (char dec : decimals) {
          if (sep == dec) continue;
          DBDisplayAttr a;
          a.realNotation = notation;
          a.signMode = sign;
          a.thousandsSep = sep;
          a.decimalChar = dec;
          a.minDigits = 4;
          for (int i = 0; i < 2000; ++i) {
            a.decimals = static_cast<int16_t>(i % 7);
            double v = mantissa(rng) * std::pow(10.0, scale(rng));
            if (sign == 0) v = std::fabs(v);
            const std::string text = Render(*d, &v, a);
            double back = 0;
            ASSERT_EQ(8, d->FromText(text.c_str(), 0, &back, 8, nullptr, &a)) << text;
            ASSERT_EQ(ValueShown(text, a), back) << text << " notation " << notation;
            // The value itself survives to the rendered precision.
            if (notation == 0) {
              ASSERT_NEAR(v, back, 0.5000001 * std::pow(10.0, -a.decimals) + 1e-9 * std::fabs(v))
                  << text;
            }
          }
        }
      }
    }
  }
}

TEST(RoundTripTest, IntegersParseBackToTheSameBits) {
  std::mt19937_64 rng(11);
  const char seps[] = {0, ',', '.'};
  for (int kind : {2, 3, 4, 5, 6, 7, 14, 15}) {
    auto t = Make(kind);
    for (int16_t sign = 1; sign <= 2; ++sign) {
      for (char sep : seps) {
        DBDisplayAttr a;
        a.signMode = sign;
        a.thousandsSep = sep;
        for (int i = 0; i < 5000; ++i) {
          uint64_t bits = rng() >> (rng() % 64);
          uint64_t value = 0;
          std::memcpy(&value, &bits, t->ValueSize());
          const std::string text = Render(*t, &value, a);
          uint64_t back = 0;
          ASSERT_GT(t->FromText(text.c_str(), 0, &back, 8, nullptr, &a), 0) << text;
          ASSERT_EQ(0, std::memcmp(&value, &back, t->ValueSize())) << text << " kind " << kind;
        }
      }
    }
  }
}
