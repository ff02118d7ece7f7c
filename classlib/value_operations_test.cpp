/*
 * Checks the descriptors through their DBDataType methods rather than by calling the value_ops
 * functions directly. Each test builds descriptors with Make, hands them untyped pointers to local
 * values, and checks both the return code and what was stored. Comparisons give -1, 0 or 1;
 * arithmetic gives 0 or an error code; conversions give the byte count of the result or an error
 * code. Tests share no state, so they can run in any order.
 */
#include "classlib/value_operations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "classlib/calendar_text.h"
#include "classlib/classlib_codes.h"
#include "classlib/data_type.h"

using namespace zarvel;

namespace {

// SIZE matters for the sized kinds such as String and Binary. A Long made with the default 20
// still converts as 4 bytes.
std::unique_ptr<DBDataType> Make(int kind, uint32_t size = 20) {
  std::unique_ptr<DBDataType> t;
  EXPECT_EQ(0, CreateDataType(nullptr, kind, size, &t));
  return t;
}

// Fixes the separators, so that expected texts such as "300" and "87.5" do not depend on the
// defaults of DBDisplayAttr.
struct RegistryAttrs : DBDisplayAttr {
  RegistryAttrs() {
    thousandsSep = 0;
    decimalChar = '.';
  }
};

}  // namespace

TEST(ValueOperationsTest, PatternCompare) {
  auto s = Make(kKindString, 16);
  const char text[16] = "STORE1";
  struct Case {
    const char* pattern;
    int32_t caseSensitive;
    int32_t result;
  };
  // A failed match gives 1 and implies no ordering. In "ST*RE1" the inner star is compared with
  // the "O" of STORE1 and fails, while six question marks fit the six characters and seven do not.
  const Case cases[] = {
      {"*ORE1", 1, 0}, {"STO*", 1, 0},  {"*TOR*", 1, 0}, {"ST?RE1", 1, 0}, {"ST*RE1", 1, 1},
      {"STORE1", 1, 0}, {"STORE", 1, 1}, {"*", 1, 0},     {"sto*", 1, 1},   {"sto*", 0, 0},
      {"*x*", 0, 1},   {"??????", 1, 0}, {"???????", 1, 1},
  };
  // The last argument, 1, selects pattern matching; the calls below pass 0 and get an ordering
  // instead.
  for (const Case& c : cases) EXPECT_EQ(c.result, s->Compare(text, c.pattern, c.caseSensitive, 1)) << c.pattern;
  EXPECT_EQ(0, s->Compare("store1", "STORE1", 0, 0));
  EXPECT_EQ(1, s->Compare("store1", "STORE1", 1, 0));
  EXPECT_EQ(-1, s->Compare("ABC", "ABD", 1, 0));
  EXPECT_EQ(-1, s->Compare(nullptr, "ABD", 1, 0));
}

TEST(ValueOperationsTest, NumericCompareAndNulls) {
  auto l = Make(kKindLong);
  int32_t a = -5, b = 3;
  EXPECT_EQ(-1, l->Compare(&a, &b, 0, 0));
  EXPECT_EQ(1, l->Compare(&b, &a, 0, 0));
  EXPECT_EQ(0, l->Compare(&a, &a, 0, 0));
  EXPECT_EQ(-1, l->Compare(nullptr, &a, 0, 0));
  EXPECT_EQ(1, l->Compare(&a, nullptr, 0, 0));
  auto dw = Make(kKindDWord);
  // Read as signed, 0xFFFFFFFF would be -1 and sort below 1, so the result 1 proves an unsigned
  // comparison.
  uint32_t big = 0xFFFFFFFF, one = 1;
  EXPECT_EQ(1, dw->Compare(&big, &one, 0, 0));
  auto u = Make(kKindULargeInt);
  uint64_t huge = UINT64_MAX, small = 2;
  EXPECT_EQ(1, u->Compare(&huge, &small, 0, 0));
  // A null ULargeInt compares as equal, unlike the null Long above, which sorts first.
  EXPECT_EQ(0, u->Compare(nullptr, &small, 0, 0));
  auto d = Make(kKindDate);
  // Months count from zero, so these are July 4 and August 1. The month outranks the day: x sorts
  // first although its day is larger.
  CalendarDate x{1997, 6, 4}, y{1997, 7, 1};
  EXPECT_EQ(-1, d->Compare(&x, &y, 0, 0));
  auto bin = Make(kKindBinary, 2);
  // Bytes compare as unsigned: 0xFF is above 0x7F, where signed characters would give -1 against
  // 127.
  const unsigned char p[2] = {0x01, 0xFF}, q[2] = {0x01, 0x7F};
  EXPECT_EQ(1, bin->Compare(p, q, 0, 0));
}

