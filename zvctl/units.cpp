/*
 * Reads sizes, thresholds, flags and whole numbers from text, and writes sizes with a binary unit.
 * The parsers drop blanks at both ends, must be able to use all that remains, and return nullopt
 * for bad input. ParseSize and ParseThreshold share SplitNumber, which takes the digits and leaves
 * the unit, so signs and exponents are refused. FormatSize rounds to one decimal, so its text need
 * not read back as the same byte count.
 */
#include "zvctl/units.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/text/text.h"

namespace zarvel::zvctl {
namespace {

struct Unit {
  const char* name;
  double factor;
};

// An "i" in the unit or a lone letter selects 1024, a plain "B" form 1000: "1 K" is 1024 bytes and
// "1 KB" is 1000.
constexpr double kKi = 1024.0;
constexpr double kK = 1000.0;
// "K" alone means KiB: the letter of `df -h` and `repquota -s`, which count in 1024s.
constexpr Unit kUnits[] = {
    {"", 1.0},          {"B", 1.0},
    {"K", kKi},         {"M", kKi * kKi},          {"G", kKi * kKi * kKi},
    {"T", kKi * kKi * kKi * kKi},                   {"P", kKi * kKi * kKi * kKi * kKi},
    {"KiB", kKi},       {"MiB", kKi * kKi},        {"GiB", kKi * kKi * kKi},
    {"TiB", kKi * kKi * kKi * kKi},                 {"PiB", kKi * kKi * kKi * kKi * kKi},
    {"KB", kK},         {"MB", kK * kK},           {"GB", kK * kK * kK},
    {"TB", kK * kK * kK * kK},                      {"PB", kK * kK * kK * kK * kK},
};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits TEXT into its leading unsigned decimal number ("12", "1.5", ".5") and
// the rest. False when there is no number.
bool SplitNumber(std::string_view text, std::string_view* number, std::string_view* rest) {
  size_t i = 0;
  // Counts the digits on both sides of the point, so "5." and ".5" are numbers but "." is not. Of
  // "1.5.2" the rest is ".2", which the callers then refuse.
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  *number = text.substr(0, i);
  *rest = text.substr(i);
  return true;
}

// The value of a number SplitNumber accepted.
double DecimalValue(std::string_view number) {
  // strtod needs a terminating NUL, which a string_view does not promise; the copy also stops it
  // from reading on into the unit.
  std::string copy(number);
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

std::optional<uint64_t> ParseSize(std::string_view text) {
  std::string_view number, rest;
  if (!SplitNumber(Trim(text), &number, &rest)) return std::nullopt;
  rest = Trim(rest);
  for (const Unit& unit : kUnits) {
    if (!host::EqualNoCase(rest, unit.name)) continue;
    // Whole byte counts are read exactly: a double holds only 53 bits.
    if (unit.factor == 1.0 && number.find('.') == std::string_view::npos) {
      uint64_t value = 0;
      for (char c : number) {
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying. With value 1844674407370955161 a last digit 5
        // still fits and gives 2^64 - 1; with 6 the limit drops to ...160 and the text is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
      }
      return value;
    }
    // "1.5 KiB" gives 1536; a fraction of a byte is rounded, so "1.5" gives 2. A huge number may
    // become infinity, which the next test refuses before the cast, undefined for values out of
    // range.
    double bytes = std::round(DecimalValue(number) * unit.factor);
    // 2^64 is the first value that does not fit.
    if (!(bytes < 18446744073709551616.0)) return std::nullopt;
    return static_cast<uint64_t>(bytes);
  }
  return std::nullopt;
}

std::optional<double> ParseThreshold(std::string_view text) {
  std::string_view number, rest;
  if (!SplitNumber(Trim(text), &number, &rest)) return std::nullopt;
  rest = Trim(rest);
  if (!rest.empty() && rest != "%") return std::nullopt;
  double value = DecimalValue(number);
  // The number carries no sign, so the accepted range is 0 to 1000, with both ends included.
  if (value > 1000.0) return std::nullopt;
  return value;
}

std::optional<bool> ParseFlag(std::string_view text) {
  text = Trim(text);
  for (const char* yes : {"1", "yes", "on", "true", "y"})
    if (host::EqualNoCase(text, yes)) return true;
  for (const char* no : {"0", "no", "off", "false", "n"})
    if (host::EqualNoCase(text, no)) return false;
  return std::nullopt;
}

std::optional<uint32_t> ParseNumber(std::string_view text) {
  text = Trim(text);
  int base = 10;
  // A bare "0x" is too short for this branch and fails below as decimal, at the "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (IsDigit(c))
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checked after each digit, so value is at most 2^32 - 1 before a step and the 64-bit product
    // cannot overflow. "4294967296" is refused.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::string FormatSize(uint64_t bytes) {
  // Starts at KiB because value has already been divided once when unit is 0.
  static constexpr const char* kNames[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / kKi;
  size_t unit = 0;
  // 1023.95 and more would print as "1024.0": the next unit reads better.
  while (value >= 1023.95 && unit + 1 < std::size(kNames)) {
    // 5368709120 bytes start as 5242880 KiB; two divisions give 5 and unit 2, "5.0 GiB". 1048575
    // bytes are just under 1024 KiB and print as "1.0 MiB".
    value /= kKi;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kNames[unit]);
  return text;
}

}  // namespace zarvel::zvctl
