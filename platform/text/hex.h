// Bytes as text of hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

namespace zarvel::host {

// BYTES as lower-case hexadecimal, two digits a byte ("" for none).
inline std::string HexText(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

}  // namespace zarvel::host
