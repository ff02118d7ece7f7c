/*
 * Checks the value kinds through their common interface: a kind is created by number, a raw value
 * is rendered to text or parsed back under chosen display attributes, and both the text and the
 * returned length or error code are compared. Make, Render and Parse carry most of this traffic,
 * so most table rows hold just an input, some settings and the expected outcome. Text lengths
 * passed in and returned generally count the terminator, which explains the many expected values
 * one above the visible length. Tests that depend on buffer limits, null arguments or consumed
 * counts call ToText and FromText directly. Attribute objects are local to each test, so no test
 * depends on another having run.
 */
#include "classlib/data_type.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "classlib/classlib_codes.h"
#include "classlib/data_type_kinds.h"
#include "classlib/shared_descriptors.h"

using namespace zarvel;

namespace {

// The attributes the API uses for registry values.
struct RegistryAttrs : DBDisplayAttr {
  // Only the two separators are changed. Everything else keeps the built-in defaults, so a changed
  // default, such as the three decimals, shifts the expected texts in many tables.
  RegistryAttrs() {
    thousandsSep = 0;
    decimalChar = '.';
  }
};

// The size matters only to kinds 0, 1 and 16; the others ignore it. A failed creation is recorded
// but does not stop the test, and the caller then holds a null pointer.
std::unique_ptr<DBDataType> Make(int kind, uint32_t size = 20) {
  std::unique_ptr<DBDataType> t;
  EXPECT_EQ(0, CreateDataType(nullptr, kind, size, &t));
  return t;
}

// T must have the width of the kind's stored value, because its size is passed as the value size.
// An error code comes back as text, so it shows up in the caller's comparison instead of being
// lost.
template <class T>
std::string Render(int kind, T value, const DBDisplayAttr& attrs) {
  auto t = Make(kind);
  // Room for the longest real used here: 309 digits, 102 separators, a sign and the terminator.
  char out[1200];
  int32_t r = t->ToText(&value, sizeof value, out, sizeof out, &attrs);
  if (r < 0) return "error " + std::to_string(r);
  EXPECT_EQ(static_cast<int32_t>(std::strlen(out) + 1), r);
  return out;
}

std::string RenderReal(double v, const DBDisplayAttr& attrs) { return Render(kKindDouble, v, attrs); }

// The value starts at zero, so a refused text yields 0 as well. Callers that must tell "0" from a
// refusal pass result and check the code.
template <class T>
T Parse(int kind, const char* text, const DBDisplayAttr& attrs, int32_t* result = nullptr,
        uint32_t* consumed = nullptr) {
  auto t = Make(kind);
  T value{};
  // The length includes the terminator, as FromText expects; without the extra one the last
  // character would fall outside the text.
  int32_t r = t->FromText(text, static_cast<uint32_t>(std::strlen(text) + 1), &value, sizeof value,
                          consumed, &attrs);
  if (result) *result = r;
  return value;
}

}  // namespace

TEST(DataTypeTest, CreateGivesKindSizesAndDescriptions) {
  struct Case {
    int kind;
    uint32_t size;
    const char* description;
  };
  // Make passes 20 for each row, so a size of 20 marks the kinds that accept the caller's size,
  // and any other number shows that the argument was ignored.
  const Case cases[] = {
      {0, 20, "A DataType object for binary data."},   {1, 20, "A DataType object for string data."},
      {2, 1, "A DataType object for char data."},      {3, 2, "A DataType object for int data."},
      {4, 4, "A DataType object for long data."},      {5, 1, "A DataType object for byte data."},
      {6, 2, "A DataType object for word data."},      {7, 4, "A DataType object for dword data."},
      {8, 4, "A DataType object for float data."},     {9, 8, "A DataType object for double data."},
      {10, 4, "A DataType object for boolean data."},  {11, 4, "A DataType object for date data."},
      {12, 3, "A DataType object for time data."},     {13, 10, "A DataType object for datetime data."},
      {14, 8, "A DataType object for largeint data."}, {15, 8, "A DataType object for ulargeint data."},
      {16, 20, "A DataType object for varstring data."},
  };
  for (const Case& c : cases) {
    auto t = Make(c.kind);
    ASSERT_TRUE(t) << c.kind;
    EXPECT_EQ(c.kind, t->KindIndex());
    EXPECT_EQ(c.size, t->ValueSize()) << c.kind;
    EXPECT_EQ(c.size + 4, t->SlotSize()) << c.kind;
    EXPECT_NE(nullptr, t->GetDisplayAttr());
    std::string text;
    t->GetDescription(text);
    EXPECT_EQ(c.description, text);
    // The conditional binds looser than ||, so the three comparisons together form its condition.
    EXPECT_EQ(c.kind == 0 || c.kind == 1 || c.kind == 16 ? 1 : 0, t->HasCallerSize());
    EXPECT_EQ(c.kind == 16 ? 1 : 0, t->IsVariableLength());
  }
}

