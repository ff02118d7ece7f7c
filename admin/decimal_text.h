// The number forms of the utilities' text input (import lines, SETTINGS.DEF,
// qualifiers). None of them fails on bad input, and none overflows: values
// beyond the range of their type are clamped to it.
#pragma once

#include <cstdint>
#include <string_view>

namespace zarvel::admin {

// The decimal-integer rule: leading white space skipped, an optional sign, the
// decimal digits up to the first other character; 0 when there are none.
int32_t DecimalInt(std::string_view text);

// A signed 64-bit decimal as the scan format "%I64d" reads it: leading white
// space, an optional sign, at least one digit. False, *VALUE untouched, when there
// is no digit.
bool ScanInt64(std::string_view text, int64_t* value);

// The same at *POS of TEXT; on success *POS is past the digits, so that a caller
// can tell whether anything follows the number.
bool ScanInt64At(std::string_view text, size_t* pos, int64_t* value);

// The first sign and digits of TEXT at *POS as "%d" reads them (white space
// skipped first). On success *POS is past the digits; false when there is no digit.
bool ScanInt32At(std::string_view text, size_t* pos, int32_t* value);

// A decimal floating-point number at *POS as "%le" reads it: white space, an
// optional sign, digits with an optional "." and fraction, an optional exponent.
bool ScanDoubleAt(std::string_view text, size_t* pos, double* value);

bool IsScanSpace(char c);

}  // namespace zarvel::admin
