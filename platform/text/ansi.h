// Single-byte "ANSI" text: case folding and comparison by Windows-1252.
#pragma once

#include <string>
#include <string_view>

namespace zarvel::host {

// Upper-case / lower-case of one Windows-1252 character.
unsigned char AnsiUpper(unsigned char c);
unsigned char AnsiLower(unsigned char c);

std::string AnsiUpperString(std::string_view text);

// Compares A and B without regard to case: <0, 0 or >0, ordering by the
// upper-cased bytes (the registry's enumeration order).
int AnsiCompareNoCase(std::string_view a, std::string_view b);
inline bool AnsiEqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AnsiCompareNoCase(a, b) == 0;
}

}  // namespace zarvel::host