TEST(DataTypeTest, CreateRefusesUnknownKindsAndMissingOutput) {
  // Starts with a live object so that the null check after the refusal proves the output was reset
  // and not merely left alone.
  std::unique_ptr<DBDataType> t = Make(7);
  EXPECT_EQ(kErrCreateDataType, CreateDataType(nullptr, 17, 0, &t));
  EXPECT_EQ(nullptr, t);
  EXPECT_EQ(kErrCreateDataType, CreateDataType(nullptr, 4, 0, nullptr));
  // Only the low 16 bits of the kind count.
  EXPECT_EQ(0, CreateDataType(nullptr, 0x10007, 0, &t));
  // 0x10007 keeps 7 in its low 16 bits, so the bits above them do not make the kind unknown.
  EXPECT_EQ(7, t->KindIndex());
}

TEST(DataTypeTest, WithoutDisplayAttributesTheBuiltInDefaultsApply) {
  auto t = Make(9);
  t->SetDisplayAttr(nullptr);
  EXPECT_EQ(nullptr, t->GetDisplayAttr());
  double v = 87.5;
  char out[16];
  // Neither the object nor the call supplies attributes here, so the comma comes from the built-in
  // defaults. The four characters and the terminator make 5.
  EXPECT_EQ(5, t->ToText(&v, 8, out, sizeof out, nullptr));
  EXPECT_STREQ("87,5", out);
  RegistryAttrs a;
  t->SetDisplayAttr(&a);
  EXPECT_EQ('.', t->GetDisplayAttr()->decimalChar);
  EXPECT_NE(&a, t->GetDisplayAttr());  // a copy
}

TEST(DataTypeTest, VarStringValueLength) {
  auto t = Make(16);
  // A variable-length value counts four bytes besides its text and terminator: 4 + 0 + 1 = 5 for
  // null, 4 + 5 + 1 = 10 for "hello". A fixed kind answers with its size even for null.
  EXPECT_EQ(5, t->GetValueLength(nullptr));
  EXPECT_EQ(10, t->GetValueLength("hello"));
  EXPECT_EQ(4, Make(7)->GetValueLength(nullptr));
}

TEST(DataTypeTest, RegistryAttributesRenderTheQuotaFields) {
  const RegistryAttrs a;
  EXPECT_EQ("80000", Render<uint64_t>(15, 80000, a));
  EXPECT_EQ("2", Render<uint32_t>(7, 2, a));
  EXPECT_EQ("1", Render<int32_t>(10, 1, a));
  EXPECT_EQ("1", Render<int32_t>(10, -5, a));
  EXPECT_EQ("0", Render<int32_t>(10, 0, a));
  // Kind 15 goes through signed 64-bit text, so 2^63 appears negative. Parsing that text restores
  // the same bits, since negating 2^63 wraps to itself in 64 bits.
  EXPECT_EQ("-9223372036854775808", Render<uint64_t>(15, uint64_t{1} << 63, a));
  EXPECT_EQ(uint64_t{1} << 63, Parse<uint64_t>(15, "-9223372036854775808", a));
}

