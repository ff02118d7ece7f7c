/*
 * Checks how regional settings reach display attributes and exported texts. The fixture tests
 * write values under the current user's International key in a temporary store, then build data
 * types or attributes that load them. The remaining tests need no registry: they call the pattern
 * walk and the apply step directly on attributes with built-in defaults.
 */
#include "classlib/international.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "classlib/data_type.h"
#include "classlib/display_attr.h"
#include "platform/registry/registry.h"
#include "tests/support/test_store.h"

namespace {

// A store whose current user has the given regional values.
class InternationalTest : public ::testing::Test {
 protected:
  // RegCreateKeyExA opens the key if it exists, so repeated calls add values to the same key. The
  // stored size includes the terminator.
  void SetValue(const char* name, const char* text) {
    HKEY key = nullptr;
    ASSERT_EQ(0, RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\International", 0, nullptr, 0,
                                 KEY_WRITE, nullptr, &key, nullptr));
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(key);
  }
  void SetDword(const char* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(0, RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\International", 0, nullptr, 0,
                                 KEY_WRITE, nullptr, &key, nullptr));
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
  }
  // Passes null attributes to ToText, so the text depends on what the data type itself holds.
  // Regional values must therefore be set before this call, which creates the type. VALUE must
  // point to data of the size KIND expects.
  std::string Export(int kind, const void* value) {
    std::unique_ptr<DBDataType> t;
    EXPECT_EQ(0, CreateDataType(nullptr, kind, 0, &t));
    char out[64];
    EXPECT_GT(t->ToText(value, t->ValueSize(), out, sizeof out, nullptr), 0);
    return out;
  }
  zarvel::host::TempStore store_;
};

}  // namespace

// No value is written here, so the built-in space and comma show up. 87.5 prints one fraction
// digit although decimals is 3, since kFixedDecimals is off.
TEST_F(InternationalTest, WithoutTheKeyTheDefaultsApply) {
  uint64_t quota = 80000;
  double threshold = 87.5;
  EXPECT_EQ("80 000", Export(15, &quota));
  EXPECT_EQ("87,5", Export(9, &threshold));
}

TEST_F(InternationalTest, RegionalValuesSteerTheExportForms) {
  SetValue("iDigits", "2");
  SetValue("sDecimal", ".");
  // The empty text becomes a separator of 0, which is why 80000 is exported without grouping
  // below.
  SetValue("sThousand", "");
  double a = 87.556;
  double b = 87.5;
  uint64_t quota = 80000;
  // Two decimals round 87.556 up to 87.56, while 87.5 is not padded to 87.50.
  EXPECT_EQ("87.56", Export(9, &a));
  EXPECT_EQ("87.5", Export(9, &b));
  EXPECT_EQ("80000", Export(15, &quota));
}

TEST_F(InternationalTest, ShortDateAndTimeValues) {
  SetValue("sShortDate", "M/d/yy");
  SetValue("sDate", "/");
  SetValue("iTime", "0");
  SetValue("iTLZero", "0");
  SetValue("s1159", "morning-long-text");
  SetDword("sTime", 7);  // not a string: the default ":"
  DBDisplayAttr a(nullptr, true);
  // Month at position 0 gives 1 and day at position 1 gives 2 << 2 = 8, together 9.
  EXPECT_EQ(9, a.dateOrder);
  EXPECT_EQ(0, a.dayLeadingZero);
  EXPECT_EQ(0, a.monthLeadingZero);
  EXPECT_EQ(0, a.fourDigitYear);
  EXPECT_EQ('/', a.dateSep);
  EXPECT_EQ(0, a.clock24);
  EXPECT_EQ(0, a.hourLeadingZero);
  EXPECT_STREQ("morning-l", a.amText);  // nine characters kept
  EXPECT_EQ(':', a.timeSep);
  const unsigned char july4[4] = {0xCD, 0x07, 6, 4};  // 1997, July, 4
  // The order comes from "M/d/yy", the slash from sDate, and the missing zeros and short year from
  // the run lengths.
  EXPECT_EQ("7/4/97", Export(11, july4));
}

// Attributes passed to ToText explicitly win over the regional comma, because they were built
// without loading.
TEST_F(InternationalTest, TheSharedRegistryAttributesIgnoreRegionalSettings) {
  SetValue("sDecimal", ",");
  DBDisplayAttr shared(nullptr, false);
  shared.thousandsSep = 0;
  shared.decimalChar = '.';
  std::unique_ptr<DBDataType> t;
  ASSERT_EQ(0, CreateDataType(nullptr, 9, 0, &t));
  double v = 87.5;
  char out[32];
  t->ToText(&v, 8, out, sizeof out, &shared);
  EXPECT_STREQ("87.5", out);
}

TEST(ShortDatePatternTest, Patterns) {
  struct Case {
    const char* pattern;
    uint16_t order;
    int16_t dayZero, monthZero, fourDigits;
  };
  const Case cases[] = {
      {"M/d/yy", 9, 0, 0, 0},        {"dd.MM.yyyy", 6, 1, 1, 1}, {"yyyy-MM-dd", 36, 1, 1, 1},
      {"d-M-y", 6, 0, 0, 1},         {"x/dd/MM", 24, 1, 1, 0},
      // Without separators the character after each run is still skipped.
      {"ddMMyy", 6, 1, 0, 1},
  };
  for (const Case& c : cases) {
    // Fresh attributes for each pattern keep flags from leaking between cases; "x/dd/MM" has no
    // year, so its expected 0 is the built-in fourDigitYear.
    DBDisplayAttr a;
    ApplyShortDatePattern(c.pattern, &a);
    EXPECT_EQ(c.order, a.dateOrder) << c.pattern;
    EXPECT_EQ(c.dayZero, a.dayLeadingZero) << c.pattern;
    EXPECT_EQ(c.monthZero, a.monthLeadingZero) << c.pattern;
    EXPECT_EQ(c.fourDigits, a.fourDigitYear) << c.pattern;
  }
}

// Only iDigits is present, so the separators checked below come from the default texts.
TEST(ApplyInternationalTest, DigitsWithoutANumberGiveNoDecimals) {
  InternationalSettings s;
  s.iDigits.present = true;
  std::strcpy(s.iDigits.text, "many");
  DBDisplayAttr a;
  ApplyInternationalSettings(s, &a);
  EXPECT_EQ(0, a.decimals);
  EXPECT_EQ(',', a.decimalChar);
  EXPECT_EQ(' ', a.thousandsSep);
}
