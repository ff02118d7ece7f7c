/*
 * Converts Windows-1252 text to UTF-16 and back, one unit per byte, so the lengths on both sides
 * are equal. The per-character functions share one table for 0x80 to 0x9F and pass the other byte
 * values through by number; the string functions loop over them.
 */
#include "platform/text/ansi_utf16.h"

namespace zarvel::host {
namespace {

// Windows-1252 bytes 0x80 to 0x9F; 0 where the code page has no character.
constexpr WCHAR kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

WCHAR AnsiToUtf16Unit(unsigned char c) {
  if (c >= 0x80 && c <= 0x9F && kHighControls[c - 0x80] != 0) return kHighControls[c - 0x80];
  return c;
}

unsigned char Utf16UnitToAnsi(WCHAR unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<unsigned char>(unit);
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == unit) return static_cast<unsigned char>(0x80 + i);
    // An empty slot matches its own number, so 0x81 survives a round trip, while 0x80, whose slot
    // holds 0x20AC, ends as '?'.
    if (kHighControls[i] == 0 && unit == 0x80 + i) return static_cast<unsigned char>(unit);
  }
  return '?';
}

std::vector<WCHAR> AnsiToUtf16(std::string_view text) {
  std::vector<WCHAR> units;
  units.reserve(text.size());
  for (char c : text) units.push_back(AnsiToUtf16Unit(static_cast<unsigned char>(c)));
  return units;
}

std::string Utf16ToAnsi(const WCHAR* units, size_t count) {
  std::string text;
  text.reserve(count);
  for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char>(Utf16UnitToAnsi(units[i])));
  return text;
}

}  // namespace zarvel::host