TEST(DataTypeTest, RealTextFormTable) {
  const RegistryAttrs a;
  struct Case {
    double value;
    const char* text;
  };
  // With three decimals, 99.99951 carries through to 100 and 0.0004 vanishes to 0. Trailing
  // fraction zeros are dropped, along with the decimal character when nothing follows it.
  const Case cases[] = {
      {75.0, "75"},   {87.5, "87.5"},   {33.33333, "33.333"}, {99.99951, "100"},
      {0.25, "0.25"}, {-12.5, "-12.5"}, {0, "0"},             {0.125, "0.125"},
      {2.675, "2.675"}, {1e20, "100000000000000000000"},      {0.0004, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, RenderReal(c.value, a)) << c.value;
}

TEST(DataTypeTest, RealRoundsTheExactValueHalfAwayFromZero) {
  RegistryAttrs a;
  // Rounding must work on the exact binary value. Scaling 2.675 by 100 first would itself round up
  // to 267.5 and give 2.68 instead of 2.67.
  a.decimals = 2;
  EXPECT_EQ("0.13", RenderReal(0.125, a));   // exactly representable: a tie, away from zero
  EXPECT_EQ("-0.13", RenderReal(-0.125, a));
  EXPECT_EQ("2.67", RenderReal(2.675, a));   // stored just below 2.675
  EXPECT_EQ("1.01", RenderReal(1.005000000000001, a));
  a.decimals = 3;
  EXPECT_EQ("100", RenderReal(99.99951, a));
  a.decimals = 0;
  EXPECT_EQ("3", RenderReal(2.5, a));
  EXPECT_EQ("2", RenderReal(2.4999999, a));
}

TEST(DataTypeTest, RealFormsUnderOtherSettings) {
  struct Case {
    double value;
    int16_t notation;
    int16_t minDigits;
    uint16_t flags;
    int16_t signMode;
    int16_t expSign;
    const char* text;
  };
  // Notation 2 uses exponents in steps of three; notation 1 does so only once the digits exceed
  // minDigits, so nine digits switch and eight do not. Notations 3 and 4 use letters or quote
  // marks and fall back to E where they have none, as for 1e27 and 0.003. Flag 1 pads with leading
  // zeros, flag 2 keeps trailing ones. The exponent is chosen before rounding, so 999.9999 becomes
  // 1000 and not 1E3.
  const Case cases[] = {
      {1500, 2, 8, 0, 1, 1, "1.5E3"},
      {0.0025, 2, 8, 0, 1, 1, "2.5E-3"},
      {0.0025, 2, 8, 0, 1, 2, "2.5E-3"},
      {1500, 2, 8, 0, 1, 2, "1.5E+3"},
      {1500, 2, 8, 0, 1, 0, "1.5E3"},
      {123456789, 1, 8, 0, 1, 1, "123.457E6"},
      {12345678, 1, 8, 0, 1, 1, "12345678"},
      {2000, 3, 8, 0, 1, 1, "2k"},
      {0.005, 3, 8, 0, 1, 1, "5m"},
      {5e-6, 3, 8, 0, 1, 1, "5\xB5"},
      {3e6, 3, 8, 0, 1, 1, "3M"},
      {1e27, 3, 8, 0, 1, 1, "1E27"},
      {3000, 4, 8, 0, 1, 1, "3'"},
      {3e6, 4, 8, 0, 1, 1, "3''"},
      {0.003, 4, 8, 0, 1, 1, "3E-3"},
      {12.5, 0, 4, 1, 1, 1, "0012.5"},
      {12.5, 0, 8, 2, 1, 1, "12.500"},
      {12, 0, 8, 2, 1, 1, "12.000"},
      {12.5, 0, 8, 0, 2, 1, "+12.5"},
      {-12.5, 0, 8, 0, 3, 1, "(12.5)"},
      {-12.5, 0, 8, 0, 0, 1, "12.5"},
      {999.9999, 2, 8, 0, 1, 1, "1000"},
      // The smallest subnormal: 10^-324 is 0, and its mantissa was infinite (309
      // digits). Its neighbours, whose powers are subnormal, keep their digits.
      {4.9406564584124654e-324, 2, 8, 0, 1, 1, "4.941E-324"},
      {9.8813129168249309e-324, 2, 8, 0, 1, 1, "0.01E-321"},
      {1.4821969375237396e-323, 2, 8, 0, 1, 1, "0.015E-321"},
      {2.2250738585072014e-308, 2, 8, 0, 1, 1, "0.022E-306"},
  };
  for (const Case& c : cases) {
    // A fresh object for each row keeps one row's settings from leaking into the next.
    RegistryAttrs a;
    a.realNotation = c.notation;
    a.minDigits = c.minDigits;
    a.numberFlags = c.flags;
    a.signMode = c.signMode;
    a.exponentSignMode = c.expSign;
    EXPECT_EQ(c.text, RenderReal(c.value, a)) << c.value << " notation " << c.notation;
  }
}

TEST(DataTypeTest, RealPrefixSuffixZeroTextAndGrouping) {
  RegistryAttrs a;
  DBDisplayAttr::SetText(a.numberPrefix, "$");
  DBDisplayAttr::SetText(a.numberSuffix, " kg");
  a.signMode = 3;
  // The parentheses that stand for the minus sign enclose the digits only; prefix and suffix stay
  // outside them.
  EXPECT_EQ("$(1234.5) kg", RenderReal(-1234.5, a));
  a.thousandsSep = ',';
  EXPECT_EQ("$(1,234.5) kg", RenderReal(-1234.5, a));
  // The zero text replaces the whole result, prefix and suffix included, and applies to integer
  // kinds too.
  DBDisplayAttr::SetText(a.zeroText, "none");
  EXPECT_EQ("none", RenderReal(0.0, a));
  EXPECT_EQ("none", Render<uint32_t>(7, 0, a));
}

TEST(DataTypeTest, DefaultAttributesGroupWithSpaceAndUseComma) {
  DBDisplayAttr a;  // built-in defaults, no regional settings read
  EXPECT_EQ("80 000", Render<uint64_t>(15, 80000, a));
  EXPECT_EQ("87,5", RenderReal(87.5, a));
  EXPECT_EQ("1 234 567,125", RenderReal(1234567.125, a));
}

TEST(DataTypeTest, IntegerTextForms) {
  struct Case {
    int64_t value;
    char sep;
    int16_t signMode;
    uint16_t flags;
    int16_t minDigits;
    const char* text;
  };
  // minDigits has no effect unless flag 1 is set. It counts digits and not separators: 1234 padded
  // to eight digits gives nine characters, "00001,234".
  const Case cases[] = {
      {80000, ',', 1, 0, 8, "80,000"},
      {-1234567, ',', 1, 0, 8, "-1,234,567"},
      {123, ',', 1, 0, 8, "123"},
      {1234, ',', 1, 1, 8, "00001,234"},  // padding zeros are not grouped
      {5, 0, 2, 0, 8, "+5"},
      {-5, 0, 2, 0, 8, "-5"},
      {-5, 0, 3, 0, 8, "(5)"},
      {-5, 0, 0, 0, 8, "5"},
      {7, 0, 1, 1, 3, "007"},
      {0, 0, 1, 0, 8, "0"},
  };
  for (const Case& c : cases) {
    RegistryAttrs a;
    a.thousandsSep = c.sep;
    a.signMode = c.signMode;
    a.numberFlags = c.flags;
    a.minDigits = c.minDigits;
    EXPECT_EQ(c.text, Render<int64_t>(14, c.value, a)) << c.value;
  }
}

TEST(DataTypeTest, IntegerWideningByKind) {
  const RegistryAttrs a;
  // Signed kinds are sign-extended and the narrower unsigned kinds zero-extended before a common
  // signed 64-bit rendering. Only the 64-bit unsigned kind can therefore show a minus sign, as its
  // maximum does.
  EXPECT_EQ("-1", Render<int8_t>(2, -1, a));
  EXPECT_EQ("255", Render<uint8_t>(5, 255, a));
  EXPECT_EQ("-32768", Render<int16_t>(3, -32768, a));
  EXPECT_EQ("65535", Render<uint16_t>(6, 65535, a));
  EXPECT_EQ("-2147483648", Render<int32_t>(4, INT32_MIN, a));
  EXPECT_EQ("4294967295", Render<uint32_t>(7, UINT32_MAX, a));
  EXPECT_EQ("-1", Render<uint64_t>(15, UINT64_MAX, a));
}

TEST(DataTypeTest, IntegerValueTexts) {
  RegistryAttrs a;
  const char* texts[] = {"off", nullptr, "on"};
  // The attributes hold a pointer to this array, so it must stay alive while they are used.
  a.valueTexts = texts;
  a.valueTextCount = 3;
  EXPECT_EQ("off", Render<uint32_t>(7, 0, a));
  // A null entry renders as empty text. Values outside 0 to 2, here 3 and -1, fall back to digits.
  EXPECT_EQ("", Render<uint32_t>(7, 1, a));
  EXPECT_EQ("on", Render<uint32_t>(7, 2, a));
  EXPECT_EQ("3", Render<uint32_t>(7, 3, a));
  EXPECT_EQ("-1", Render<int32_t>(4, -1, a));
}

TEST(DataTypeTest, MeasureAndRoom) {
  auto t = Make(7);
  const RegistryAttrs a;
  uint32_t v = 80000;
  // A null output only measures: five digits and the terminator need 6.
  EXPECT_EQ(6, t->ToText(&v, 4, nullptr, 0, &a));
  char out[8];
  // The filler shows that a refused call writes nothing, not even a terminator.
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(kErrTextRoom, t->ToText(&v, 4, out, 5, &a));
  EXPECT_EQ('x', out[0]);
  EXPECT_EQ(6, t->ToText(&v, 4, out, 6, &a));
  EXPECT_STREQ("80000", out);
  EXPECT_EQ(kErrNoTextRoutine, t->ToText(nullptr, 4, out, 8, &a));
  EXPECT_EQ(kErrNoTextRoutine, t->FromText(nullptr, 0, &v, 4, nullptr, &a));

  // The room check of a real counts the fraction before its zeros go.
  auto d = Make(9);
  double x = 1.5;
  EXPECT_EQ(6, d->ToText(&x, 8, nullptr, 0, &a));  // "1.500" measured
  EXPECT_EQ(kErrTextRoom, d->ToText(&x, 8, out, 5, &a));
  // Six bytes are demanded for "1.500", but the result reports the 4 bytes of "1.5" and its
  // terminator. A measured length is thus an upper bound for reals.
  EXPECT_EQ(4, d->ToText(&x, 8, out, 6, &a));
  EXPECT_STREQ("1.5", out);
}

TEST(DataTypeTest, DWordParseTable) {
  const RegistryAttrs a;
  struct Case {
    const char* text;
    uint32_t value;
    int32_t result;
  };
  // Digits accumulate in 64 bits and the low 4 bytes are stored, so 4294967296 gives 0 and -1
  // gives the maximum. Parsing stops at the first unsuitable character, which is the comma here
  // because no separator is set. A lone sign counts as 0, while text with neither sign nor digit
  // is refused.
  const Case cases[] = {
      {" 42", 42, 4},
      {"+7", 7, 4},
      {"-1", 4294967295u, 4},
      {"4294967296", 0, 4},
      {"abc", 0, kErrTextRoom},
      {"", 0, kErrTextRoom},
      {"80000 kB", 80000, 4},
      {"-", 0, 4},
      {"80,000", 80, 4},
      {"18446744073709551617", 1, 4},  // wraps in 64 bits, then the low 4 bytes
  };
  for (const Case& c : cases) {
    int32_t r = 0;
    EXPECT_EQ(c.value, Parse<uint32_t>(7, c.text, a, &r)) << c.text;
    EXPECT_EQ(c.result, r) << c.text;
  }
}

TEST(DataTypeTest, IntegerParseWithSeparatorAndConsumed) {
  RegistryAttrs a;
  a.thousandsSep = ',';
  uint32_t consumed = 0;
  int32_t r = 0;
  EXPECT_EQ(80000u, Parse<uint32_t>(7, "80,000;", a, &r, &consumed));
  // The separator is skipped but counted; the semicolon that ends the number is not.
  EXPECT_EQ(6u, consumed);
  // 128 is 0x80 in the low byte, which reads back as -128 in a signed byte.
  EXPECT_EQ(int8_t{-128}, Parse<int8_t>(2, "128", a));
  auto t = Make(7);
  // A null destination asks for the size needed, so the zero destination size is not an error.
  EXPECT_EQ(4, t->FromText("1", 2, nullptr, 0, nullptr, &a));
  EXPECT_EQ(8, Make(15)->FromText("1", 2, nullptr, 0, nullptr, &a));
  EXPECT_EQ(1, Make(5)->FromText("1", 2, nullptr, 0, nullptr, &a));
}

TEST(DataTypeTest, NumericParseRefusesASmallDestination) {
  const RegistryAttrs a;
  uint64_t v = 0x1122334455667788;
  // Eight bytes are needed and four are offered. The untouched pattern proves that no partial
  // value was stored.
  EXPECT_EQ(kErrTextRoom, Make(15)->FromText("5", 2, &v, 4, nullptr, &a));
  EXPECT_EQ(0x1122334455667788u, v);
}

TEST(DataTypeTest, BoolTable) {
  const RegistryAttrs a;
  struct Case {
    const char* text;
    int32_t value;
    uint32_t consumed;
  };
  // Text that matches no word is true with nothing consumed, and empty text is false. A known word
  // matches as a prefix, so "no way" consumes 2, and a nonzero number such as 7 is true.
  const Case cases[] = {
      {"yes", 1, 3}, {"FALSE", 0, 5}, {"0", 0, 1}, {"7", 1, 1},
      {"", 0, 0},    {"maybe", 1, 0}, {"no way", 0, 2}, {"t", 1, 0},
  };
  for (const Case& c : cases) {
    // The odd starting value makes a consumed count that was never written stand out from a
    // genuine 0.
    uint32_t consumed = 99;
    int32_t r = 0;
    EXPECT_EQ(c.value, Parse<int32_t>(10, c.text, a, &r, &consumed)) << c.text;
    EXPECT_EQ(4, r);
    EXPECT_EQ(c.consumed, consumed) << c.text;
  }
  DBDisplayAttr own;
  own.CopySettingsFrom(a);
  // Style 3 takes its words from trueText and falseText, and parsing compares them without regard
  // to case.
  own.boolStyle = 3;
  DBDisplayAttr::SetText(own.trueText, "ja");
  DBDisplayAttr::SetText(own.falseText, "nein");
  EXPECT_EQ(1, Parse<int32_t>(10, "JA", own));
  EXPECT_EQ(0, Parse<int32_t>(10, "Nein", own));
  EXPECT_EQ(1, Parse<int32_t>(10, "maybe", own));  // nothing matches
  EXPECT_EQ("ja", Render<int32_t>(10, 9, own));
  EXPECT_EQ("nein", Render<int32_t>(10, 0, own));
}

TEST(DataTypeTest, BoolStyles) {
  RegistryAttrs a;
  const char* expected[][2] = {{"0", "1"}, {"False", "True"}, {"No", "Yes"}};
  for (int16_t style = 0; style < 3; ++style) {
    a.boolStyle = style;
    EXPECT_EQ(expected[style][0], Render<int32_t>(10, 0, a));
    EXPECT_EQ(expected[style][1], Render<int32_t>(10, 1, a));
  }
  a.boolStyle = 7;
  auto t = Make(10);
  int32_t v = 1;
  // A style without texts measures 0, while writing stores a lone terminator and returns 1.
  EXPECT_EQ(0, t->ToText(&v, 4, nullptr, 0, &a));
  char out[4];
  EXPECT_EQ(1, t->ToText(&v, 4, out, 4, &a));
  EXPECT_STREQ("", out);
}

TEST(DataTypeTest, RealParseTable) {
  const RegistryAttrs a;
  struct Case {
    const char* text;
    double value;
  };
  // A sign after the digits starts an exponent, so "12-3" is 12 x 10^-3. The exponent character is
  // case-sensitive: "1.5e3" stops at the e and gives 1.5. Unit letters and quote marks scale the
  // value, and text without digits gives 0.
  const Case cases[] = {
      {"1.5E3", 1500}, {"2k", 2000},     {"3'", 3000},   {"5m", 0.005},  {"12-3", 0.012},
      {"87.5", 87.5},  {"  -12.5", -12.5}, {"", 0},       {"abc", 0},     {"0.1", 0.1},
      {"33.333", 33.333}, {"1E-2", 0.01}, {"-", 0},       {"7.", 7},      {".5", 0.5},
      {"2M", 2e6},     {"3''", 3e6},     {"1.5e3", 1.5}, {"4\xB5", 4e-6}, {"1Y", 1e24},
      {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  // Doubles are compared exactly, so even the 30-digit row must parse to the very same bits as the
  // literal.
  for (const Case& c : cases) EXPECT_EQ(c.value, Parse<double>(9, c.text, a)) << c.text;
  DBDisplayAttr comma;
  comma.CopySettingsFrom(a);
  comma.decimalChar = ',';
  // With a comma as decimal character the dot ends the number, leaving 87.
  EXPECT_EQ(87, Parse<double>(9, "87.5", comma));
  EXPECT_FLOAT_EQ(2.5f, Parse<float>(8, "2.5", a));
}

TEST(DataTypeTest, RealParseConsumedCountsTheEndingCharacter) {
  const RegistryAttrs a;
  uint32_t consumed = 0;
  Parse<double>(9, "12.5;x", a, nullptr, &consumed);
  // Unlike integers, reals count the character that ended them: four for "12.5" and one for the
  // semicolon.
  EXPECT_EQ(5u, consumed);
  auto d = Make(9);
  double v = 0;
  // The bound of textLen ends the text before the 5.
  EXPECT_EQ(8, d->FromText("12.5", 4, &v, 8, &consumed, &a));
  // A length of 4 reserves its last position for the terminator, so only "12." is read and 3
  // characters are consumed.
  EXPECT_EQ(12, v);
  EXPECT_EQ(3u, consumed);
}

TEST(DataTypeTest, TextKinds) {
  auto editor = Make(1, 16);
  char field[16];
  std::memset(field, 'x', sizeof field);
  // Fifteen characters and the terminator fill the field exactly; one more is refused and leaves
  // the earlier text in place.
  EXPECT_EQ(16, editor->FromText("abcdefghijklmno", 16, field, 16, nullptr, nullptr));
  EXPECT_STREQ("abcdefghijklmno", field);
  EXPECT_EQ(kErrTextRoom, editor->FromText("abcdefghijklmnop", 17, field, 16, nullptr, nullptr));
  EXPECT_STREQ("abcdefghijklmno", field);
  uint32_t consumed = 0;
  EXPECT_EQ(4, editor->FromText("abcdef", 4, field, 16, &consumed, nullptr));
  EXPECT_STREQ("abc", field);
  EXPECT_EQ(4u, consumed);
  // With a zero length the text is measured up to its own terminator, giving 6 + 1.
  EXPECT_EQ(7, editor->FromText("abcdef", 0, nullptr, 0, nullptr, nullptr));

  auto var = Make(16, 8097);
  std::string big(1500, 'q');
  char out[1024];
  out[0] = 'x';
  // The room needed follows the actual text, 1501 bytes, and not the value size of 8097. Reading
  // must stop at the terminator, because the string is shorter than that size.
  EXPECT_EQ(kErrTextRoom, var->ToText(big.c_str(), 8097, out, sizeof out, nullptr));
  EXPECT_EQ('x', out[0]);
  EXPECT_EQ(5, var->ToText("abcdef", 5, out, sizeof out, nullptr));  // cut to valueSize - 1
  EXPECT_STREQ("abcd", out);
  EXPECT_EQ(1, var->ToText("", 8097, out, sizeof out, nullptr));
}

TEST(DataTypeTest, RawKind) {
  auto raw = Make(0, 4);
  // The embedded zero byte shows that raw data is copied by size; a string copy would stop after
  // the first byte.
  const char bytes[4] = {'a', '\0', 'b', 'c'};
  char out[8];
  EXPECT_EQ(5, raw->ToText(bytes, 4, out, 8, nullptr));
  EXPECT_EQ(0, std::memcmp(out, bytes, 4));
  EXPECT_EQ('\0', out[4]);
  EXPECT_EQ(kErrTextRoom, raw->ToText(bytes, 4, out, 4, nullptr));
  char dest[4] = {};
  uint32_t consumed = 0;
  // The length of 5 counts a terminator that raw data does not have, so only four bytes are copied
  // and consumed.
  EXPECT_EQ(4, raw->FromText(bytes, 5, dest, 4, &consumed, nullptr));
  EXPECT_EQ(0, std::memcmp(dest, bytes, 4));
  EXPECT_EQ(4u, consumed);
  // A zero length is an error here, since raw bytes have no terminator from which to measure them.
  EXPECT_EQ(kErrNoText, raw->FromText(bytes, 0, dest, 4, nullptr, nullptr));
  EXPECT_EQ(kErrTextRoom, raw->FromText(bytes, 5, dest, 3, nullptr, nullptr));
  EXPECT_EQ(4, raw->FromText(bytes, 5, nullptr, 0, nullptr, nullptr));
}

TEST(SharedDescriptorsTest, TableHoldsEveryKindAndTheRegistryAttributes) {
  for (int kind = 0; kind < kKindCount; ++kind) {
    ASSERT_NE(nullptr, SharedDescriptor(kind));
    EXPECT_EQ(kind, SharedDescriptor(kind)->KindIndex());
  }
  // 17 is one past the last kind, so both ends of the range check are covered.
  EXPECT_EQ(nullptr, SharedDescriptor(17));
  EXPECT_EQ(nullptr, SharedDescriptor(-1));
  EXPECT_EQ(20u, SharedDescriptor(1)->ValueSize());
  const DBDisplayAttr& a = SharedDisplayAttr();
  EXPECT_EQ(0, a.thousandsSep);
  EXPECT_EQ('.', a.decimalChar);
  EXPECT_EQ(3, a.decimals);
  double t = 87.5;
  char out[32];
  EXPECT_EQ(5, SharedDescriptor(9)->ToText(&t, 8, out, sizeof out, &a));
  EXPECT_STREQ("87.5", out);
}

TEST(DataTypeTest, HugeRealsRenderAllTheirDigits) {
  RegistryAttrs a;
  const std::string text = RenderReal(1.7976931348623157e308, a);
  EXPECT_EQ(309u, text.size());
  // Seventeen significant digits are enough to identify a double, so these must match the literal;
  // the digits after them are checked only by count.
  EXPECT_EQ("17976931348623157", text.substr(0, 17));
  a.thousandsSep = ',';
  // 309 digits take (309 - 1) / 3 = 102 separators. Subtracting 1 from the size removes the minus
  // sign.
  EXPECT_EQ(309u + 102u, RenderReal(-1.7976931348623157e308, a).size() - 1);
  EXPECT_EQ("Inf", RenderReal(INFINITY, a));
  EXPECT_EQ("-Inf", RenderReal(-INFINITY, a));
  EXPECT_EQ("NaN", RenderReal(NAN, a));
}
