#include "admin/decimal_text.h"

#include <cstdlib>
#include <limits>
#include <string>

namespace zarvel::admin {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads [sign] digits at *POS into a clamped 64-bit value; false without a digit.
// *POS moves past what was read only on success.
bool ReadSignedDigits(std::string_view text, size_t* pos, int64_t low, int64_t high,
                      int64_t* value) {
  size_t i = *pos;
  while (i < text.size() && IsScanSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !IsDigit(text[i])) return false;
  // Accumulated as a negative number, whose range holds the lowest value.
  int64_t limit = negative ? low : -high;
  int64_t n = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    int digit = text[i] - '0';
    if (n < (limit + digit) / 10) {
      n = limit;
    } else {
      n = n * 10 - digit;
    }
  }
  *value = negative ? n : -n;
  *pos = i;
  return true;
}

}  // namespace

bool IsScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int32_t DecimalInt(std::string_view text) {
  size_t pos = 0;
  int32_t value = 0;
  return ScanInt32At(text, &pos, &value) ? value : 0;
}

bool ScanInt64(std::string_view text, int64_t* value) {
  size_t pos = 0;
  return ScanInt64At(text, &pos, value);
}

bool ScanInt64At(std::string_view text, size_t* pos, int64_t* value) {
  return ReadSignedDigits(text, pos, std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max(), value);
}

bool ScanInt32At(std::string_view text, size_t* pos, int32_t* value) {
  int64_t wide = 0;
  if (!ReadSignedDigits(text, pos, std::numeric_limits<int32_t>::min(),
                        std::numeric_limits<int32_t>::max(), &wide))
    return false;
  *value = static_cast<int32_t>(wide);
  return true;
}

bool ScanDoubleAt(std::string_view text, size_t* pos, double* value) {
  size_t i = *pos;
  while (i < text.size() && IsScanSpace(text[i])) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t e = i + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (e < text.size() && IsDigit(text[e])) {
      while (e < text.size() && IsDigit(text[e])) ++e;
      i = e;
    }
  }
  // strtod on the exact span: the programs never change the C locale, so the
  // decimal character is ".".
  std::string number(text.substr(start, i - start));
  *value = std::strtod(number.c_str(), nullptr);
  *pos = i;
  return true;
}

}  // namespace zarvel::admin
