/*
 * Checks how dates, times and date-times turn into text and back, going through the data-type
 * descriptors of kinds 11, 12 and 13; only Weekday is called directly. Render and Parse build a
 * new descriptor for each call, so the display attributes are the only state carried between
 * steps. Each test starts from default attributes and changes them field by field, which makes the
 * order of its lines matter.
 */
#include "classlib/calendar_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "classlib/classlib_codes.h"
#include "classlib/data_type.h"
#include "classlib/international.h"

using namespace zarvel;

namespace {

// A failed creation is recorded with EXPECT because the fatal ASSERT form cannot be used in a
// function that returns a value.
std::unique_ptr<DBDataType> Make(int kind) {
  std::unique_ptr<DBDataType> t;
  EXPECT_EQ(0, CreateDataType(nullptr, kind, 0, &t));
  return t;
}

// A negative result becomes the text "error N", so one string comparison covers both a rendered
// text and a failure code.
template <class Record>
std::string Render(int kind, const Record& r, const DBDisplayAttr& a) {
  char out[128];
  int32_t n = Make(kind)->ToText(&r, sizeof r, out, sizeof out, &a);
  return n < 0 ? "error " + std::to_string(n) : std::string(out);
}

// The record starts zeroed, and the raw result goes out through an optional pointer, so tests
// interested only in the fields can leave it off.
template <class Record>
Record Parse(int kind, const char* text, const DBDisplayAttr& a, int32_t* result = nullptr,
             uint32_t* consumed = nullptr) {
  Record r{};
  int32_t n = Make(kind)->FromText(text, 0, &r, sizeof r, consumed, &a);
  if (result) *result = n;
  return r;
}

// Months count from 0, so 6 is July; 4 July 1997 was a Friday.
const CalendarDate kJuly4 = {1997, 6, 4};

}  // namespace

TEST(CalendarTest, NumericDates) {
  DBDisplayAttr a;  // year, month, day; "-"; two-digit year; leading zeros
  EXPECT_EQ("97-07-04", Render(11, kJuly4, a));
  a.fourDigitYear = 1;
  EXPECT_EQ("1997-07-04", Render(11, kJuly4, a));
  a.fourDigitYear = 0;
  EXPECT_EQ("05-01-09", Render(11, CalendarDate{2005, 0, 9}, a));
  // Two-digit years come back as written only within 1900 to 1999: 2005 is rendered as "05" but
  // read as 1905.
  EXPECT_EQ(1905, Parse<CalendarDate>(11, "05-01-09", a).year);  // two digits read as 19xx
  // The regional short date M/d/yy with "/" as separator.
  InternationalSettings s;
  s.sShortDate.present = true;
  std::strcpy(s.sShortDate.text, "M/d/yy");
  s.sDate.present = true;
  std::strcpy(s.sDate.text, "/");
  // Single letters M and d switch the leading zeros off, and the order and separator follow the
  // pattern too, hence "7/4/97".
  ApplyInternationalSettings(s, &a);
  EXPECT_EQ("7/4/97", Render(11, kJuly4, a));
  const CalendarDate back = Parse<CalendarDate>(11, "7/4/97", a);
  EXPECT_EQ(1997, back.year);
  EXPECT_EQ(6, back.month);
  EXPECT_EQ(4, back.day);
  a.dateEnabled = 0;
  // A disabled date is a success with empty text, not an error.
  EXPECT_EQ("", Render(11, kJuly4, a));
  a.dateStyle = 2;
  // The date is still disabled here, so this also shows that the style is checked before the
  // enabled switch.
  EXPECT_EQ("error -40301", Render(11, kJuly4, a));
  int32_t r = 0;
  Parse<CalendarDate>(11, "1997", a, &r);
  EXPECT_EQ(kErrTextRoom, r);
}

TEST(CalendarTest, NamedDates) {
  DBDisplayAttr a;
  a.dateStyle = 1;
  EXPECT_EQ("Fri 97 Jul 04", Render(11, kJuly4, a));
  a.weekdayStyle = 2;
  a.monthStyle = 2;
  a.fourDigitYear = 1;
  EXPECT_EQ("Friday 1997 July 04", Render(11, kJuly4, a));
  a.weekdayStyle = 0;
  a.monthStyle = 0;
  // The literal in front of the first component is written even without a weekday, which leaves
  // the leading space.
  EXPECT_EQ(" 1997 07 04", Render(11, kJuly4, a));
  a.weekdayStyle = 1;
  a.monthStyle = 1;
  // Two bits per position, lowest first: 6 is binary 00 01 10, so position 0 is 2 (day), position
  // 1 is 1 (month) and position 2 is 0 (year).
  a.dateOrder = 6;  // day, month, year
  DBDisplayAttr::SetText(a.dateTexts[1], " of ");
  EXPECT_EQ("Fri 04 of Jul 1997", Render(11, kJuly4, a));
  // The weekday may be absent, names match on their first three letters in either case, and "of"
  // is passed over without using up a component.
  for (const char* text : {"Fri 04 of Jul 1997", "friday 4 OF july 1997", "4 Jul 1997"}) {
    const CalendarDate d = Parse<CalendarDate>(11, text, a);
    EXPECT_EQ(1997, d.year) << text;
    EXPECT_EQ(6, d.month) << text;
    EXPECT_EQ(4, d.day) << text;
  }
}

