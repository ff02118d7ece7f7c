/*
 * Walks byte strings one character at a time through CharAt, which decodes a well-formed UTF-8
 * sequence or reads one byte as Windows-1252, and so moves on even over malformed input. Folding,
 * comparison and prefix and mask matching go through NextUpper, so the spelling in bytes does not
 * matter: E9 and C3 A9 both fold to U+00C9. UpperCase and LowerCase go through AppendCased
 * instead, which keeps each character in the encoding it came in. Nothing is kept between calls.
 */
#include "platform/text/text.h"

#include <unicase.h>

#include <cstring>

namespace zarvel::host {
namespace {

// Windows-1252 bytes 0x80 to 0x9F; 0 where the code page has no character (the
// byte then stands for the control character of the same number).
constexpr char32_t k1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char32_t From1252(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F && k1252High[b - 0x80] != 0) return k1252High[b - 0x80];
  return b;
}

// The Windows-1252 byte of C, or -1 when the code page lacks it.
int To1252(char32_t c) {
  // These ranges have equal numbers in 1252 and Unicode; the rest can only match a table slot.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (k1252High[i] == c || (k1252High[i] == 0 && c == static_cast<char32_t>(0x80 + i)))
      return 0x80 + i;
  return -1;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Encodes the number it is given without checking it, so callers must keep surrogates out, as
// FromUtf16 does by putting '?' in their place.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The upper case of the character at *AT, which then moves past it.
char32_t NextUpper(std::string_view text, size_t* at) {
  // *AT must be below text.size(), since the byte is read before any check.
  unsigned char b = static_cast<unsigned char>(text[*at]);
  if (b < 0x80) {
    ++*at;
    return static_cast<unsigned char>(AsciiUpper(static_cast<char>(b)));
  }
  TextChar c = CharAt(text, *at);
  *at += c.size;
  return UpperChar(c.code);
}

// Whether the byte NEW, put where OUT ends and followed by the rest of TEXT
// from AFTER on, would be part of a UTF-8 sequence.
bool WouldJoin(const std::string& out, unsigned char new_byte, std::string_view text,
               size_t after) {
  // A sequence has at most four bytes, so one that includes the new byte reaches at most three
  // bytes to either side of it. The window holds just those, with the new byte at index BEFORE.
  size_t before = out.size() < 3 ? out.size() : 3;
  std::string window = out.substr(out.size() - before);
  window.push_back(static_cast<char>(new_byte));
  window.append(text.substr(after, 3));
  // Tries each start up to the new byte; a multi-byte character that ends beyond index BEFORE
  // covers it.
  for (size_t s = 0; s <= before; ++s)
    if (CharAt(window, s).size > 1 && s + CharAt(window, s).size > before) return true;
  return false;
}

// ASCII and CHAR must be the same mapping for the two ranges, as the ASCII bytes skip decoding and
// CharMap altogether.
template <class AsciiMap, class CharMap>
void AppendCased(std::string_view text, AsciiMap ascii, CharMap map, std::string* out) {
  out->reserve(out->size() + text.size());
  for (size_t at = 0; at < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) {
      out->push_back(ascii(static_cast<char>(b)));
      ++at;
      continue;
    }
    TextChar c = CharAt(text, at);
    char32_t mapped = map(c.code);
    at += c.size;
    if (c.size > 1) {
      AppendUtf8(mapped, out);
      continue;
    }
    // -1 stands both for "mapping changes nothing" and for "1252 has no such character"; either
    // way the source byte is kept.
    int byte = mapped == c.code ? -1 : To1252(mapped);
    // AT is already past the byte, so the text from AT on is what will follow it. In E9 A9,
    // upper-casing E9 would give C9, and C9 A9 is a UTF-8 character, so E9 stays.
    bool keep = byte < 0 || WouldJoin(*out, static_cast<unsigned char>(byte), text, at);
    out->push_back(static_cast<char>(keep ? b : byte));
  }
}

}  // namespace

TextChar CharAt(std::string_view text, size_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const size_t left = text.size() - at;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  // Well-formed sequences (Unicode's table of them): no overlong forms, no
  // surrogates, nothing past U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    // C3 AB gives (3 << 6) | 0x2B = 0xEB.
    if (left >= 2 && IsContinuation(p[1])) return {((b0 & 0x1Fu) << 6) | (p[1] & 0x3Fu), 2};
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    // The second byte's range does the excluding: after E0, anything below A0 would be overlong,
    // and after ED, anything above 9F would be a surrogate.
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    if (left >= 3 && p[1] >= lo && p[1] <= hi && IsContinuation(p[2]))
      return {((b0 & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu), 3};
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    // In the same way, F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within
    // U+10FFFF.
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (left >= 4 && p[1] >= lo && p[1] <= hi && IsContinuation(p[2]) && IsContinuation(p[3]))
      return {((b0 & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                  (p[3] & 0x3Fu),
              4};
  }
  // Sequences that are cut short or malformed also land here, and only their first byte is
  // consumed; the next call starts at the following byte.
  return {From1252(b0), 1};
}

size_t CharCount(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); at += CharAt(text, at).size) ++count;
  return count;
}

