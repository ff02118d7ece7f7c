/*
 * Turns integers, reals and booleans into text and back under a set of display attributes. Number
 * formatting gathers the pieces in a NumberParts record and hands it to EmitNumber, which
 * measures, checks the room and writes; fixed texts go through EmitText. A null output buffer asks
 * for the room needed. Parsing reports how many characters it read; reals run through a state
 * machine that fills a decimal digit buffer, which becomes a double only at the end.
 */
#include "classlib/text_routines.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "classlib/classlib_codes.h"
#include "classlib/display_attr.h"
#include "classlib/exact_decimal.h"
#include "platform/text/text.h"

namespace zarvel::text {

namespace {

// Pairs of SI prefix letters for the exponents +-3, +-6, ... +-24; the micro
// sign is the Latin-1 character 181.
constexpr char kPrefixLetters[] = "kmM\xB5GnTpPfEaZzYy";
constexpr int kPrefixPairs = 8;

// Stops at kTextSize - 1 characters, so a field without a NUL is not read past its array.
size_t FieldLength(const char (&field)[DBDisplayAttr::kTextSize]) {
  return strnlen(field, DBDisplayAttr::kTextSize - 1);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A zero decimal character would end the text; "." stands in for it.
char EffectiveDecimal(const DBDisplayAttr& attrs) {
  return attrs.decimalChar != 0 ? attrs.decimalChar : '.';
}

// The sign texts of a number by signMode: what goes ahead of the digits and
// what closes them (the parenthesis of mode 3).
struct SignTexts {
  const char* open = "";
  size_t openLength = 0;
  bool close = false;
};

// Mode 1 marks negatives with a minus, mode 2 also gives zero and positives a plus, and mode 3
// puts negatives in parentheses. Any other mode shows the bare magnitude.
SignTexts SignFor(bool negative, int16_t signMode) {
  SignTexts s;
  switch (signMode) {
    case 1:
      if (negative) s = {"-", 1, false};
      break;
    case 2:
      s = {negative ? "-" : "+", 1, false};
      break;
    case 3:
      if (negative) s = {"(", 1, true};
      break;
    default:
      break;
  }
  return s;
}

// A writer that appends to OUT; the caller has checked the room beforehand.
struct Writer {
  char* p;
  void Put(char c) { *p++ = c; }
  void Put(const char* s, size_t n) {
    if (n == 0) return;  // S may be null then
    std::memcpy(p, s, n);
    p += n;
  }
  void Fill(char c, size_t n) {
    std::memset(p, c, n);
    p += n;
  }
  // DIGITS grouped by SEP in threes from the right (SEP 0: no grouping).
  void PutGrouped(const char* digits, size_t n, char sep) {
    if (sep == 0) {
      Put(digits, n);
      return;
    }
    for (size_t i = 0; i < n; ++i) {
      *p++ = digits[i];
      // LEFT is the number of digits still to come. 1234567 gets separators with 6 and 3 digits
      // left: 1,234,567.
      size_t left = n - 1 - i;
      if (sep != 0 && left != 0 && left % 3 == 0) *p++ = sep;
    }
  }
};

// Must agree with PutGrouped, since the room check relies on it: 7 digits take (7 - 1) / 3 = 2
// separators. DIGITS must be at least 1, or the unsigned subtraction wraps.
size_t GroupedLength(size_t digits, char sep) { return digits + (sep != 0 ? (digits - 1) / 3 : 0); }

// Zeros needed to reach minDigits, when kZeroPad is set. They are written ahead of the grouped
// digits and get no separators: 1234 padded to 7 digits with a comma separator gives 0001,234.
size_t PaddingFor(size_t digits, const DBDisplayAttr& attrs) {
  if ((attrs.numberFlags & DBDisplayAttr::kZeroPad) == 0 || attrs.minDigits <= 0) return 0;
  size_t min = static_cast<size_t>(attrs.minDigits);
  return digits < min ? min - digits : 0;
}

// The decimal exponent of A > 0: 1 <= A / 10^e < 10.
int DecimalExponent(double a) {
  // Rounding in log10 can leave the guess one off near a power of ten, so it is checked against
  // the powers themselves. The bounds keep those powers finite and above zero.
  int e = static_cast<int>(std::floor(std::log10(a)));
  if (e < 308 && a >= PowerOfTen(e + 1)) ++e;
  if (e > -323 && a < PowerOfTen(e)) --e;
  return e;
}

// The pieces of a number's text, in order: numberPrefix, sign, padding zeros,
// the grouped integer digits, the decimal character and fraction digits, the
// exponent part, the closing parenthesis, numberSuffix.
struct NumberParts {
  bool negative = false;
  const char* digits = nullptr;  // integer digits (or the text of a non-number)
  size_t digitCount = 0;
  bool grouped = true;
  size_t padding = 0;
  size_t fractionDue = 0;   // fraction digits counted for the room check
  size_t fractionKept = 0;  // fraction digits written (trailing zeros removed)
  const char* fraction = nullptr;
  size_t fractionStored = 0;  // digits available in FRACTION; the rest are "0"
  char decimal = '.';
  const char* exponent = nullptr;
  size_t exponentLength = 0;
};

// Writes the number of PARTS into OUT. The room check, and the length returned
// for a null OUT, count FRACTIONDUE fraction digits; the value returned after
// writing is the length written + 1.
int32_t EmitNumber(const NumberParts& n, const DBDisplayAttr& attrs, char* out, uint32_t outLen) {
  const SignTexts sign = SignFor(n.negative, attrs.signMode);
  const size_t prefix = FieldLength(attrs.numberPrefix);
  const size_t suffix = FieldLength(attrs.numberSuffix);
  const char sep = n.grouped ? attrs.thousandsSep : 0;
  // Because this counts the fraction before trailing zeros go, 1.5 with three decimals measures as
  // 1.500 and needs 6 characters of room, although only 1.5 is written and 4 is returned.
  const size_t measured = prefix + sign.openLength + n.padding + GroupedLength(n.digitCount, sep) +
                          (n.fractionDue > 0 ? 1 + n.fractionDue : 0) + n.exponentLength +
                          (sign.close ? 1 : 0) + suffix;
  if (out == nullptr) return static_cast<int32_t>(measured + 1);
  if (measured + 1 > outLen) return kErrTextRoom;
  Writer w{out};
  w.Put(attrs.numberPrefix, prefix);
  w.Put(sign.open, sign.openLength);
  w.Fill('0', n.padding);
  w.PutGrouped(n.digits, n.digitCount, sep);
  if (n.fractionKept > 0) {
    w.Put(n.decimal);
    const size_t stored = n.fractionKept < n.fractionStored ? n.fractionKept : n.fractionStored;
    w.Put(n.fraction, stored);
    w.Fill('0', n.fractionKept - stored);
  }
  w.Put(n.exponent, n.exponentLength);
  if (sign.close) w.Put(')');
  w.Put(attrs.numberSuffix, suffix);
  *w.p = '\0';
  return static_cast<int32_t>(w.p - out + 1);
}

}  // namespace

// Powers of ten up to 10^22 are exact doubles, so the positive table adds no rounding error of its
// own; the negative entries are only the nearest doubles. DecimalNumber::Value therefore divides
// by a positive power instead of multiplying by a negative one.
double PowerOfTen(int e) {
  static constexpr double kPositive[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  static constexpr double kNegative[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                         1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                         1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};
  if (e >= 0 && e <= 22) return kPositive[e];
  if (e < 0 && e >= -22) return kNegative[-e];
  return std::pow(10.0, e);
}

namespace {

// A / 10^E. Below 10^-300 the power is subnormal, and 10^-324 is 0 (the two
// smallest subnormals would divide to infinity), so A is scaled up first.
double Mantissa(double a, int e) {
  constexpr int kScale = 100;
  if (e >= -300) return a / PowerOfTen(e);
  // For e = -324 this divides A * 10^100 by 10^-224, both of them normal doubles.
  return (a * PowerOfTen(kScale)) / PowerOfTen(e + kScale);
}

}  // namespace

int32_t EmitText(const char* text, size_t length, char* out, uint32_t outLen) {
  if (out == nullptr) return static_cast<int32_t>(length + 1);
  if (length + 1 > outLen) return kErrTextRoom;
  std::memcpy(out, text, length);
  out[length] = '\0';
  return static_cast<int32_t>(length + 1);
}

int32_t FormatInteger(int64_t number, const DBDisplayAttr& attrs, char* out, uint32_t outLen) {
  // The zero text comes before the value texts, so entry 0 of that list is used only when zeroText
  // is empty.
  if (number == 0 && attrs.zeroText[0] != '\0')
    return EmitText(attrs.zeroText, FieldLength(attrs.zeroText), out, outLen);
  // The list names the numbers from 0 up: a count of 3 covers 0, 1 and 2. These texts go out
  // without sign, prefix, suffix or padding, and a null list or entry gives an empty text.
  if (attrs.valueTextCount != 0 && number >= 0 &&
      static_cast<uint64_t>(number) < attrs.valueTextCount) {
    const char* entry = attrs.valueTexts != nullptr ? attrs.valueTexts[number] : nullptr;
    if (entry == nullptr) entry = "";
    return EmitText(entry, std::strlen(entry), out, outLen);
  }
  const bool negative = number < 0;
  // Negating as unsigned also handles the lowest int64_t, whose magnitude 2^63 does not fit the
  // signed type.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  char digits[20];
  size_t start = sizeof digits;
  // Remainders come lowest digit first, so the buffer fills from its end. The body runs once even
  // for 0, which gives GroupedLength the one digit it needs.
  do {
    digits[--start] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  NumberParts parts;
  parts.negative = negative;
  parts.digits = digits + start;
  parts.digitCount = sizeof digits - start;
  parts.padding = PaddingFor(parts.digitCount, attrs);
  return EmitNumber(parts, attrs, out, outLen);
}

// Skips spaces, takes one optional sign, then reads digits and thousands separators up to the
// first other character. Separator positions are not checked: 1,2,3 reads as 123. Without a sign
// or digit at the start it returns false with value 0 and nothing consumed.
bool ParseInteger(const TextReader& text, const DBDisplayAttr& attrs, uint64_t* value,
                  uint32_t* consumed) {
  // The terminator ends every run below, so only the bound needs checking.
  const char* p = text.Data();
  const size_t limit = text.Limit();
  size_t i = 0;
  while (i < limit && p[i] == ' ') ++i;
  bool negative = false;
  const char c = i < limit ? p[i] : '\0';
  if (c == '+') {
    ++i;
  } else if (c == '-') {
    negative = true;
    ++i;
  } else if (!IsDigit(c)) {
    *value = 0;
    if (consumed) *consumed = 0;
    return false;
  }
  uint64_t number = 0;
  const char sep = attrs.thousandsSep;
  for (; i < limit; ++i) {
    // Characters below '0' wrap to large unsigned values, so the single comparison with 10 tests
    // both ends of the range.
    const unsigned digit = static_cast<unsigned char>(p[i]) - unsigned{'0'};
    if (digit < 10) {
      // Unsigned arithmetic wraps modulo 2^64 for longer numbers. The negation at the end works
      // the same way, so -1 becomes all one bits.
      number = number * 10 + digit;
    } else if (sep == 0 || p[i] != sep) {
      break;
    }
  }
  *value = negative ? 0 - number : number;
  if (consumed) *consumed = static_cast<uint32_t>(i);
  return true;
}

// Zero text, NaN and infinity are settled first, since the later steps need a finite value. The
// rest chooses an exponent, rounds the scaled mantissa, builds the exponent text and passes the
// pieces to EmitNumber.
int32_t FormatReal(double v, const DBDisplayAttr& attrs, char* out, uint32_t outLen) {
  if (v == 0 && attrs.zeroText[0] != '\0')
    return EmitText(attrs.zeroText, FieldLength(attrs.zeroText), out, outLen);
  if (std::isnan(v)) return EmitText("NaN", 3, out, outLen);
  const double a = std::fabs(v);
  if (std::isinf(a)) {
    NumberParts parts;
    parts.negative = v < 0;
    parts.digits = "Inf";
    parts.digitCount = 3;
    parts.grouped = false;
    return EmitNumber(parts, attrs, out, outLen);
  }

  // Exponent choice.
  int e = 0;
  bool useExponent = false;
  // Zero has no logarithm; it keeps e = 0 and so gets no exponent part.
  if (a != 0) e = DecimalExponent(a);
  switch (attrs.realNotation) {
    case 1:
      // An exponent appears only when the magnitude outgrows minDigits. With minDigits 4, 12345
      // has e = 4 and 4 < 5 holds, while 1234 has e = 3 and stays plain.
      useExponent = attrs.minDigits < std::abs(e) + 1;
      break;
    case 2:
    case 3:
    case 4:
      useExponent = true;
      break;
    default:
      break;
  }
  // Division truncates toward zero, leaving a multiple of three: 123456 has e = 5, which becomes
  // 3, and the mantissa is 123.456. Exponents from -2 to 2 become 0, and the next line then drops
  // the exponent part.
  if (useExponent) e = e / 3 * 3;
  if (e == 0) useExponent = false;
  const double m = useExponent ? Mantissa(a, e) : a;

  const int places = attrs.decimals > 0 ? attrs.decimals : 0;
  RoundedDigits digits;
  RoundDecimal(m, places, &digits);
  const bool fixed = (attrs.numberFlags & DBDisplayAttr::kFixedDecimals) != 0;
  // With kFixedDecimals the full number of places is measured and written. Otherwise a result
  // flagged whole has no fraction in either count.
  const size_t fractionDue = (fixed || !digits.whole) ? static_cast<size_t>(places) : 0;
  // Trailing zeros go unless the number of decimals is fixed; only the stored
  // digits can be non-zero.
  size_t significant = fractionDue < static_cast<size_t>(digits.fracCount)
                           ? fractionDue
                           : static_cast<size_t>(digits.fracCount);
  while (significant > 0 && digits.fracDigits[significant - 1] == '0') --significant;
  const size_t fractionKept = fixed ? fractionDue : significant;

  // Exponent part.
  char exponent[112];
  size_t exponentLength = 0;
  if (useExponent) {
    const int pairs = std::abs(e) / 3;
    if (attrs.realNotation == 3 && pairs < 9) {
      // Letters are stored in pairs, positive power first. e = 6 gives pair 2 and index 2, the M;
      // e = -6 gives index 3, the micro sign. Exponents beyond the eighth pair fall through to the
      // written form.
      exponent[exponentLength++] = kPrefixLetters[2 * (pairs - 1) + (e < 0 ? 1 : 0)];
    } else if (attrs.realNotation == 4 && e > 0) {
      // One apostrophe stands for three powers of ten, so 5000000 shows as 5 and two apostrophes.
      // The largest double has e = 306 here, 102 apostrophes, which fits the buffer. Negative
      // exponents use the written form below.
      for (int k = 0; k < pairs; ++k) exponent[exponentLength++] = '\'';
    } else {
      exponent[exponentLength++] = attrs.exponentChar != 0 ? attrs.exponentChar : 'E';
      if (attrs.exponentSignMode == 2) exponent[exponentLength++] = e < 0 ? '-' : '+';
      else if (attrs.exponentSignMode == 1 && e < 0) exponent[exponentLength++] = '-';
      char d[4];
      int n = 0;
      // The digits come out lowest first and are reversed by the next loop. E is not zero here and
      // has at most three digits.
      for (int x = std::abs(e); x != 0; x /= 10) d[n++] = static_cast<char>('0' + x % 10);
      while (n > 0) exponent[exponentLength++] = d[--n];
    }
  }

  NumberParts parts;
  // A negative value that rounds to zero shows no sign: "-0" would not read
  // back as the value it shows.
  const bool roundsToZero =
      digits.IntCount() == 1 && digits.IntBegin()[0] == '0' && significant == 0;
  parts.negative = v < 0 && !roundsToZero;
  parts.digits = digits.IntBegin();
  parts.digitCount = static_cast<size_t>(digits.IntCount());
  parts.padding = PaddingFor(parts.digitCount, attrs);
  parts.fractionDue = fractionDue;
  parts.fractionKept = fractionKept;
  parts.fraction = digits.fracDigits;
  parts.fractionStored = static_cast<size_t>(digits.fracCount);
  parts.decimal = EffectiveDecimal(attrs);
  parts.exponent = exponent;
  parts.exponentLength = exponentLength;
  return EmitNumber(parts, attrs, out, outLen);
}

namespace {

// The order of the states carries meaning: NextState compares them with < and <=, so moving one
// changes which characters are accepted.
enum RealState { kStart, kSign, kInteger, kDecimal, kFraction, kExpChar, kExpSign, kExpDigits,
                 kApostrophes, kPrefix, kEnd };

// The digits of a real as read: significant digits and a decimal exponent.
struct DecimalNumber {
  static constexpr int kMaxDigits = 780;  // enough to round any double correctly
  char digits[kMaxDigits];
  int count = 0;
  int64_t exponent = 0;  // value = 0.digits... scaled: digits × 10^exponent

  void AddInteger(char c) {
    // Leading zeros are not stored, which keeps the whole buffer for significant digits.
    if (count == 0 && c == '0') return;
    // An integer digit that no longer fits still makes the number ten times larger, so it raises
    // the exponent.
    if (count < kMaxDigits) digits[count++] = c;
    else ++exponent;
  }
  void AddFraction(char c) {
    // Zeros before the first significant digit only shift the exponent: 0.05 ends as the digit 5
    // with exponent -2.
    if (count == 0 && c == '0') {
      --exponent;
      return;
    }
    // Fraction digits beyond the buffer are dropped without touching the exponent, as they do not
    // change the scale of the stored ones.
    if (count < kMaxDigits) {
      digits[count++] = c;
      --exponent;
    }
  }
  double Value() const {
    if (count == 0) return 0;
    // Fifteen digits stay below 2^53 and so convert exactly. For 12.5 the digits are 125 and the
    // exponent is -1, giving 125 / 10.
    if (count <= 15 && exponent >= -22 && exponent <= 22) {
      // Both factors are exact doubles: one correctly rounded operation.
      uint64_t d = 0;
      for (int i = 0; i < count; ++i) d = d * 10 + static_cast<uint64_t>(digits[i] - '0');
      double x = static_cast<double>(d);
      return exponent >= 0 ? x * PowerOfTen(static_cast<int>(exponent))
                           : x / PowerOfTen(static_cast<int>(-exponent));
    }
    // EXPONENT + COUNT places the leading digit. Values far outside the range of double are
    // settled here, which also keeps the exponent text below short enough for the 16 spare
    // characters.
    if (exponent + count > 400) return std::numeric_limits<double>::infinity();
    if (exponent + count < -400) return 0;
    char text[kMaxDigits + 16];
    std::memcpy(text, digits, static_cast<size_t>(count));
    char* end = text + count;
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, exponent).ptr;
    double x = 0;
    auto result = std::from_chars(text, end, x);
    if (result.ec == std::errc::result_out_of_range)
      return exponent > 0 ? std::numeric_limits<double>::infinity() : 0;
    return x;
  }
};

// Even positions are positive powers and odd ones negative: G at index 4 gives 9, n at index 5
// gives -9. Case matters, as m is -3 and M is 6. POWER is left alone when nothing matches.
bool IsPrefixLetter(char c, int* power) {
  for (int k = 0; k < 2 * kPrefixPairs; ++k) {
    if (kPrefixLetters[k] == c) {
      *power = (k % 2 == 0 ? 3 : -3) * (k / 2 + 1);
      return true;
    }
  }
  return false;
}

// Returns the state that C leads to, or kEnd when it cannot continue the number. The order of the
// tests settles clashes: an apostrophe set as thousandsSep is taken as a separator, and an E set
// as exponentChar is not read as a prefix letter.
RealState NextState(RealState state, char c, const DBDisplayAttr& attrs, char decimal,
                    int* prefixPower) {
  if (c == '\0') return kEnd;
  if (c == '+' || c == '-') {
    if (state == kStart) return kSign;
    // After mantissa digits a sign begins the exponent even without an exponent character: 5-3
    // reads as 5 times 10^-3.
    if (state >= kSign && state <= kExpChar) return kExpSign;
    return kEnd;
  }
  // Separators are accepted only after an integer digit; one in the fraction or exponent ends the
  // number.
  if (c == attrs.thousandsSep) return state == kInteger ? kInteger : kEnd;
  if (c == decimal) return state <= kDecimal ? kDecimal : kEnd;
  if (IsDigit(c)) {
    if (state < kDecimal) return kInteger;
    if (state < kExpChar) return kFraction;
    if (state < kApostrophes) return kExpDigits;
    return kEnd;
  }
  const char exponentChar = attrs.exponentChar;
  if (exponentChar != 0 && c == exponentChar) return state < kExpChar ? kExpChar : kEnd;
  if (c == '\'') return (state < kExpChar || state == kApostrophes) ? kApostrophes : kEnd;
  if (IsPrefixLetter(c, prefixPower)) return state < kExpChar ? kPrefix : kEnd;
  return kEnd;
}

}  // namespace

// Feeds the text to NextState character by character and acts on each state entered. Text without
// a number gives 0.
double ParseReal(const TextReader& text, const DBDisplayAttr& attrs, uint32_t* consumed) {
  size_t i = 0;
  while (text.At(i) == ' ') ++i;
  const char decimal = EffectiveDecimal(attrs);
  RealState state = kStart;
  DecimalNumber number;
  bool negative = false;
  bool exponentNegative = false;
  bool haveExponent = false;
  int64_t exponent = 0;
  int64_t multiplierPower = 0;
  for (;; ++i) {
    const char c = text.At(i);
    int prefixPower = 0;
    const RealState next = NextState(state, c, attrs, decimal, &prefixPower);
    if (next == kEnd) {
      // The character that ended the number counts as read (when it is part of
      // the text at all).
      if (text.Readable(i)) ++i;
      break;
    }
    switch (next) {
      case kSign:
        negative = c == '-';
        break;
      case kInteger:
        // A thousands separator also leads to kInteger but adds no digit.
        if (IsDigit(c)) number.AddInteger(c);
        break;
      case kFraction:
        number.AddFraction(c);
        break;
      case kExpSign:
        exponentNegative = c == '-';
        break;
      case kExpDigits:
        haveExponent = true;
        // Stops the exponent from growing past 999999, so a long run of digits cannot overflow it.
        // The surplus digits still count as read.
        if (exponent < 100000) exponent = exponent * 10 + (c - '0');
        break;
      case kApostrophes:
        multiplierPower += 3;
        break;
      case kPrefix:
        multiplierPower = prefixPower;
        break;
      default:
        break;
    }
    state = next;
  }
  if (haveExponent) multiplierPower = exponentNegative ? -exponent : exponent;
  // The state order lets a number carry an exponent, apostrophes or a prefix letter, but not two
  // of them, so a single power is added. 1.5k holds the digits 15 with exponent -1; adding 3 gives
  // 15 * 10^2 = 1500.
  number.exponent += multiplierPower;
  double value = number.Value();
  if (consumed) *consumed = static_cast<uint32_t>(i);
  return negative ? -value : value;
}

int32_t FormatBool(int32_t value, const DBDisplayAttr& attrs, char* out, uint32_t outLen) {
  const bool truth = value != 0;
  const char* text = "";
  size_t length = 0;
  switch (attrs.boolStyle) {
    case 0:
      text = truth ? "1" : "0";
      length = 1;
      break;
    case 1:
      text = truth ? "True" : "False";
      length = truth ? 4 : 5;
      break;
    case 2:
      text = truth ? "Yes" : "No";
      length = truth ? 3 : 2;
      break;
    case 3:
      text = truth ? attrs.trueText : attrs.falseText;
      length = strnlen(text, DBDisplayAttr::kTextSize - 1);
      break;
    default:
      break;
  }
  // Measuring an empty text returns 0 here, not the 1 that EmitText would give for the NUL alone.
  if (out == nullptr && length == 0) return 0;
  return EmitText(text, length, out, outLen);
}

int32_t ParseBool(const TextReader& text, const DBDisplayAttr& attrs, uint32_t* consumed) {
  const char first = text.At(0);
  if (first == '\0') {
    if (consumed) *consumed = 0;
    return 0;
  }
  // The first digit alone decides: 10 reads as true with one character consumed.
  if (IsDigit(first)) {
    if (consumed) *consumed = 1;
    return first == '0' ? 0 : 1;
  }
  struct Word {
    const char* text;
    size_t length;
    int32_t value;
  };
  // Tried in this order, so the fixed words come before the texts set in the attributes.
  const Word words[] = {
      {"True", 4, 1},
      {"False", 5, 0},
      {"Yes", 3, 1},
      {"No", 2, 0},
      {attrs.trueText, strnlen(attrs.trueText, DBDisplayAttr::kTextSize - 1), 1},
      {attrs.falseText, strnlen(attrs.falseText, DBDisplayAttr::kTextSize - 1), 0},
  };
  for (const Word& word : words) {
    // Takes no more characters than the word has, so a longer text matches by its beginning: "yes
    // please" matches Yes and consumes 3.
    std::string head;
    for (size_t k = 0; k < word.length && text.At(k) != '\0'; ++k) head.push_back(text.At(k));
    if (host::EqualNoCase(head, std::string_view(word.text, word.length))) {
      if (consumed) *consumed = static_cast<uint32_t>(word.length);
      return word.value;
    }
  }
  // Text that matches none of the words counts as true, with one character read.
  if (consumed) *consumed = 1;
  return 1;
}

}  // namespace zarvel::text
