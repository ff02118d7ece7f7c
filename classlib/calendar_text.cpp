/*
 * Converts calendar records to text and back as the display attributes direct. Rendering collects
 * the characters in a Line on the stack and gives the whole to EmitText, so a date and a time can
 * share one line before any output is written. Parsing moves an index over a TextReader and
 * returns how far it came, which is where ParseDateTime starts the time. Both directions take the
 * order of year, month and day from ComponentAt, and both check the date style before they touch a
 * date.
 */
#include "classlib/calendar_text.h"

#include <cstring>
#include <string>

#include "classlib/classlib_codes.h"
#include "classlib/display_attr.h"
#include "platform/text/text.h"

namespace zarvel::text {

namespace {

// Index 0 must be Sunday to match the result of Weekday. The first three letters serve as the
// short form and as the parser's key, so they have to stay distinct.
const char* const kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// The values are the two-bit codes stored in dateOrder, so they cannot be renumbered freely.
enum Component { kYear = 0, kMonth = 1, kDay = 2, kNothing = 3 };

// Position 0 sits in the lowest two bits. A dateOrder of 6, binary 00 01 10, gives day, month,
// year for positions 0, 1, 2.
Component ComponentAt(const DBDisplayAttr& attrs, int position) {
  return static_cast<Component>((attrs.dateOrder >> (2 * position)) & 3);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A small text assembled on the stack; calendar texts are short and bounded.
class Line {
 public:
  void Put(char c) {
    // Characters past the end of the buffer are dropped, so size() stays within 160. No terminator
    // is stored; readers must use size().
    if (n_ < sizeof buf_) buf_[n_++] = c;
  }
  void Put(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(s[i]);
  }
  void Put(const char* s) { Put(s, std::strlen(s)); }
  // The bound keeps the read inside the attribute's fixed array even if that array holds no
  // terminator.
  void PutField(const char* field) { Put(field, strnlen(field, DBDisplayAttr::kTextSize - 1)); }
  // NUMBER in decimal, with a leading "0" below 10 when ZERO is set.
  void PutNumber(int number, bool zero) {
    if (number < 0) {
      Put('-');
      // The sign is already out, so padding works on the magnitude: -5 with a leading zero gives
      // "-05".
      number = -number;
    }
    if (zero && number < 10) Put('0');
    char digits[12];
    int k = 0;
    // Digits come lowest first and are written back in reverse. The body runs at least once, so 0
    // yields one digit.
    do {
      digits[k++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    while (k > 0) Put(digits[--k]);
  }
  size_t size() const { return n_; }
  const char* data() const { return buf_; }

 private:
  char buf_[160];
  size_t n_ = 0;
};

void PutYear(Line& line, int year, const DBDisplayAttr& attrs) {
  // The zero is not optional here: 2005 gives "05" in the two-digit form.
  line.PutNumber(attrs.fourDigitYear == 1 ? year : year % 100, true);
}

void PutMonthNumber(Line& line, int month0, const DBDisplayAttr& attrs) {
  line.PutNumber(month0 + 1, attrs.monthLeadingZero == 1);
}

// The date text into LINE; false for an unknown style.
bool DateLine(const CalendarDate* date, const DBDisplayAttr& attrs, Line& line) {
  // Tested before the null and enabled checks, so an unknown style is reported even when no date
  // would be written.
  if (attrs.dateStyle != 0 && attrs.dateStyle != 1) return false;
  if (date == nullptr || attrs.dateEnabled != 1) return true;
  const bool named = attrs.dateStyle == 1;
  if (named && (attrs.weekdayStyle == 1 || attrs.weekdayStyle == 2)) {
    // Weekday returns 0..6 even for a month or day out of range, so the index holds for unchecked
    // records.
    const char* name = kWeekdays[Weekday(date->year, date->month, date->day)];
    line.Put(name, attrs.weekdayStyle == 1 ? 3 : std::strlen(name));
  }
  bool first = true;
  for (int position = 0; position < 3; ++position) {
    const Component c = ComponentAt(attrs, position);
    // An absent component takes its literal or separator with it.
    if (c == kNothing) continue;
    if (named) {
      // Named dates put a literal in front of each written component, including the first, which
      // separates it from the weekday. Numeric dates put the separator only between components.
      line.PutField(attrs.dateTexts[position]);
    } else if (!first && attrs.dateSep != 0) {
      line.Put(attrs.dateSep);
    }
    // Cleared only once a component is really written, so an absent first position does not leave
    // a leading separator.
    first = false;
    switch (c) {
      case kYear:
        PutYear(line, date->year, attrs);
        break;
      case kMonth:
        // A month of 12 or more has no name and would run past kMonths, so it is written as a
        // number: 12 becomes "13".
        if (named && attrs.monthStyle != 0 && date->month < 12) {
          const char* name = kMonths[date->month];
          line.Put(name, attrs.monthStyle == 1 ? 3 : std::strlen(name));
        } else {
          PutMonthNumber(line, date->month, attrs);
        }
        break;
      default:
        line.PutNumber(date->day, attrs.dayLeadingZero == 1);
        break;
    }
  }
  return true;
}

void TimeLine(const CalendarTime* time, const DBDisplayAttr& attrs, Line& line) {
  if (time == nullptr || attrs.timeEnabled != 1) return;
  const bool twelve = attrs.clock24 == 0;
  // Chosen from the 24-hour value, before the hour is reduced below.
  const char* marker = time->hour < 12 ? attrs.amText : attrs.pmText;
  if (twelve && attrs.amPmPosition == 0) {
    line.PutField(marker);
    line.Put(' ');
  }
  int hour = time->hour;
  // 0 and 12 both become 12, and 13 becomes 1.
  if (twelve) hour = (hour == 0 || hour == 12) ? 12 : hour % 12;
  // The row order fixes hours, minutes, seconds; each bit says whether timeParts shows that row,
  // so 6 gives hours and minutes.
  const struct {
    uint16_t bit;
    int value;
    int16_t zero;
  } parts[] = {{4, hour, attrs.hourLeadingZero},
               {2, time->minute, attrs.minuteLeadingZero},
               {1, time->second, attrs.secondLeadingZero}};
  bool first = true;
  for (const auto& part : parts) {
    if ((attrs.timeParts & part.bit) == 0) continue;
    if (!first && attrs.timeSep != 0) line.Put(attrs.timeSep);
    first = false;
    line.PutNumber(part.value, part.zero == 1);
  }
  if (twelve && attrs.amPmPosition != 0) {
    line.Put(' ');
    line.PutField(marker);
  }
}

// Reads at most MAXDIGITS digits at *I.
int ReadDigits(const TextReader& text, size_t* i, int maxDigits) {
  // The digit limit also splits texts without separators: "970704" read two at a time gives 97, 07
  // and 04. No digit at the index gives 0 and leaves the index in place.
  int value = 0;
  for (int k = 0; k < maxDigits && IsDigit(text.At(*i)); ++k, ++*i) value = value * 10 + (text.At(*i) - '0');
  return value;
}

// Stores the number read for COMPONENT of a date.
void StoreComponent(Component c, int number, CalendarDate* date) {
  switch (c) {
    case kYear:
      // Values below 100 count from 1900 whatever the display width, so 97 is 1997 and 5 is 1905.
      date->year = static_cast<int16_t>(number < 100 ? number + 1900 : number);
      break;
    case kMonth:
      // Stored counting from 0 without a range check: 13 becomes 12, and 0 wraps to 255 in the
      // unsigned byte.
      date->month = static_cast<uint8_t>(number - 1);
      break;
    case kDay:
      date->day = static_cast<uint8_t>(number);
      break;
    default:
      break;
  }
}

int DigitsFor(Component c, const DBDisplayAttr& attrs) {
  return c == kYear && attrs.fourDigitYear == 1 ? 4 : 2;
}

// True when the LENGTH bytes of the text at I are WORD (LENGTH bytes) without
// regard to case (the callers step on by LENGTH: a case partner of another
// length in bytes, as "ı" and "I", does not match).
bool StartsWithNoCase(const TextReader& text, size_t i, const char* word, size_t length) {
  // Copying stops at the end of the text, so a remainder shorter than the word is compared as it
  // is and does not match.
  std::string head;
  for (size_t k = 0; k < length && text.At(i + k) != '\0'; ++k) head.push_back(text.At(i + k));
  return host::EqualNoCase(head, std::string_view(word, length));
}

size_t WordEnd(const TextReader& text, size_t i) {
  while (text.At(i) != '\0' && text.At(i) != ' ') ++i;
  return i;
}

// Works word by word. A position advances only when a component is stored, so a word that does not
// fit leaves the same component due for the next word. Each round either moves to the end of a
// word or leaves the loop, which is why it ends.
size_t ParseNamedDate(const TextReader& text, const DBDisplayAttr& attrs, CalendarDate* date) {
  size_t i = 0;
  int position = 0;
  bool firstWord = true;
  while (position < 3) {
    while (text.At(i) == ' ') ++i;
    if (text.At(i) == '\0') break;
    const size_t end = WordEnd(text, i);
    const size_t length = end - i;
    if (firstWord) {
      firstWord = false;
      bool weekday = false;
      // Only the first word may be a weekday, and three letters decide, so "Fri" and "friday" both
      // pass. The name is skipped, not checked against the date.
      for (const char* name : kWeekdays) weekday = weekday || (length >= 3 && StartsWithNoCase(text, i, name, 3));
      if (weekday) {
        i = end;
        continue;
      }
    }
    while (position < 3 && ComponentAt(attrs, position) == kNothing) ++position;
    if (position == 3) break;
    const Component c = ComponentAt(attrs, position);
    const char* literal = attrs.dateTexts[position];
    const size_t literalLength = strnlen(literal, DBDisplayAttr::kTextSize - 1);
    // A word counts as the literal when it equals the literal's beginning. A literal that starts
    // with a space cannot match here, as words hold no spaces; its word is then dropped at the end
    // of the loop.
    if (literalLength != 0 && length <= literalLength && StartsWithNoCase(text, i, literal, length)) {
      i = end;
      continue;
    }
    if (IsDigit(text.At(i))) {
      // A separate index reads the digits while the whole word is consumed, so "4th" stores 4 and
      // drops "th".
      size_t k = i;
      StoreComponent(c, ReadDigits(text, &k, DigitsFor(c, attrs)), date);
      ++position;
      i = end;
      continue;
    }
    if (c == kMonth && length >= 3) {
      for (uint8_t m = 0; m < 12; ++m) {
        if (StartsWithNoCase(text, i, kMonths[m], 3)) {
          date->month = m;
          ++position;
          break;
        }
      }
    }
    // Reached after a month name as well as after an unknown word; in the second case the position
    // is unchanged.
    i = end;
  }
  return i;
}

}  // namespace

// Counts the days since 1970-01-01 and reduces them modulo 7. For 4 July 1997: era 4, yoe 397, doy
// 125, doe 145126, so days is 10046, which leaves 1, and 1 + 4 = 5, a Friday. A day outside the
// month just shifts the count.
int Weekday(int year, int month0, int day) {
  // Days from 1 March of year 0 by the civil (proleptic Gregorian) calendar.
  int64_t y = year + month0 / 12;
  // Months past 11 roll into later years: month0 12 is January of the next year. Negative ones are
  // brought back by the step below, so -1 is December of the year before.
  int m = month0 % 12 + 1;
  if (m <= 0) {
    m += 12;
    --y;
  }
  // Years are counted from March, so January and February belong to the previous one and a leap
  // day falls at the end.
  if (m <= 2) --y;
  // Subtracting 399 makes the division round down for negative years, which keeps yoe in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The fraction gives the days before each month counted from March: 0 for March, (153 + 2) / 5 =
  // 31 for April.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;  // days since 1970-01-01, a Thursday
  // Adding 7 keeps the sum positive for days before 1970, and 4 is the number of a Thursday, the
  // weekday of day 0.
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

int32_t FormatDate(const CalendarDate* date, const DBDisplayAttr& attrs, char* out, uint32_t outLen) {
  Line line;
  if (!DateLine(date, attrs, line)) return kErrTextRoom;
  return EmitText(line.data(), line.size(), out, outLen);
}

int32_t FormatTime(const CalendarTime* time, const DBDisplayAttr& attrs, char* out, uint32_t outLen) {
  Line line;
  TimeLine(time, attrs, line);
  return EmitText(line.data(), line.size(), out, outLen);
}

int32_t FormatDateTime(const CalendarDateTime& value, const DBDisplayAttr& attrs, char* out,
                       uint32_t outLen) {
  Line line;
  // An unset date is passed as null rather than skipped, so the style check still applies to it.
  if (!DateLine(value.flags & kDateSet ? &value.date : nullptr, attrs, line)) return kErrTextRoom;
  if (value.flags & kTimeSet) {
    line.Put(' ');
    TimeLine(&value.time, attrs, line);
  }
  return EmitText(line.data(), line.size(), out, outLen);
}

int32_t ParseDate(const TextReader& text, const DBDisplayAttr& attrs, CalendarDate* date) {
  // Returns before the record is cleared, so an unknown style leaves the caller's date as it was.
  if (attrs.dateStyle != 0 && attrs.dateStyle != 1) return kErrTextRoom;
  *date = CalendarDate{0, 0, 0};
  if (attrs.dateStyle == 1) return static_cast<int32_t>(ParseNamedDate(text, attrs, date));
  size_t i = 0;
  for (int position = 0; position < 3; ++position) {
    const Component c = ComponentAt(attrs, position);
    if (c == kNothing) continue;
    // Reading starts right at the index. The skip that follows accepts any run of other characters
    // as a separator and, after the last component, crosses the gap before a time.
    StoreComponent(c, ReadDigits(text, &i, DigitsFor(c, attrs)), date);
    while (text.At(i) != '\0' && !IsDigit(text.At(i))) ++i;
  }
  return static_cast<int32_t>(i);
}

int32_t ParseTime(const TextReader& text, const DBDisplayAttr& attrs, CalendarTime* time) {
  *time = CalendarTime{0, 0, 0};
  const size_t amLength = strnlen(attrs.amText, DBDisplayAttr::kTextSize - 1);
  const size_t pmLength = strnlen(attrs.pmText, DBDisplayAttr::kTextSize - 1);
  bool morning = false;
  bool afternoon = false;
  uint8_t* parts[] = {&time->hour, &time->minute, &time->second};
  const uint16_t bits[] = {4, 2, 1};
  int next = 0;  // the next part still due
  size_t i = 0;
  while (text.At(i) != '\0') {
    const char c = text.At(i);
    if (c == ' ') {
      ++i;
      continue;
    }
    // Markers are looked for before digits and may stand on either side of them. The length test
    // is essential: an empty marker would match everywhere without moving the index, and the loop
    // would not end.
    if (amLength != 0 && StartsWithNoCase(text, i, attrs.amText, amLength)) {
      morning = true;
      i += amLength;
      continue;
    }
    if (pmLength != 0 && StartsWithNoCase(text, i, attrs.pmText, pmLength)) {
      afternoon = true;
      i += pmLength;
      continue;
    }
    while (text.At(i) != '\0' && text.At(i) != ' ' && !IsDigit(text.At(i))) ++i;
    // The skip above stops at a space or the end as well, and going round again gives a marker
    // after that space its chance.
    if (!IsDigit(text.At(i))) continue;
    uint32_t number = 0;
    while (IsDigit(text.At(i))) {
      // Digits stop counting once the number reaches 1000 but are still consumed, so a long run
      // cannot overflow.
      if (number < 1000) number = number * 10 + static_cast<uint32_t>(text.At(i) - '0');
      ++i;
    }
    while (next < 3 && (attrs.timeParts & bits[next]) == 0) ++next;
    // Numbers beyond the last part shown are read and dropped.
    if (next < 3) *parts[next++] = static_cast<uint8_t>(number);
    if (attrs.timeSep != 0 && text.At(i) == attrs.timeSep) ++i;
    while (text.At(i) == ' ') ++i;
  }
  // 12 with the morning marker becomes 0, 12 with the afternoon marker stays 12, and 1 in the
  // afternoon becomes 13. If both markers occur, afternoon wins.
  if (morning || afternoon) {
    if (time->hour == 12) {
      if (morning && !afternoon) time->hour = 0;
    } else if (afternoon) {
      time->hour = static_cast<uint8_t>(time->hour + 12);
    }
  }
  return static_cast<int32_t>(i);
}

int32_t ParseDateTime(const TextReader& text, const DBDisplayAttr& attrs, CalendarDateTime* value) {
  *value = CalendarDateTime{};
  const int32_t dateRead = ParseDate(text, attrs, &value->date);
  // The error must leave here, since a negative count would turn into a huge offset in the cast
  // below.
  if (dateRead < 0) return dateRead;
  const TextReader rest = text.From(static_cast<size_t>(dateRead));
  const int32_t timeRead = ParseTime(rest, attrs, &value->time);
  // The flags record that characters were consumed, not that the values make sense; an empty text
  // sets neither.
  if (dateRead > 0) value->flags |= kDateSet;
  if (timeRead > 0) value->flags |= kTimeSet;
  return dateRead + timeRead;
}

}  // namespace zarvel::text