size_t CharsPrefixBytes(std::string_view text, size_t count) {
  size_t at = 0;
  for (; count > 0 && at < text.size(); --count) at += CharAt(text, at).size;
  return at;
}

size_t WholeCharsWithin(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();  // no character can be cut
  size_t at = 0;
  while (at < text.size()) {
    size_t next = at + CharAt(text, at).size;
    // With "J" and a two-byte character, a limit of 2 stops at 1, because the second character
    // would end at 3.
    if (next > limit) break;
    at = next;
  }
  return at;
}

char32_t UpperChar(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(AsciiUpper(static_cast<char>(c)));
  return uc_toupper(c);
}

char32_t LowerChar(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(AsciiLower(static_cast<char>(c)));
  return uc_tolower(c);
}

void AppendFoldKey(std::string_view text, std::string* out) {
  out->reserve(out->size() + text.size());
  for (size_t at = 0; at < text.size();) {
    char b = text[at];
    if (static_cast<unsigned char>(b) < 0x80) {
      out->push_back(AsciiUpper(b));
      ++at;
    } else {
      AppendUtf8(NextUpper(text, &at), out);
    }
  }
}

// Names are mostly ASCII: copy, upper-case in place, and fold the rest by
// characters from the first byte that is not ASCII.
std::string FoldKey(std::string_view text) {
  std::string key(text);
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      key.resize(i);
      AppendFoldKey(text.substr(i), &key);
      return key;
    }
    key[i] = AsciiUpper(c);
  }
  return key;
}

// Upper-cased code points compare in the order of their UTF-8 bytes, so this is
// the byte order of the fold keys without making them.
int CompareNoCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Each side has its own position because equal characters can differ in size, such as E9
    // against C3 89.
    char32_t x = NextUpper(a, &i);
    char32_t y = NextUpper(b, &j);
    if (x != y) return x < y ? -1 : 1;
  }
  // All characters matched up to the end of one text; the shorter one orders first.
  if (i == a.size() && j == b.size()) return 0;
  return i == a.size() ? -1 : 1;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  size_t i = 0, j = 0;
  while (j < prefix.size()) {
    // The end test must come first, as NextUpper reads a byte at I.
    if (i == text.size() || NextUpper(text, &i) != NextUpper(prefix, &j)) return false;
  }
  return true;
}

std::string UpperCase(std::string_view text) {
  std::string out;
  AppendCased(text, AsciiUpper, UpperChar, &out);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out;
  AppendCased(text, AsciiLower, LowerChar, &out);
  return out;
}

// The result is built in a separate string, since a mapped character can take more or fewer bytes
// than its source.
void UpperCaseInPlace(std::string* text) { *text = UpperCase(*text); }
void LowerCaseInPlace(std::string* text) { *text = LowerCase(*text); }

// Backtracks to the last "*" on a mismatch, one character further each time.
bool MatchesWildcards(std::string_view mask, std::string_view name) {
  size_t m = 0, n = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      // STAR remembers the latest "*" and RESUME the name position where its run ends; the run
      // starts empty.
      star = m++;
      resume = n;
      continue;
    }
    if (m < mask.size()) {
      size_t mm = m, nn = n;
      if (mask[m] == '?') {
        ++mm;
        nn += CharAt(name, n).size;
        m = mm;
        n = nn;
        continue;
      }
      // MM and NN are scratch positions: NextUpper moves them even on a mismatch, and M and N must
      // then stay put.
      if (NextUpper(mask, &mm) == NextUpper(name, &nn)) {
        m = mm;
        n = nn;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    m = star + 1;
    // RESUME is at most N, which is below name.size(), so there is a character here to give to the
    // "*". Stepping by its size keeps later comparisons on character boundaries.
    resume += CharAt(name, resume).size;
    n = resume;
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // Whatever is left of the mask after trailing stars would need characters the name no longer
  // has.
  return m == mask.size();
}

std::vector<WCHAR> ToUtf16(std::string_view text) {
  std::vector<WCHAR> units;
  units.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    TextChar c = CharAt(text, at);
    at += c.size;
    if (c.code < 0x10000) {
      units.push_back(static_cast<WCHAR>(c.code));
    } else {
      // U+1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and lower ten bits 0x200 give
      // 0xDE00.
      char32_t v = c.code - 0x10000;
      units.push_back(static_cast<WCHAR>(0xD800 + (v >> 10)));
      units.push_back(static_cast<WCHAR>(0xDC00 + (v & 0x3FF)));
    }
  }
  return units;
}

std::string FromUtf16(const WCHAR* units, size_t count) {
  std::string text;
  text.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // The increment consumes the low surrogate, so the loop does not meet it again as an
      // unpaired one.
      u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = '?';
    }
    AppendUtf8(u, &text);
  }
  return text;
}

}  // namespace zarvel::host
