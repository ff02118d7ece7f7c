// The exact decimal digits of a double, rounded half away from zero.
//
// A double is M × 2^E exactly; its decimal expansion terminates (at most 1074
// fraction digits). RoundDecimal produces the digits of that exact value
// rounded half away from zero at a given number of fraction places, so 0.125 at
// two places gives 0.13 and 2.675 (stored as 2.67499999...) gives 2.67. It works
// on the stack alone: 128-bit arithmetic for ordinary magnitudes, a small
// fixed-size big number for the rest.
#pragma once

#include <cstdint>

struct RoundedDigits {
  // Beyond this many fraction places every digit of a double is 0.
  static constexpr int kMaxFraction = 1076;
  static constexpr int kMaxInteger = 324;  // 309 digits, written in groups of nine

  // The integer digits, most significant first: intDigits[intStart ..
  // kMaxInteger - 1]; at least one digit ("0").
  char intDigits[kMaxInteger + 1];
  int intStart;
  // The first fracCount fraction digits (min(places, kMaxFraction)); the digits
  // after them, up to the number of places asked for, are all "0".
  char fracDigits[kMaxFraction];
  int fracCount;
  // True when the value has no fractional part (before rounding).
  bool whole;

  int IntCount() const { return kMaxInteger - intStart; }
  const char* IntBegin() const { return intDigits + intStart; }
};

// Fills OUT with the digits of X (finite, not negative) rounded half away from
// zero at PLACES fraction digits (PLACES < 0 counts as 0).
void RoundDecimal(double x, int places, RoundedDigits* out);
