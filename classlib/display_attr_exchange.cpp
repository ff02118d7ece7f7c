// The property-set form of display attributes: one entry per setting.
#include "classlib/display_attr.h"
#include "classlib/prop_set_format.h"

namespace {

// Settings that are characters or unsigned words travel as signed integers of
// the same width.
template <class Wide, class Field>
void ExchangeAs(CCPropSetFormat* format, PropSetSection* section, uint32_t id, Field* field,
                Wide def, int32_t (CCPropSetFormat::*exchange)(PropSetSection*, uint32_t, Wide*, Wide)) {
  // Equal widths let the value survive both casts: a char of 0xA0 travels as -96 and comes back as
  // 0xA0.
  static_assert(sizeof(Wide) == sizeof(Field));
  // The exchange works on a local copy that starts with the current setting; whatever it leaves
  // there is stored back, so an untouched copy keeps the setting.
  Wide value = static_cast<Wide>(*field);
  (format->*exchange)(section, id, &value, def);
  *field = static_cast<Field>(value);
}

}  // namespace

void DBDisplayAttr::ExchangeProperties(CCPropSetFormat* f, PropSetSection* s) {
  // Character defaults are given as codes: 32 is a space, 44 a comma, 45 a minus, 58 a colon and
  // 69 the letter E.
  auto i8 = [&](uint32_t id, char* field, int8_t def) {
    ExchangeAs<int8_t>(f, s, id, field, def, &CCPropSetFormat::ExchangeInt8);
  };
  // The pointer type is deduced so that the unsigned numberFlags, dateOrder and timeParts can
  // share this path with the signed settings.
  auto i16 = [&](uint32_t id, auto* field, int16_t def) {
    ExchangeAs<int16_t>(f, s, id, field, def, &CCPropSetFormat::ExchangeInt16);
  };
  // Taking the array by reference admits only fields of exactly kTextSize bytes, so the size
  // passed on matches the buffer.
  auto text = [&](uint32_t id, char (&field)[kTextSize], const char* def) {
    f->ExchangeText(s, id, field, kTextSize, def);
  };
  i8(0x8021000, &thousandsSep, 32);
  i8(0x8021001, &decimalChar, 44);
  i16(0x8021002, &signMode, 1);
  i16(0x8021003, &minDigits, 8);
  i16(0x8021004, &decimals, 3);
  i16(0x8021005, &realNotation, 1);
  i16(0x8021006, &exponentSignMode, 1);
  i8(0x8021007, &exponentChar, 69);
  i16(0x8021008, &numberFlags, 0);
  i16(0x8021009, &boolStyle, 0);
  text(0x802100A, trueText, "");
  text(0x802100B, falseText, "");
  i16(0x802100C, &dateStyle, 0);
  i8(0x802100D, &dateSep, 45);
  // 36 is 4 + 32, two bits per position: nothing at position 0 (year), 1 << 2 for the month, 2 <<
  // 4 for the day.
  i16(0x802100E, &dateOrder, 36);
  i16(0x802100F, &monthStyle, 1);
  i16(0x8021010, &weekdayStyle, 1);
  i16(0x8021011, &dayLeadingZero, 1);
  i16(0x8021012, &monthLeadingZero, 1);
  i16(0x8021013, &fourDigitYear, 0);
  text(0x8021014, dateTexts[0], " ");
  text(0x8021015, dateTexts[1], " ");
  text(0x8021016, dateTexts[2], " ");
  i16(0x8021022, &dateEnabled, 1);
  i16(0x8021017, &timeParts, 7);
  i16(0x8021018, &clock24, 1);
  text(0x8021019, amText, "AM");
  text(0x802101A, pmText, "PM");
  i8(0x802101B, &timeSep, 58);
  i16(0x802101C, &hourLeadingZero, 1);
  i16(0x802101D, &minuteLeadingZero, 1);
  i16(0x802101E, &secondLeadingZero, 1);
  i16(0x802101F, &amPmPosition, 1);
  i16(0x8021023, &timeEnabled, 1);
  text(0x8021020, numberPrefix, "");
  text(0x8021021, numberSuffix, "");
  text(0x8021024, zeroText, "");
}
