#include "classlib/exact_decimal.h"

#include <bit>
#include <cstring>

namespace {

typedef unsigned __int128 u128;

// Writes the decimal digits of V right-aligned ending before OUT->intDigits +
// kMaxInteger and sets intStart.
void PutInteger(u128 v, RoundedDigits* out) {
  int pos = RoundedDigits::kMaxInteger;
  while (v > UINT64_MAX) {
    out->intDigits[--pos] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  uint64_t small = static_cast<uint64_t>(v);
  do {
    out->intDigits[--pos] = static_cast<char>('0' + static_cast<int>(small % 10));
    small /= 10;
  } while (small != 0);
  out->intStart = pos;
}

// A non-negative big number of up to kWords 32-bit words, least significant first.
struct BigNumber {
  static constexpr int kWords = 36;  // 1152 bits: M (53 bits) shifted by up to 1074
  uint32_t word[kWords];
  int used;  // words in use (the rest are zero or unused)

  void SetShifted(uint64_t m, int shift) {
    std::memset(word, 0, sizeof word);
    int w = shift / 32;
    int b = shift % 32;
    u128 v = static_cast<u128>(m) << b;
    for (int i = 0; i < 3 && w + i < kWords; ++i) word[w + i] = static_cast<uint32_t>(v >> (32 * i));
    used = kWords;
    while (used > 0 && word[used - 1] == 0) --used;
  }
  // Divides by DIVISOR and returns the remainder.
  uint32_t DivideSmall(uint32_t divisor) {
    uint64_t rest = 0;
    for (int i = used - 1; i >= 0; --i) {
      uint64_t cur = (rest << 32) | word[i];
      word[i] = static_cast<uint32_t>(cur / divisor);
      rest = cur % divisor;
    }
    while (used > 0 && word[used - 1] == 0) --used;
    return static_cast<uint32_t>(rest);
  }
  // Multiplies by 10 and returns the part at and above bit FRACBITS (which is
  // then cleared): the next decimal digit of a fraction over 2^FRACBITS.
  int NextFractionDigit(int fracBits) {
    uint64_t carry = 0;
    int top = fracBits / 32 + 1;
    for (int i = 0; i < top && i < kWords; ++i) {
      uint64_t cur = static_cast<uint64_t>(word[i]) * 10 + carry;
      word[i] = static_cast<uint32_t>(cur);
      carry = cur >> 32;
    }
    int w = fracBits / 32;
    int b = fracBits % 32;
    // The digit is what lies at bit FRACBITS and above: the rest of word w and
    // word w + 1 (which holds at most the carry, the value being below 10 × 2^F).
    uint64_t above = (static_cast<uint64_t>(word[w]) >> b);
    if (w + 1 < kWords) above |= static_cast<uint64_t>(word[w + 1]) << (32 - b);
    word[w] &= (b == 0) ? 0u : ((1u << b) - 1u);
    if (w + 1 < kWords) word[w + 1] = 0;
    return static_cast<int>(above);
  }
};

// Adds one unit in the last place of the first COUNT fraction digits, carrying
// into the integer digits.
void RoundUp(RoundedDigits* out, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (out->fracDigits[i] != '9') {
      ++out->fracDigits[i];
      return;
    }
    out->fracDigits[i] = '0';
  }
  for (int i = RoundedDigits::kMaxInteger - 1; i >= out->intStart; --i) {
    if (out->intDigits[i] != '9') {
      ++out->intDigits[i];
      return;
    }
    out->intDigits[i] = '0';
  }
  out->intDigits[--out->intStart] = '1';
}

}  // namespace

void RoundDecimal(double x, int places, RoundedDigits* out) {
  if (places < 0) places = 0;
  out->intDigits[RoundedDigits::kMaxInteger] = '\0';
  const uint64_t bits = std::bit_cast<uint64_t>(x) & ~(uint64_t{1} << 63);
  const int biased = static_cast<int>(bits >> 52);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int e;
  if (biased == 0) {
    e = -1074;
  } else {
    m |= uint64_t{1} << 52;
    e = biased - 1075;
  }
  // Digits asked for, and whether one more (the rounding digit) exists.
  const int wanted = places < RoundedDigits::kMaxFraction ? places : RoundedDigits::kMaxFraction;
  const bool roundDigitDue = places < RoundedDigits::kMaxFraction;
  out->fracCount = wanted;
  int roundDigit = 0;

  if (m == 0 || e >= 0) {
    // A whole number.
    out->whole = true;
    if (e <= 74) {
      PutInteger(static_cast<u128>(m) << (m == 0 ? 0 : e), out);
    } else {
      BigNumber n;
      n.SetShifted(m, e);
      int pos = RoundedDigits::kMaxInteger;
      while (n.used > 0) {
        uint32_t chunk = n.DivideSmall(1000000000u);
        for (int k = 0; k < 9; ++k) {
          out->intDigits[--pos] = static_cast<char>('0' + chunk % 10);
          chunk /= 10;
        }
      }
      while (pos < RoundedDigits::kMaxInteger - 1 && out->intDigits[pos] == '0') ++pos;
      out->intStart = pos;
    }
    std::memset(out->fracDigits, '0', static_cast<size_t>(wanted));
    return;
  }

  const int s = -e;  // fraction bits
  if (s <= 124) {
    const u128 mask = (static_cast<u128>(1) << s) - 1;
    u128 f = static_cast<u128>(m) & mask;
    PutInteger(static_cast<u128>(m) >> s, out);
    out->whole = f == 0;
    for (int i = 0; i < wanted; ++i) {
      f *= 10;
      out->fracDigits[i] = static_cast<char>('0' + static_cast<int>(f >> s));
      f &= mask;
    }
    if (roundDigitDue) roundDigit = static_cast<int>((f * 10) >> s);
  } else {
    // Below 2^-71: no integer part; the fraction M / 2^s needs a big number.
    out->intDigits[RoundedDigits::kMaxInteger - 1] = '0';
    out->intStart = RoundedDigits::kMaxInteger - 1;
    out->whole = false;
    BigNumber f;
    f.SetShifted(m, 0);
    for (int i = 0; i < wanted; ++i) out->fracDigits[i] = static_cast<char>('0' + f.NextFractionDigit(s));
    if (roundDigitDue) roundDigit = f.NextFractionDigit(s);
  }
  if (roundDigit >= 5) RoundUp(out, wanted);
}
