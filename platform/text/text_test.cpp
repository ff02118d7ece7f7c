/*
 * Exercises the text functions on mixed UTF-8 and Windows-1252 input, mostly as tables of cases
 * run through one loop. The tables lean on the borders between the two encodings: broken
 * sequences, bytes that would merge after a case change, and equal characters of different sizes.
 * Several tests hold two functions to one expectation, such as CharAt with CharCount or
 * CompareNoCase with FoldKey, so that a change to one alone shows up.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zarvel::host {
namespace {

TEST(TextChars, ValidSequencesAreOneCharacterOtherBytesAre1252) {
  struct Case {
    std::string text;
    std::vector<char32_t> codes;
  } const cases[] = {
      {"abc", {'a', 'b', 'c'}},
      {"Zo\xC3\xAB", {'Z', 'o', 0xEB}},                  // UTF-8 ë
      {"Jos\xE9", {'J', 'o', 's', 0xE9}},                // 1252 é alone
      {"\xCE\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0x3A9, 0x20AC, 0x1F600}},
      {"\xC3\x28", {0xC3, '('}},                         // a lead without its continuation
      {"\xE2\x82", {0xE2, 0x201A}},                      // cut short: 1252 â and ‚
      {"\xC0\xAF", {0xC0, 0xAF}},                        // overlong '/'
      {"\xED\xA0\x80", {0xED, 0xA0, 0x20AC}},            // a surrogate is not UTF-8
      {"\xF4\x90\x80\x80", {0xF4, 0x90, 0x20AC, 0x20AC}},  // past U+10FFFF
      {"\x81\x8D\x9F", {0x81, 0x8D, 0x178}},             // undefined in 1252: controls
  };
  for (const Case& c : cases) {
    std::vector<char32_t> got;
    // Advancing by the returned size also checks it: a wrong size would shift the characters that
    // follow.
    for (size_t at = 0; at < c.text.size(); at += CharAt(c.text, at).size)
      got.push_back(CharAt(c.text, at).code);
    EXPECT_EQ(got, c.codes) << c.text;
    EXPECT_EQ(CharCount(c.text), c.codes.size()) << c.text;
  }
}

TEST(TextChars, CutsKeepWholeCharacters) {
  // Characters start at bytes 0, 1, 3, 4, 6, 7 and 8, and the text ends at 12. A limit of 5 falls
  // inside the character at 4, so the cut is at 4; limits 9 and 11 both fall back to 8.
  const std::string text = "J\xC3\xA9r\xC3\xB4me\xF0\x9F\x98\x80";  // Jérôme😀
  struct Case {
    size_t limit, bytes;
  } const by_bytes[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {5, 4}, {6, 6}, {9, 8}, {11, 8},
                        {12, 12}, {99, 12}};
  for (const Case& c : by_bytes) EXPECT_EQ(WholeCharsWithin(text, c.limit), c.bytes) << c.limit;
  EXPECT_EQ(CharsPrefixBytes(text, 2), 3u);
  EXPECT_EQ(CharsPrefixBytes(text, 7), 12u);
  // Asking for more than the seven characters present gives the whole text.
  EXPECT_EQ(CharsPrefixBytes(text, 15), 12u);
  EXPECT_EQ(WholeCharsWithin("Jos\xE9!", 4), 4u);  // a 1252 byte is whole by itself
}

TEST(TextFold, KeysAndComparison) {
  struct Case {
    std::string a, b;
    bool equal;
  } const cases[] = {
      {"D:\\Users\\Zo\xC3\xAB", "D:\\USERS\\ZO\xC3\x8B", true},  // Zoë, ZOË
      {"\xCE\xA9", "\xCF\x89", true},                            // Ω, ω
      {"Jos\xE9", "JOS\xC3\x89", true},                          // 1252 é, UTF-8 É
      {"stra\xC3\x9F" "e", "STRASSE", false},                    // simple mappings only
      {"\xC4\xB1", "I", true},                                   // dotless ı
      {"\xC3\x28", "\xC3\xA3(", true},                           // 1252 Ã then "(" vs ã(
      {"abc", "abd", false},
      {"abc", "ab", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // The same expectation is put to the keys, since code that stores keys must agree with direct
    // comparison.
    EXPECT_EQ(FoldKey(c.a) == FoldKey(c.b), c.equal) << c.a << " / " << c.b;
  }
  EXPECT_EQ(FoldKey("Program Files\\x_1"), "PROGRAM FILES\\X_1");
  EXPECT_EQ(FoldKey("Zo\xC3\xAB"), "ZO\xC3\x8B");
  EXPECT_EQ(FoldKey("\xE9"), "\xC3\x89");
}

TEST(TextFold, CompareNoCaseIsTheByteOrderOfFoldKeys) {
  // "[" and "_" lie between the ASCII upper- and lower-case letters, so they reveal the folding
  // direction: "z" folds to 0x5A and sorts before "[" at 0x5B, where lower-casing would put it
  // after.
  const std::vector<std::string> names = {
      "z", "Z", "\xC3\xA9", "\xC3\x89", "\xCE\xA9", "\xCF\x89", "\xE9", "e", "E", "",
      "\xC3\x28", "\xF0\x9F\x98\x80", "ab", "aB\xC3\xA9", "\x9F", "\xFF", "[", "_"};
  // Each name meets every name, itself included and in both orders, which also covers the sign
  // when the arguments are swapped.
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      int by_keys = FoldKey(a).compare(FoldKey(b));
      // string::compare promises only a sign, while CompareNoCase returns exactly -1, 0 or 1.
      by_keys = by_keys < 0 ? -1 : by_keys > 0 ? 1 : 0;
      EXPECT_EQ(CompareNoCase(a, b), by_keys) << a << " / " << b;
    }
  }
}

TEST(TextFold, StartsWithComparesCharacters) {
  EXPECT_TRUE(StartsWithNoCase("D:/USERS/J\xC3\x89R\xC3\x94ME", "d:/users/j\xC3\xA9r"));
  EXPECT_TRUE(StartsWithNoCase("Jos\xE9-2", "JOS\xC3\x89"));  // 1 byte against 2
  EXPECT_TRUE(StartsWithNoCase("abc", ""));
  EXPECT_FALSE(StartsWithNoCase("ab", "abc"));
  // The lone C3 reads as U+00C3, whereas the text's second character folds to U+00C9.
  EXPECT_FALSE(StartsWithNoCase("J\xC3\xA9", "J\xC3"));  // half a character is another one
}

TEST(TextCase, UpperAndLower) {
  struct Case {
    std::string text, upper, lower;
  } const cases[] = {
      {"s\xC3\xB6re1", "S\xC3\x96RE1", "s\xC3\xB6re1"},                    // störe1
      {"D:\\Users\\J\xC3\xA9r\xC3\xB4me", "D:\\USERS\\J\xC3\x89R\xC3\x94ME",
       "d:\\users\\j\xC3\xA9r\xC3\xB4me"},
      {"\xCE\xA9\xCF\x89", "\xCE\xA9\xCE\xA9", "\xCF\x89\xCF\x89"},       // Ωω
      {"Jos\xE9", "JOS\xC9", "jos\xE9"},                                   // stays 1252
      {"\x9A\x8A", "\x8A\x8A", "\x9A\x9A"},                                // 1252 š Š
      {"\xDF", "\xDF", "\xDF"},                                            // ß has no simple upper
      {"\xE9\xA9", "\xE9\xA9", "\xE9\xA9"},  // É would make C9 A9, a UTF-8 character
      {"\xC3\xFF", "\xC3\xFF", "\xE3\xFF"},  // Ÿ would make C3 9F; ã alone is fine
      {"\xC3\x28", "\xC3\x28", "\xE3\x28"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperCase(c.text), c.upper) << c.text;
    EXPECT_EQ(LowerCase(c.text), c.lower) << c.text;
    std::string in_place = c.text;
    UpperCaseInPlace(&in_place);
    EXPECT_EQ(in_place, c.upper);
    // The input is now the upper-cased copy, so only the character count is checked, not the LOWER
    // column.
    LowerCaseInPlace(&in_place);
    EXPECT_EQ(CharCount(in_place), CharCount(c.text)) << c.text;
  }
}

TEST(TextWildcards, CharactersNotBytes) {
  // In "*?x", the "?" first takes the first character and "x" fails on the second; the star then
  // absorbs one whole character, two bytes, and the retry succeeds. "a*b*c" against "aXbY" runs
  // out of name with "c" still unmatched.
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } const cases[] = {
      {"Zo?", "Zo\xC3\xAB", true},
      {"ZO?", "zo\xC3\xAB", true},
      {"Zo??", "Zo\xC3\xAB", false},
      {"?", "\xF0\x9F\x98\x80", true},
      {"?", "\xE9", true},
      {"*\xC3\x8B", "zo\xC3\xAB", true},
      {"*?x", "\xC3\xAB\xC3\xAB" "x", true},
      {"j*me", "J\xC3\xA9r\xC3\xB4me", true},
      {"j*mex", "J\xC3\xA9r\xC3\xB4me", false},
      {"*", "", true},
      {"?", "", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesWildcards(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

TEST(TextUtf16, RoundTripsAndConverts1252) {
  const std::string text = "S\xC3\xB6re \xCE\xA9 \xF0\x9F\x98\x80";
  std::vector<WCHAR> units = ToUtf16(text);
  EXPECT_EQ(units, (std::vector<WCHAR>{'S', 0xF6, 'r', 'e', ' ', 0x3A9, ' ', 0xD83D, 0xDE00}));
  // The bytes come back unchanged because this text is all UTF-8; 1252 bytes, as in the next
  // check, would return as UTF-8 sequences.
  EXPECT_EQ(FromUtf16(units.data(), units.size()), text);
  EXPECT_EQ(ToUtf16("\x80\xE9"), (std::vector<WCHAR>{0x20AC, 0xE9}));
  // 0xD800 is followed by a letter rather than a low surrogate, and 0xDC00 has no high one before
  // it, so each becomes its own "?".
  const WCHAR lone[] = {'a', 0xD800, 'b', 0xDC00};
  EXPECT_EQ(FromUtf16(lone, 4), "a?b?");
  EXPECT_EQ(ToUtf16("plain"), (std::vector<WCHAR>{'p', 'l', 'a', 'i', 'n'}));
}

}  // namespace
}  // namespace zarvel::host