TEST(CalendarTest, WeekdaysFollowTheGregorianCalendar) {
  struct Case {
    int year, month0, day, weekday;
  };
  // The dates cover a leap day in a century year, a century year without one, the first day of a
  // 400-year cycle (1 March 1600) and January of year 1, which is counted as part of year 0.
  const Case cases[] = {{1997, 6, 4, 5}, {2000, 1, 29, 2}, {1900, 0, 1, 1}, {1970, 0, 1, 4},
                        {2024, 11, 25, 3}, {1600, 2, 1, 3}, {1, 0, 1, 1}};
  for (const Case& c : cases) EXPECT_EQ(c.weekday, text::Weekday(c.year, c.month0, c.day)) << c.year;
}

TEST(CalendarTest, Times) {
  DBDisplayAttr a;
  EXPECT_EQ("09:05:00", Render(12, CalendarTime{9, 5, 0}, a));
  // The bits are 4 for hours, 2 for minutes and 1 for seconds, so 6 drops the seconds.
  a.timeParts = 6;
  a.hourLeadingZero = 0;
  EXPECT_EQ("9:05", Render(12, CalendarTime{9, 5, 0}, a));
  a.clock24 = 0;
  // On the 12-hour clock both hour 0 and hour 12 show as 12, and only the marker tells them apart.
  EXPECT_EQ("12:00 AM", Render(12, CalendarTime{0, 0, 0}, a));
  EXPECT_EQ("12:30 PM", Render(12, CalendarTime{12, 30, 0}, a));
  EXPECT_EQ("1:15 PM", Render(12, CalendarTime{13, 15, 0}, a));
  a.amPmPosition = 0;
  EXPECT_EQ("AM 11:59", Render(12, CalendarTime{11, 59, 0}, a));
  a.timeEnabled = 0;
  EXPECT_EQ("", Render(12, CalendarTime{11, 59, 0}, a));
}

TEST(CalendarTest, TimeParses) {
  DBDisplayAttr a;
  struct Case {
    const char* text;
    uint8_t hour, minute, second;
  };
  // The marker may stand before or after the digits, leading characters such as "t=" are skipped,
  // absent parts stay 0 and an empty text is midnight.
  const Case cases[] = {{"12 AM", 0, 0, 0},     {"12 PM", 12, 0, 0},  {"1:15 pm", 13, 15, 0},
                        {"09:05:07", 9, 5, 7},  {"9:05", 9, 5, 0},    {"am 11:59", 11, 59, 0},
                        {"t=10:20:30", 10, 20, 30}, {"", 0, 0, 0}};
  for (const Case& c : cases) {
    const CalendarTime t = Parse<CalendarTime>(12, c.text, a);
    EXPECT_EQ(c.hour, t.hour) << c.text;
    EXPECT_EQ(c.minute, t.minute) << c.text;
    EXPECT_EQ(c.second, t.second) << c.text;
  }
  a.timeParts = 3;  // minutes and seconds only
  // With hours switched off the first number goes to the minutes, so "10:20" is 10 minutes and 20
  // seconds.
  const CalendarTime t = Parse<CalendarTime>(12, "10:20", a);
  EXPECT_EQ(0, t.hour);
  EXPECT_EQ(10, t.minute);
  EXPECT_EQ(20, t.second);
}

TEST(CalendarTest, DateTimes) {
  DBDisplayAttr a;
  CalendarDateTime both{kDateSet | kTimeSet, 0, kJuly4, {9, 5, 0}, 0};
  EXPECT_EQ("97-07-04 09:05:00", Render(13, both, a));
  CalendarDateTime timeOnly{kTimeSet, 0, kJuly4, {9, 5, 0}, 0};
  // The space belongs to the time part and is written even when no date precedes it.
  EXPECT_EQ(" 09:05:00", Render(13, timeOnly, a));
  CalendarDateTime dateOnly{kDateSet, 0, kJuly4, {9, 5, 0}, 0};
  EXPECT_EQ("97-07-04", Render(13, dateOnly, a));
  int32_t r = 0;
  uint32_t consumed = 0;
  const CalendarDateTime back = Parse<CalendarDateTime>(13, "97-07-04 09:05:00", a, &r, &consumed);
  // The result is the record size, 10 bytes; the characters read come back separately, 9 for the
  // date and the space after it plus 8 for the time.
  EXPECT_EQ(10, r);
  EXPECT_EQ(kDateSet | kTimeSet, back.flags);
  EXPECT_EQ(1997, back.date.year);
  EXPECT_EQ(9, back.time.hour);
  EXPECT_EQ(17u, consumed);
  auto dt = Make(13);
  // A null output of length 0 asks for the size needed, while a real buffer one byte short is
  // refused below.
  EXPECT_EQ(10, dt->FromText("x", 0, nullptr, 0, nullptr, &a));
  CalendarDateTime small{};
  EXPECT_EQ(kErrTextRoom, dt->FromText("x", 0, &small, 9, nullptr, &a));
  a.dateStyle = 5;
  EXPECT_EQ("error -40301", Render(13, both, a));
}

TEST(CalendarTest, RangesAreNotChecked) {
  DBDisplayAttr a;
  a.fourDigitYear = 1;
  // The month is stored as read less one, so 13 becomes 12, and day 0 is kept.
  const CalendarDate d = Parse<CalendarDate>(11, "1997-13-00", a);
  EXPECT_EQ(12, d.month);
  EXPECT_EQ(0, d.day);
  a.dateStyle = 1;
  EXPECT_EQ("Wed 1997 13 00", Render(11, CalendarDate{1997, 12, 0}, a));  // no name for month 13; day 0 of that month (January 1998) is 31 December 1997, a Wednesday
}
