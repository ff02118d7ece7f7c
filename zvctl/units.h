// The text forms of zvctl's values: sizes with units, thresholds in percent and
// on/off flags, as an administrator types them, and the readable size form of
// the tables.
//
// Sizes: a decimal number (a fraction allowed) and an optional unit, blanks
// between them allowed, letters in any case:
//   B or none          bytes
//   K, M, G, T, P      powers of 1024 (as KiB ... PiB)
//   KiB, MiB, ... PiB  powers of 1024
//   KB, MB, ... PB     powers of 1000
// The result is rounded to the nearest byte and must fit 64 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarvel::zvctl {

// The bytes TEXT names, or nothing when it is not a size (empty, negative, an
// unknown unit, anything after the unit, beyond 2^64 - 1 bytes).
std::optional<uint64_t> ParseSize(std::string_view text);

// A threshold in percent: a number from 0 to 1000 with an optional "%"
// ("80", "80%", "92.5 %"). Nothing for anything else.
std::optional<double> ParseThreshold(std::string_view text);

// A flag: 1/0, yes/no, on/off, true/false (any case). Nothing for anything else.
std::optional<bool> ParseFlag(std::string_view text);

// A whole number from 0 to 4294967295, decimal or 0x-hexadecimal.
std::optional<uint32_t> ParseNumber(std::string_view text);

// BYTES for a reader: "512 B", "1.5 KiB", "4.0 GiB" (one decimal, powers of 1024).
std::string FormatSize(uint64_t bytes);

}  // namespace zarvel::zvctl