TEST(ValueOperationsTest, RealsArithmeticAndAbsolute) {
  auto l = Make(kKindLong);
  int32_t v = 4;
  double r = 99;
  EXPECT_EQ(0, l->AddToReal(1.5, &v, &r));
  EXPECT_EQ(5.5, r);
  // The real is the left operand: 1.5 - 4 = -2.5. Division follows the same order, 1.0 / 4 = 0.25.
  EXPECT_EQ(0, l->SubtractFromReal(1.5, &v, &r));
  EXPECT_EQ(-2.5, r);
  EXPECT_EQ(0, l->MultiplyReal(1.5, &v, &r));
  EXPECT_EQ(6, r);
  EXPECT_EQ(0, l->DivideReal(1.0, &v, &r));
  EXPECT_EQ(0.25, r);
  int32_t zero = 0;
  // A marker value, to show that a refused division leaves the result untouched.
  r = 42;
  EXPECT_EQ(kErrDivideByZero, l->DivideReal(1.0, &zero, &r));
  EXPECT_EQ(42, r);
  EXPECT_EQ(kErrArithmetic, l->AddToReal(1, nullptr, &r));
  EXPECT_EQ(kErrArithmetic, Make(kKindBool)->AddToReal(1, &v, &r));
  EXPECT_EQ(kErrArithmetic, Make(kKindString)->AddToReal(1, "1", &r));
  EXPECT_EQ(1, l->CompareWithReal(5, &v));
  EXPECT_EQ(-1, l->CompareWithReal(3, &v));
  EXPECT_EQ(0, Make(kKindString)->CompareWithReal(3, "x"));
  int32_t neg = -7;
  EXPECT_EQ(0, l->MakeAbsolute(&neg));
  EXPECT_EQ(7, neg);
  double dn = -2.5;
  EXPECT_EQ(0, Make(kKindDouble)->MakeAbsolute(&dn));
  EXPECT_EQ(2.5, dn);
  // An unsigned kind has no sign to drop; treated as a signed -1, this would become 1.
  uint32_t un = 0xFFFFFFFF;
  EXPECT_EQ(0, Make(kKindDWord)->MakeAbsolute(&un));
  EXPECT_EQ(0xFFFFFFFFu, un);
  EXPECT_EQ(kErrArithmetic, l->MakeAbsolute(nullptr));
  EXPECT_EQ(kErrArithmetic, Make(kKindDate)->MakeAbsolute(&un));
  uint64_t wide = 12345;
  Make(kKindULargeInt)->Clear(&wide);
  EXPECT_EQ(0u, wide);
}

