// The text forms of the calendar kinds: dates, times, and dates with times.
//
// Records (little-endian): a date is year:i16, month:u8 (0 = January), day:u8;
// a time is hour:u8, minute:u8, second:u8; a date-time is flags:u8 (bit 0 date
// set, bit 1 time set), one unused byte, a date, a time and one unused byte.
// Parses never check ranges: a month of 13 or a day of 0 is stored as read.
#pragma once

#include <cstdint>

#include "classlib/text_routines.h"

class DBDisplayAttr;

struct CalendarDate {
  int16_t year;
  uint8_t month;  // 0..11
  uint8_t day;    // 1..31
};
struct CalendarTime {
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
};
struct CalendarDateTime {
  uint8_t flags;  // kDateSet | kTimeSet
  uint8_t unused1;
  CalendarDate date;
  CalendarTime time;
  uint8_t unused9;
};
static_assert(sizeof(CalendarDate) == 4 && sizeof(CalendarTime) == 3 &&
              sizeof(CalendarDateTime) == 10);
constexpr uint8_t kDateSet = 0x1;
constexpr uint8_t kTimeSet = 0x2;

namespace zarvel::text {

// Renderers: the text of DATE (null: the empty text) into OUT as the other
// renderers do; -40301 for a date style other than 0 or 1.
int32_t FormatDate(const CalendarDate* date, const DBDisplayAttr& attrs, char* out, uint32_t outLen);
int32_t FormatTime(const CalendarTime* time, const DBDisplayAttr& attrs, char* out, uint32_t outLen);
int32_t FormatDateTime(const CalendarDateTime& value, const DBDisplayAttr& attrs, char* out,
                       uint32_t outLen);

// Parses: fill the record and return the characters read; a date style other
// than 0 or 1 gives -40301.
int32_t ParseDate(const TextReader& text, const DBDisplayAttr& attrs, CalendarDate* date);
int32_t ParseTime(const TextReader& text, const DBDisplayAttr& attrs, CalendarTime* time);
int32_t ParseDateTime(const TextReader& text, const DBDisplayAttr& attrs, CalendarDateTime* value);

// Day of the week of a date by the Gregorian calendar, 0 = Sunday.
int Weekday(int year, int month0, int day);

}  // namespace zarvel::text
