/*
 * Holds the settings that steer how values become text, with copying between objects and loading
 * from the regional settings. Construction can load those settings at once; Clone turns that off
 * and copies the fields instead. Text fields all pass through SetText, which keeps them
 * terminated.
 */
#include "classlib/display_attr.h"

#include <cstring>
#include <new>

#include "classlib/international.h"

CC_IMPLEMENT_DYNCREATE(DBDisplayAttr, DBBase, "A DisplayAttr object.");

DBDisplayAttr::DBDisplayAttr(DBBase* owner, bool load) : DBBase(owner) {
  if (load) LoadInternational();
}

DBDisplayAttr::~DBDisplayAttr() = default;

// Null gives an empty field, and longer text is cut to kTextSize - 1 characters. memmove allows
// text to point into the field itself.
void DBDisplayAttr::SetText(char (&field)[kTextSize], const char* text) {
  size_t n = text != nullptr ? strnlen(text, kTextSize - 1) : 0;
  if (n != 0) std::memmove(field, text, n);
  field[n] = '\0';
}

std::unique_ptr<DBDisplayAttr> DBDisplayAttr::Clone() const {
  // Returns null when memory runs out, so callers must check.
  std::unique_ptr<DBDisplayAttr> copy(new (std::nothrow) DBDisplayAttr(Owner(), false));
  if (copy) copy->CopySettingsFrom(*this);
  return copy;
}

// Fields are listed by hand: a new setting missing here is silently lost by Clone.
void DBDisplayAttr::CopySettingsFrom(const DBDisplayAttr& o) {
  if (&o == this) return;
  thousandsSep = o.thousandsSep;
  decimalChar = o.decimalChar;
  signMode = o.signMode;
  minDigits = o.minDigits;
  decimals = o.decimals;
  realNotation = o.realNotation;
  exponentSignMode = o.exponentSignMode;
  exponentChar = o.exponentChar;
  numberFlags = o.numberFlags;
  SetText(numberPrefix, o.numberPrefix);
  SetText(numberSuffix, o.numberSuffix);
  SetText(zeroText, o.zeroText);
  boolStyle = o.boolStyle;
  SetText(trueText, o.trueText);
  SetText(falseText, o.falseText);
  dateStyle = o.dateStyle;
  dateSep = o.dateSep;
  dateOrder = o.dateOrder;
  monthStyle = o.monthStyle;
  weekdayStyle = o.weekdayStyle;
  dayLeadingZero = o.dayLeadingZero;
  monthLeadingZero = o.monthLeadingZero;
  fourDigitYear = o.fourDigitYear;
  for (int i = 0; i < 3; ++i) SetText(dateTexts[i], o.dateTexts[i]);
  dateEnabled = o.dateEnabled;
  timeParts = o.timeParts;
  clock24 = o.clock24;
  SetText(amText, o.amText);
  SetText(pmText, o.pmText);
  timeSep = o.timeSep;
  hourLeadingZero = o.hourLeadingZero;
  minuteLeadingZero = o.minuteLeadingZero;
  secondLeadingZero = o.secondLeadingZero;
  amPmPosition = o.amPmPosition;
  timeEnabled = o.timeEnabled;
  valueTextCount = o.valueTextCount;
  // Only the pointer is copied, so both objects share the array and it must outlive them.
  valueTexts = o.valueTexts;
}

void DBDisplayAttr::LoadInternational() {
  InternationalSettings settings;
  // A failed read leaves the current values unchanged.
  if (!ReadInternationalSettings(&settings)) return;
  ApplyInternationalSettings(settings, this);
}