TEST(ValueOperationsTest, ConversionTable) {
  RegistryAttrs a;
  auto lng = Make(kKindLong);
  auto dbl = Make(kKindDouble);
  auto str = Make(kKindString, 16);
  auto boo = Make(kKindBool);
  auto byt = Make(kKindByte);
  auto bin = Make(kKindBinary, 4);
  auto date = Make(kKindDate);
  auto time = Make(kKindTime);
  auto dt = Make(kKindDateTime);

  double real = -2.7;
  int32_t l = 0;
  // -2.7 + 0.5 = -2.2, which is cut to -2; rounding to the nearest would give -3.
  EXPECT_EQ(4, lng->ConvertFrom(&real, dbl.get(), &l, &a));
  EXPECT_EQ(-2, l);  // 0.5 added, then truncated toward zero
  real = 2.5;
  lng->ConvertFrom(&real, dbl.get(), &l, &a);
  EXPECT_EQ(3, l);
  EXPECT_EQ(4, lng->ConvertFrom("  42", str.get(), &l, &a));
  EXPECT_EQ(42, l);
  // 300 is 0x12C, so a Byte keeps only 0x2C, which is 44.
  int32_t big = 300;
  uint8_t b = 0;
  EXPECT_EQ(1, byt->ConvertFrom(&big, lng.get(), &b, &a));
  EXPECT_EQ(44, b);  // cut to the target width
  int8_t c = -1;
  auto chr = Make(kKindChar);
  EXPECT_EQ(4, lng->ConvertFrom(&c, chr.get(), &l, &a));
  EXPECT_EQ(-1, l);  // sign-extended
  double d = 0;
  EXPECT_EQ(8, dbl->ConvertFrom(&big, lng.get(), &d, &a));
  EXPECT_EQ(300, d);
  int32_t truth = 0;
  EXPECT_EQ(4, boo->ConvertFrom(&big, lng.get(), &truth, &a));
  EXPECT_EQ(1, truth);
  real = 0.0;
  boo->ConvertFrom(&real, dbl.get(), &truth, &a);
  EXPECT_EQ(0, truth);
  int32_t seven = 7;
  boo->ConvertFrom(&seven, boo.get(), &truth, &a);
  EXPECT_EQ(7, truth);  // a Bool is copied
  char text[16];
  // Text results count their terminator: three digits and the NUL make 4.
  EXPECT_EQ(4, str->ConvertFrom(&big, lng.get(), text, &a));
  EXPECT_STREQ("300", text);
  real = 87.5;
  EXPECT_EQ(5, str->ConvertFrom(&real, dbl.get(), text, &a));
  EXPECT_STREQ("87.5", text);
  const CalendarDate july4{1997, 6, 4};
  EXPECT_EQ(9, str->ConvertFrom(&july4, date.get(), text, &a));
  EXPECT_STREQ("97-07-04", text);
  EXPECT_EQ(6, str->ConvertFrom("hello", str.get(), text, &a));
  EXPECT_STREQ("hello", text);
  // No terminator here: the Binary descriptor's size of 4 bounds the read, and the conversion adds
  // the NUL, hence 5.
  const char raw[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(5, str->ConvertFrom(raw, bin.get(), text, &a));
  EXPECT_STREQ("abcd", text);
  unsigned char bytes[4] = {};
  // Binary takes the number's bytes as they lie in memory, lowest first: 0x12C gives 2C 01 00 00.
  EXPECT_EQ(4, bin->ConvertFrom(&big, lng.get(), bytes, &a));
  EXPECT_EQ(0x2C, bytes[0]);
  EXPECT_EQ(0x01, bytes[1]);
  EXPECT_EQ(4, lng->ConvertFrom(raw, bin.get(), &l, &a));
  EXPECT_EQ(0x64636261, l);

  CalendarDate dd{};
  EXPECT_EQ(kErrConvertKind, date->ConvertFrom(&big, lng.get(), &dd, &a));
  EXPECT_EQ(kErrConvertKind, lng->ConvertFrom(&july4, date.get(), &l, &a));
  EXPECT_EQ(4, date->ConvertFrom("97-07-04", str.get(), &dd, &a));
  EXPECT_EQ(1997, dd.year);
  const CalendarDateTime both{kDateSet | kTimeSet, 0, july4, {9, 5, 0}, 0};
  CalendarTime tt{};
  EXPECT_EQ(3, time->ConvertFrom(&both, dt.get(), &tt, &a));
  EXPECT_EQ(9, tt.hour);
  EXPECT_EQ(kErrConvertKind, time->ConvertFrom(&july4, date.get(), &tt, &a));
  // Only the time is marked as set. Converting a date fills the date part and keeps the time, yet
  // returns 10, the size of the whole target.
  CalendarDateTime target{kTimeSet, 0, {}, {1, 2, 3}, 0};
  EXPECT_EQ(10, dt->ConvertFrom(&july4, date.get(), &target, &a));
  EXPECT_EQ(kTimeSet, target.flags);  // flags unchanged
  EXPECT_EQ(1997, target.date.year);
  EXPECT_EQ(1, target.time.hour);

  // Missing arguments: nothing done, the target's size returned.
  EXPECT_EQ(4, lng->ConvertFrom(nullptr, dbl.get(), &l, &a));
  EXPECT_EQ(4, lng->ConvertFrom(&real, nullptr, &l, &a));
}

TEST(ValueOperationsTest, ConvertWithStatus) {
  RegistryAttrs a;
  auto lng = Make(kKindLong);
  auto dbl = Make(kKindDouble);
  auto date = Make(kKindDate);
  // The value follows the status word at offset 4, which need not be aligned for a double, so
  // values go in and out by memcpy.
  struct Slot {
    uint32_t status;
    unsigned char value[8];
  };
  Slot source{0x80, {}};
  const double real = 41.6;
  std::memcpy(source.value, &real, 8);
  Slot dest{0, {}};
  EXPECT_EQ(4, lng->ConvertWithStatus(&source, dbl.get(), &dest, 0x7, &a));
  int32_t l = 0;
  std::memcpy(&l, dest.value, 4);
  EXPECT_EQ(42, l);
  EXPECT_EQ(0x80u, dest.status);  // copied from the source
  // On failure bit 0 is added to the target's own status, 0x10 | 0x01 = 0x11, and the source's
  // 0x80 is not copied.
  Slot failed{0x10, {}};
  EXPECT_EQ(kErrConvertKind, date->ConvertWithStatus(&source, dbl.get(), &failed, 0x3, &a));
  EXPECT_EQ(0x11u, failed.status);  // value missing
  // Unlike ConvertFrom, a missing source or source kind is an error here; a missing target still
  // just returns the size.
  EXPECT_EQ(kErrConvertNoSource, lng->ConvertWithStatus(nullptr, dbl.get(), &dest, 0, &a));
  EXPECT_EQ(kErrConvertNoSource, lng->ConvertWithStatus(&source, nullptr, &dest, 0, &a));
  EXPECT_EQ(4, lng->ConvertWithStatus(&source, dbl.get(), nullptr, 0, &a));
}
