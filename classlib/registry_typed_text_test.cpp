/*
 * Exercises the typed-text registry functions on a temporary store. A double and a date are
 * written, compared as raw text and read back; then come the default value and the refused kinds.
 * All steps share one open key.
 */
#include "classlib/registry_typed_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "classlib/calendar_text.h"
#include "classlib/data_type.h"
#include "tests/support/test_store.h"

using namespace zarvel;

TEST(RegistryTypedTextTest, RealsAndDatesAsText) {
  zarvel::host::TempStore store;
  transport::RegistryKey key;
  ASSERT_EQ(0, key.Open(nullptr, HKEY_CURRENT_USER, "Software\\Typed", KEY_READ | KEY_WRITE, true));
  const double real = 87.5;
  ASSERT_EQ(0, WriteTypedText(key, "Threshold", kKindDouble, &real));
  std::optional<std::string> text;
  key.ReadText("Threshold", &text);
  ASSERT_TRUE(text);
  // The descriptors' own attributes: no regional settings here, so the defaults.
  EXPECT_EQ("87,5", *text);
  double back = 0;
  EXPECT_EQ(0, ReadTypedText(key, "Threshold", kKindDouble, &back, nullptr));
  EXPECT_EQ(87.5, back);

  // The month counts from 0: 6 is July and shows as 07 in the text.
  const CalendarDate july4{1997, 6, 4};
  ASSERT_EQ(0, WriteTypedText(key, "Day", kKindDate, &july4));
  key.ReadText("Day", &text);
  EXPECT_EQ("97-07-04", *text);
  CalendarDate day{};
  EXPECT_EQ(0, ReadTypedText(key, "Day", kKindDate, &day, nullptr));
  EXPECT_EQ(1997, day.year);
  EXPECT_EQ(6, day.month);

  // Missing, or not text: the default bytes.
  const double fallback = 2.5;
  // Cleared first, so that 2.5 can only have come from the fallback.
  back = 0;
  EXPECT_EQ(0, ReadTypedText(key, "Missing", kKindDouble, &back, &fallback));
  EXPECT_EQ(2.5, back);
  // A number stored under the name gives no text, so the read takes the default.
  key.WriteNumber<uint32_t>("Number", 7);
  const float fallback4 = 1.25f;
  float f = 0;
  EXPECT_EQ(0, ReadTypedText(key, "Number", kKindFloat, &f, &fallback4));
  EXPECT_EQ(1.25f, f);
  EXPECT_EQ(ERROR_INVALID_PARAMETER, WriteTypedText(key, "X", kKindLong, &f));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, ReadTypedText(key, "X", kKindString, &f, nullptr));
}
