// DBDisplayAttr: every setting that steers the text forms of the data types.
//
// Separators, signs, digit counts, real notation, boolean words and the date and
// time layout. The settings are plain public fields named as the data types use
// them; text settings are 10-byte fields holding at most 9 characters. The
// attributes own nothing but these fields: valueTexts belongs to whoever set it
// and is shared by copies.
//
// Thread safety: none while the settings change; once built (and loaded) the
// attributes may be read by any number of threads.
#pragma once

#include <cstdint>
#include <memory>

#include "classlib/persistent.h"

class DBDisplayAttr : public DBBase {
  CC_DECLARE_CLASS(DBDisplayAttr)

 public:
  static constexpr uint32_t kTextSize = 10;  // 9 characters and the terminator
  static constexpr uint32_t kClassId = 0x8020000;  // class identifier in property sets

  // numberFlags bits
  static constexpr uint16_t kZeroPad = 0x1;       // pad integer digits with "0" to minDigits
  static constexpr uint16_t kFixedDecimals = 0x2; // always exactly `decimals` fraction digits

  // The built-in defaults, then the user's regional settings when LOAD is true.
  explicit DBDisplayAttr(DBBase* owner = nullptr, bool load = false);
  ~DBDisplayAttr() override;

  // A new instance with the same owner, not loaded, holding a copy of every
  // setting (texts up to 9 characters; valueTexts shared). Null without memory.
  std::unique_ptr<DBDisplayAttr> Clone() const;
  // Copies every setting of OTHER into this instance (not the owner or name).
  void CopySettingsFrom(const DBDisplayAttr& other);

  // Reads the regional settings of the current user of the local machine from
  // HKEY_CURRENT_USER "Control Panel\International"; a missing key changes
  // nothing, a missing or unsuitable value takes its default text.
  void LoadInternational();

  // Every setting but valueTextCount and valueTexts, under the property
  // identifiers 0x8021000 .. 0x8021024.
  void ExchangeProperties(CCPropSetFormat* format, PropSetSection* section) override;

  // Copies TEXT (null: empty) into a 10-byte text setting, cut at 9 characters.
  static void SetText(char (&field)[kTextSize], const char* text);

  char thousandsSep = ' ';
  char decimalChar = ',';
  int16_t signMode = 1;
  int16_t minDigits = 8;
  int16_t decimals = 3;
  int16_t realNotation = 0;
  int16_t exponentSignMode = 1;
  char exponentChar = 'E';
  uint16_t numberFlags = 0;
  char numberPrefix[kTextSize] = "";
  char numberSuffix[kTextSize] = "";
  char zeroText[kTextSize] = "";
  int16_t boolStyle = 0;
  char trueText[kTextSize] = "";
  char falseText[kTextSize] = "";
  int16_t dateStyle = 0;
  char dateSep = '-';
  uint16_t dateOrder = 36;
  int16_t monthStyle = 1;
  int16_t weekdayStyle = 1;
  int16_t dayLeadingZero = 1;
  int16_t monthLeadingZero = 1;
  int16_t fourDigitYear = 0;
  char dateTexts[3][kTextSize] = {" ", " ", " "};
  int16_t dateEnabled = 1;
  uint16_t timeParts = 7;
  int16_t clock24 = 1;
  char amText[kTextSize] = "AM";
  char pmText[kTextSize] = "PM";
  char timeSep = ':';
  int16_t hourLeadingZero = 1;
  int16_t minuteLeadingZero = 1;
  int16_t secondLeadingZero = 1;
  int16_t amPmPosition = 1;
  int16_t timeEnabled = 1;
  uint32_t valueTextCount = 0;
  const char* const* valueTexts = nullptr;
};
