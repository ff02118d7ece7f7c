// Text on this host: UTF-8, with Windows-1252 for the bytes that are not UTF-8.
//
// A text is a run of bytes. At each position, a well-formed UTF-8 sequence is one
// character (its Unicode scalar value); a byte that does not start one is one
// character of its own, read as Windows-1252 (so names written in 1252 keep their
// meaning). The five bytes that 1252 leaves undefined stand for the control
// characters of the same number. Case rules are Unicode's simple case mappings
// (one character to one character, no locale), from libunistring; nothing here
// depends on setlocale or the user's LANG.
//
// Every function takes bytes and gives bytes or byte counts; none allocates
// unless it returns a string. A texts that is pure ASCII takes a fast path whose
// results are those of plain ASCII rules.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

// One character of a text: its Unicode code point and the bytes it takes.
struct TextChar {
  char32_t code;
  size_t size;  // 1 to 4; 1 for a byte read as Windows-1252
};

// The character that starts at byte AT of TEXT (AT < TEXT.size()).
TextChar CharAt(std::string_view text, size_t at);

// The number of characters of TEXT.
size_t CharCount(std::string_view text);

// The bytes of the first COUNT characters of TEXT (all of it when shorter).
size_t CharsPrefixBytes(std::string_view text, size_t count);

// The bytes of the longest run of whole characters at the start of TEXT that
// fits in LIMIT bytes: where a byte limit falls inside a character, the cut
// goes before it.
size_t WholeCharsWithin(std::string_view text, size_t limit);

// The length of the text in a slot of SIZE bytes (SIZE > 0) that keeps room for
// its NUL: up to the first NUL, cut to whole characters within SIZE - 1 bytes.
// Reads no byte past the slot. Inline: it is on the path of every enumeration
// step of the API.
inline size_t SlotTextLength(const char* slot, size_t size) {
  // A NUL inside the slot: the text before it fits whole.
  if (const void* nul = std::memchr(slot, 0, size))
    return static_cast<size_t>(static_cast<const char*>(nul) - slot);
  return WholeCharsWithin(std::string_view(slot, size), size - 1);
}

// Unicode simple upper- and lower-case mappings of one character.
char32_t UpperChar(char32_t c);
char32_t LowerChar(char32_t c);

// The fold key of TEXT: every character upper-cased and written as UTF-8. Two
// texts are equal without regard to case exactly when their fold keys are
// equal bytes, and the byte order of fold keys is the order of CompareNoCase.
// An ASCII text's key is its ASCII upper case. The store keeps this key with
// every name; it is the same function whatever the storage engine.
std::string FoldKey(std::string_view text);
void AppendFoldKey(std::string_view text, std::string* out);

// Compares A and B without regard to case: <0, 0 or >0, by fold key order.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualNoCase(std::string_view a, std::string_view b);

// Whether TEXT starts with PREFIX without regard to case, character by
// character (the two may differ in bytes: "ı" and "I").
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Upper- or lower-cased copies of TEXT. A UTF-8 character becomes its mapped
// character in UTF-8; a Windows-1252 byte becomes the 1252 byte of its mapped
// character, or stays as it is where 1252 has none (or where the new byte would
// join its neighbours into a UTF-8 sequence).
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
void UpperCaseInPlace(std::string* text);
void LowerCaseInPlace(std::string* text);

// Whether NAME matches MASK without regard to case: "*" stands for any run of
// characters, "?" for exactly one character.
bool MatchesWildcards(std::string_view mask, std::string_view name);

// UTF-16 of TEXT (a character beyond the BMP takes a surrogate pair).
std::vector<WCHAR> ToUtf16(std::string_view text);
// UTF-8 of COUNT UTF-16 units; an unpaired surrogate becomes "?".
std::string FromUtf16(const WCHAR* units, size_t count);

}  // namespace zarvel::host
