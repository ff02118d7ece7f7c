// Conversion between the suite's single-byte "ANSI" text (Windows-1252) and the
// UTF-16 of performance-data instance names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

// The UTF-16 code unit of one Windows-1252 byte. The five bytes that have no
// character in the code page map to the control characters of the same number.
WCHAR AnsiToUtf16Unit(unsigned char c);

// The Windows-1252 byte of one UTF-16 code unit; '?' when the code page lacks it.
unsigned char Utf16UnitToAnsi(WCHAR unit);

std::vector<WCHAR> AnsiToUtf16(std::string_view text);
std::string Utf16ToAnsi(const WCHAR* units, size_t count);

}  // namespace zarvel::host
