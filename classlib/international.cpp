/*
 * Turns regional texts into display attribute settings, changing the attributes in place. Each
 * text, or its default when not present, is parsed as a number, reduced to its first character,
 * tested for a leading "0" or copied. A short date goes through a pattern walk that sets the date
 * order and flags.
 */
#include "classlib/international.h"

#include "classlib/display_attr.h"
#include "classlib/text_routines.h"

namespace {

// The text of a value, or its default text when it was not read.
const char* TextOr(const InternationalValue& value, const char* fallback) {
  return value.present ? value.text : fallback;
}

// "1" unless the text starts with "0".
int16_t OnUnlessZero(const char* text) { return text[0] == '0' ? 0 : 1; }

}  // namespace

// Each run of equal characters takes one position of two bits: 1 for month, 2 for day, 0 for
// anything else. "M/d/yy" gives 1 | 2 << 2 = 9. A flag whose letter is absent keeps its earlier
// value.
void ApplyShortDatePattern(const char* pattern, DBDisplayAttr* attrs) {
  uint16_t order = 0;
  size_t i = 0;
  for (int position = 0; pattern[i] != '\0'; ++position) {
    const char c = pattern[i];
    size_t run = 0;
    while (pattern[i] == c) {
      ++run;
      ++i;
    }
    const int shift = 2 * position;
    switch (c) {
      case 'd':
      case 'D':
        // Only positions 0 to 7 fit in the 16-bit order; a later run still sets its flag.
        if (shift < 16) order = static_cast<uint16_t>(order | (2u << shift));
        attrs->dayLeadingZero = run == 1 ? 0 : 1;
        break;
      case 'M':
      case 'm':
        if (shift < 16) order = static_cast<uint16_t>(order | (1u << shift));
        attrs->monthLeadingZero = run == 1 ? 0 : 1;
        break;
      case 'y':
      case 'Y':
        // Only a run of exactly two means a short year; "y" counts as four digits, like "yyyy".
        attrs->fourDigitYear = run == 2 ? 0 : 1;
        break;
      default:
        break;
    }
    if (pattern[i] != '\0') ++i;  // the separator
  }
  attrs->dateOrder = order;
}

void ApplyInternationalSettings(const InternationalSettings& s, DBDisplayAttr* attrs) {
  // iDigits: the number read by the signed 16-bit integer parse under these
  // attributes; a text without a number gives 0.
  uint64_t digits = 0;
  // This runs before the separators below are replaced, so the parse sees the attributes' earlier
  // ones.
  zarvel::text::ParseInteger(zarvel::text::TextReader(TextOr(s.iDigits, "3"), 0), *attrs, &digits,
                             nullptr);
  attrs->decimals = static_cast<int16_t>(digits);
  attrs->decimalChar = TextOr(s.sDecimal, ",")[0];
  // An empty text yields the terminator, so the separator becomes 0.
  attrs->thousandsSep = TextOr(s.sThousand, " ")[0];
  attrs->dateSep = TextOr(s.sDate, "-")[0];
  const char* shortDate = TextOr(s.sShortDate, "");
  // An empty pattern, also the default, leaves the date order and flags alone.
  if (shortDate[0] != '\0') ApplyShortDatePattern(shortDate, attrs);
  attrs->clock24 = OnUnlessZero(TextOr(s.iTime, "1"));
  const int16_t leadingZero = OnUnlessZero(TextOr(s.iTLZero, "1"));
  attrs->hourLeadingZero = leadingZero;
  attrs->minuteLeadingZero = leadingZero;
  attrs->secondLeadingZero = leadingZero;
  DBDisplayAttr::SetText(attrs->amText, TextOr(s.s1159, "AM"));
  DBDisplayAttr::SetText(attrs->pmText, TextOr(s.s2359, "PM"));
  attrs->timeSep = TextOr(s.sTime, ":")[0];
}
