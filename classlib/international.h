// The regional settings of a user, as read from HKEY_CURRENT_USER
// "Control Panel\International", and how they change display attributes.
//
// Reading and applying are separate so that the rules can be tested without a
// registry: ReadInternationalSettings fills the values from the registry of the
// local machine, ApplyInternationalSettings turns them into attribute settings.
#pragma once

#include <cstdint>

class DBDisplayAttr;

// One value of the key; `present` is false for a value that is missing, not a
// string or longer than kMaxText bytes (its default text then applies).
struct InternationalValue {
  static constexpr uint32_t kMaxText = 256;
  bool present = false;
  char text[kMaxText + 1] = "";
};

// The values read, in the order they are read.
struct InternationalSettings {
  InternationalValue iDigits, sDecimal, sThousand, sDate, sShortDate, iTime, iTLZero, s1159,
      s2359, sTime;
};

// Fills SETTINGS from HKEY_CURRENT_USER "Control Panel\International" of the
// local machine, opened for reading without creating it. Returns false (and
// leaves SETTINGS alone) when the key cannot be opened.
bool ReadInternationalSettings(InternationalSettings* settings);

// Applies SETTINGS to ATTRS; every value that is not present takes its default
// text ("3", ",", " ", "-", "", "1", "1", "AM", "PM", ":").
void ApplyInternationalSettings(const InternationalSettings& settings, DBDisplayAttr* attrs);

// Walks a short-date pattern such as "M/d/yy": sets dateOrder and the day,
// month and year flags of ATTRS from its runs of repeated characters.
void ApplyShortDatePattern(const char* pattern, DBDisplayAttr* attrs);
