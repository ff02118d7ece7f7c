/*
 * Implements comparison, arithmetic and conversion for values that callers pass as untyped
 * pointers beside the DBDataType describing them. Each entry point reduces the kind to a family
 * and picks its algorithm from that; numbers then travel through one of two carriers, a 64-bit
 * pattern for integers and booleans or a double for reals and mixed arithmetic. No state is kept
 * between calls, and results go into the caller's buffers, whose room is taken from the kind's
 * ValueSize. ConvertFrom settles text and raw sources first, so its later branches can rely on the
 * source families that remain.
 */
#include "classlib/value_operations.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "classlib/calendar_text.h"
#include "classlib/classlib_codes.h"
#include "classlib/data_type.h"
#include "classlib/text_routines.h"
#include "platform/text/text.h"

namespace zarvel::value_ops {

namespace {

// Kinds of one family share an algorithm; differences of width and sign inside it are left to
// WidenBits, IsUnsigned and ValueSize. A kind that FamilyOf does not list falls into kNone, which
// Compare reports as equal and ConvertFrom refuses as a source.
enum class Family { kRaw, kText, kInteger, kReal, kBoolean, kCalendar, kNone };

Family FamilyOf(int kind) {
  switch (kind) {
    case kKindBinary: return Family::kRaw;
    case kKindString:
    case kKindVarString: return Family::kText;
    case kKindFloat:
    case kKindDouble: return Family::kReal;
    case kKindBool: return Family::kBoolean;
    case kKindDate:
    case kKindTime:
    case kKindDateTime: return Family::kCalendar;
    case kKindChar:
    case kKindInt:
    case kKindLong:
    case kKindByte:
    case kKindWord:
    case kKindDWord:
    case kKindLargeInt:
    case kKindULargeInt: return Family::kInteger;
    default: return Family::kNone;
  }
}

// Booleans are left out although WidenBits can read them, so CompareWithReal, RealOperation and
// MakeAbsolute turn them away.
bool IsNumeric(Family f) { return f == Family::kInteger || f == Family::kReal; }

bool IsUnsigned(int kind) {
  return kind == kKindByte || kind == kKindWord || kind == kKindDWord || kind == kKindULargeInt;
}

// Copying instead of dereferencing lets P be unaligned, as a field inside a packed record may be,
// and avoids aliasing trouble.
template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// An integer or boolean value widened to 64 bits: sign-extended for the signed
// kinds, zero-extended for the unsigned ones.
uint64_t WidenBits(int kind, const void* v) {
  // The default branch reads eight bytes, so callers must have established an integer or boolean
  // family first.
  switch (kind) {
    case kKindChar: return static_cast<uint64_t>(static_cast<int64_t>(Load<int8_t>(v)));
    case kKindInt: return static_cast<uint64_t>(static_cast<int64_t>(Load<int16_t>(v)));
    case kKindLong:
    case kKindBool: return static_cast<uint64_t>(static_cast<int64_t>(Load<int32_t>(v)));
    case kKindByte: return Load<uint8_t>(v);
    case kKindWord: return Load<uint16_t>(v);
    case kKindDWord: return Load<uint32_t>(v);
    default: return Load<uint64_t>(v);
  }
}

// A double holds integers exactly up to 2^53; beyond that, neighbours can merge: 9007199254740993
// becomes 9007199254740992. The unsigned branch keeps values from 2^63 up from turning negative.
double AsDouble(int kind, const void* v) {
  if (kind == kKindFloat) return Load<float>(v);
  if (kind == kKindDouble) return Load<double>(v);
  const uint64_t bits = WidenBits(kind, v);
  return IsUnsigned(kind) ? static_cast<double>(bits) : static_cast<double>(static_cast<int64_t>(bits));
}

// Keeps the low WIDTH bytes, which come first in memory on a little-endian machine; WIDTH must not
// exceed 8. Higher bits are dropped without an error: 300 stored in one byte leaves 44.
void StoreLow(void* dest, uint64_t bits, uint32_t width) { std::memcpy(dest, &bits, width); }

// A real rounded as conversions round (0.5 added, truncated toward zero), as
// the 64-bit pattern of the integer; out-of-range values saturate.
uint64_t RoundedBits(double x, bool toUnsigned) {
  // 2.5 becomes 3, while -2.5 becomes -2.
  x = std::trunc(x + 0.5);
  // NaN has to leave before the casts below, since converting it to an integer is undefined.
  if (std::isnan(x)) return 0;
  // Only values from 2^63 up need the unsigned cast. Smaller ones, negatives included, take the
  // signed path, so -3 yields its two's complement pattern.
  if (toUnsigned && x >= 9223372036854775808.0)
    return x >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(x);
  // The literal is not representable as a double and rounds to 2^63, so this catches exactly the
  // values too large for the signed cast.
  if (x >= 9223372036854775807.0) return static_cast<uint64_t>(INT64_MAX);
  if (x <= -9223372036854775808.0) return static_cast<uint64_t>(INT64_MIN);
  return static_cast<uint64_t>(static_cast<int64_t>(x));
}

template <class T>
int32_t Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The bytes of TEXT that PATTERN matches from TEXT's start, character by
// character ("?" is any one character; case-sensitive: the same bytes); npos
// when it does not.
size_t MatchedAtStart(std::string_view text, std::string_view pattern, bool caseSensitive) {
  // T and P advance separately because matching characters may differ in byte size, for instance
  // when "?" covers a multibyte character. The result therefore counts bytes of TEXT, not of
  // PATTERN; an empty pattern matches 0 bytes.
  size_t t = 0;
  for (size_t p = 0; p < pattern.size();) {
    if (t == text.size()) return std::string_view::npos;
    const host::TextChar x = host::CharAt(text, t);
    const host::TextChar y = host::CharAt(pattern, p);
    const bool same = pattern[p] == '?' ||
                      (caseSensitive ? text.substr(t, x.size) == pattern.substr(p, y.size)
                                     : host::UpperChar(x.code) == host::UpperChar(y.code));
    if (!same) return std::string_view::npos;
    t += x.size;
    p += y.size;
  }
  return t;
}

// Copies min(SIZE, WIDTH) bytes and zeroes the rest of WIDTH.
void CopyBytes(void* dest, uint32_t width, const void* source, uint32_t size) {
  const uint32_t n = size < width ? size : width;
  std::memcpy(dest, source, n);
  if (n < width) std::memset(static_cast<char*>(dest) + n, 0, width - n);
}

// With a SIZE, a slot filled to its last byte needs no terminator; with SIZE 0 the terminator is
// the only bound and must be present.
size_t TextLength(const void* text, uint32_t size) {
  const char* s = static_cast<const char*>(text);
  return size != 0 ? strnlen(s, size) : std::strlen(s);
}

}  // namespace

// Only a "*" at the very start or end of PATTERN is a wildcard; one in the middle is compared as
// an ordinary character. The leading one is removed before the trailing test, so a lone "*" counts
// as leading only and matches at the end of the text. For "*bc" on "abc", the try at 0 fails, and
// the try at 1 matches 2 bytes and ends at 3, the text's length.
bool MatchesPattern(const char* text, size_t length, const char* pattern, bool caseSensitive) {
  std::string_view p(pattern);
  const std::string_view t(text, length);
  const bool leading = !p.empty() && p.front() == '*';
  if (leading) p.remove_prefix(1);
  const bool trailing = !p.empty() && p.back() == '*';
  if (trailing) p.remove_suffix(1);
  if (!leading) {
    const size_t n = MatchedAtStart(t, p, caseSensitive);
    return n != std::string_view::npos && (trailing || n == t.size());
  }
  // Anchored at the end or nowhere: try from every character of the text.
  for (size_t at = 0;; at += host::CharAt(t, at).size) {
    // The empty remainder at the end is tried too, which lets an empty pattern match; the exit
    // test then stops the loop before it steps past the text. Stepping by whole characters avoids
    // starting inside a multibyte one.
    const size_t n = MatchedAtStart(t.substr(at), p, caseSensitive);
    if (n != std::string_view::npos && (trailing || at + n == t.size())) return true;
    if (at == t.size()) return false;
  }
}

int32_t Compare(const DBDataType& kind, const void* a, const void* b, int32_t optionA,
                int32_t optionB) {
  const int k = kind.KindIndex();
  const Family f = FamilyOf(k);
  if (f == Family::kNone) return 0;
  // Null sorts before a value and equals another null, except for kKindULargeInt, where a null on
  // either side gives 0.
  if (a == nullptr || b == nullptr) {
    if (k == kKindULargeInt) return 0;
    return a == b ? 0 : (a == nullptr ? -1 : 1);
  }
  const uint32_t size = kind.ValueSize();
  switch (f) {
    case Family::kReal:
      return Sign(AsDouble(k, a), AsDouble(k, b));
    case Family::kInteger:
    case Family::kBoolean: {
      const uint64_t x = WidenBits(k, a);
      const uint64_t y = WidenBits(k, b);
      // Patterns from 2^63 up would look negative in a signed comparison.
      if (IsUnsigned(k)) return Sign(x, y);
      return Sign(static_cast<int64_t>(x), static_cast<int64_t>(y));
    }
    case Family::kRaw: {
      // Bytes compare as unsigned, so 0x80 sorts after 0x7F; only the sign of memcmp's result is
      // meaningful, hence the reduction to -1, 0 or 1.
      const int r = std::memcmp(a, b, size);
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    case Family::kCalendar: {
      // Zeroed parts let one key formula serve all three kinds: the part a kind lacks contributes
      // the same to both keys.
      CalendarDateTime x{};
      CalendarDateTime y{};
      if (k == kKindDate) {
        x.date = Load<CalendarDate>(a);
        y.date = Load<CalendarDate>(b);
      } else if (k == kKindTime) {
        x.time = Load<CalendarTime>(a);
        y.time = Load<CalendarTime>(b);
      } else {
        x = Load<CalendarDateTime>(a);
        y = Load<CalendarDateTime>(b);
      }
      // Packs the fields from most to least significant so that one integer comparison orders
      // them. The factors 16, 64 and 86400 exceed the largest month, day and second of the day, so
      // no valid field spills into the next. Year is widened first to keep the product in 64 bits.
      // No other field affects the order.
      const int64_t keyX = ((int64_t{x.date.year} * 16 + x.date.month) * 64 + x.date.day) * 86400 +
                           (x.time.hour * 60 + x.time.minute) * 60 + x.time.second;
      const int64_t keyY = ((int64_t{y.date.year} * 16 + y.date.month) * 64 + y.date.day) * 86400 +
                           (y.time.hour * 60 + y.time.minute) * 60 + y.time.second;
      return Sign(keyX, keyY);
    }
    case Family::kText: {
      const char* s = static_cast<const char*>(a);
      const char* t = static_cast<const char*>(b);
      const bool caseSensitive = optionA != 0;
      // B is then a pattern, read up to its terminator rather than bounded by the kind's size. The
      // answer is only 0 for a match or 1, so it cannot be used for sorting.
      if (optionB != 0) return MatchesPattern(s, TextLength(s, size), t, caseSensitive) ? 0 : 1;
      const std::string_view x(s, TextLength(s, size)), y(t, TextLength(t, size));
      const int c = caseSensitive ? x.compare(y) : host::CompareNoCase(x, y);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    default:
      return 0;
  }
}

// The result is the sign of REAL minus the value: 5.0 against a stored 7 gives -1. Null, a
// non-numeric kind and a NaN difference all give 0, the same as equality.
int32_t CompareWithReal(const DBDataType& kind, double real, const void* value) {
  const int k = kind.KindIndex();
  if (value == nullptr || !IsNumeric(FamilyOf(k))) return 0;
  const double d = real - AsDouble(k, value);
  return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

void Clear(const DBDataType& kind, void* value) {
  if (value != nullptr) std::memset(value, 0, kind.ValueSize());
}

// REAL is the left operand: with REAL 10 and a stored 4, subtracting gives 6 and dividing 2.5. On
// an error RESULT is left untouched.
int32_t RealOperation(const DBDataType& kind, Arithmetic op, double real, const void* value,
                      double* result) {
  const int k = kind.KindIndex();
  if (!IsNumeric(FamilyOf(k)) || value == nullptr || result == nullptr) return kErrArithmetic;
  const double v = AsDouble(k, value);
  switch (op) {
    case Arithmetic::kAdd: *result = real + v; break;
    case Arithmetic::kSubtract: *result = real - v; break;
    case Arithmetic::kMultiply: *result = real * v; break;
    case Arithmetic::kDivide:
      if (v == 0) return kErrDivideByZero;
      *result = real / v;
      break;
  }
  return 0;
}

int32_t MakeAbsolute(const DBDataType& kind, void* value) {
  const int k = kind.KindIndex();
  if (value == nullptr || !IsNumeric(FamilyOf(k))) return kErrArithmetic;
  // Unsigned values are already absolute, and widening them as signed could misread the largest
  // ones.
  if (IsUnsigned(k)) return 0;
  const uint32_t width = kind.ValueSize();
  if (k == kKindFloat) {
    float f = Load<float>(value);
    if (f < 0) f = -f;
    std::memcpy(value, &f, 4);
  } else if (k == kKindDouble) {
    double d = Load<double>(value);
    if (d < 0) d = -d;
    std::memcpy(value, &d, 8);
  } else {
    const int64_t n = static_cast<int64_t>(WidenBits(k, value));
    // Negating in unsigned arithmetic avoids signed overflow for the smallest 64-bit value.
    if (n < 0) StoreLow(value, 0 - static_cast<uint64_t>(n), width);
  }
  return 0;
}

// Returns the target's ValueSize on success, except for text targets, which return the length
// written plus 1; failures are negative codes. Null arguments also return the ValueSize, with DEST
// untouched.
int32_t ConvertFrom(const DBDataType& target, const void* source, const DBDataType* sourceKind,
                    void* dest, const DBDisplayAttr* attrs) {
  const int32_t done = static_cast<int32_t>(target.ValueSize());
  if (source == nullptr || sourceKind == nullptr || dest == nullptr) return done;
  const int sk = sourceKind->KindIndex();
  const Family from = FamilyOf(sk);
  if (from == Family::kNone) return kErrConvertKind;
  const int tk = target.KindIndex();
  const Family to = FamilyOf(tk);
  const uint32_t width = target.ValueSize();
  const uint32_t sourceSize = sourceKind->ValueSize();
  const DBDisplayAttr& a = target.AttrsFor(attrs);

  // Parsing belongs to the target kind. Its non-negative result is replaced by the ValueSize, so
  // callers do not see how much text was consumed.
  if (from == Family::kText && to != Family::kText && to != Family::kRaw) {
    const int32_t r = target.FromText(static_cast<const char*>(source), sourceSize, dest, width,
                                      nullptr, &a);
    return r < 0 ? r : done;
  }
  // The bytes are taken as they are, without sign extension: a two-byte FF FF put into a four-byte
  // integer gives 65535 on a little-endian machine.
  if (from == Family::kRaw && to != Family::kText) {
    CopyBytes(dest, width, source, sourceSize);
    return done;
  }

  switch (to) {
    case Family::kInteger:
    case Family::kReal:
    case Family::kBoolean: {
      if (from == Family::kCalendar) return kErrConvertKind;
      // Truth is tested before any rounding, so 0.25 becomes 1 here although it becomes 0 as an
      // integer. A boolean source is copied without reducing it to 0 or 1.
      if (to == Family::kBoolean) {
        int32_t truth = 0;
        if (from == Family::kBoolean) truth = Load<int32_t>(source);
        else if (from == Family::kReal) truth = AsDouble(sk, source) != 0 ? 1 : 0;
        else truth = WidenBits(sk, source) != 0 ? 1 : 0;
        std::memcpy(dest, &truth, 4);
      } else if (to == Family::kReal) {
        const double v = AsDouble(sk, source);
        if (tk == kKindFloat) {
          const float f = static_cast<float>(v);
          std::memcpy(dest, &f, 4);
        } else {
          std::memcpy(dest, &v, 8);
        }
      } else if (from == Family::kReal) {
        // Saturation happens at 64 bits only; StoreLow then cuts the pattern to the target's
        // width.
        StoreLow(dest, RoundedBits(AsDouble(sk, source), IsUnsigned(tk)), width);
      } else {
        StoreLow(dest, WidenBits(sk, source), width);
      }
      return done;
    }
    case Family::kText: {
      char* out = static_cast<char*>(dest);
      switch (from) {
        case Family::kRaw: {
          // Must precede WIDTH - 1, which would wrap around for 0. Longer sources are cut: 10
          // bytes into a width of 8 store 7 and return 8.
          if (width == 0) return kErrTextRoom;
          const uint32_t n = sourceSize < width - 1 ? sourceSize : width - 1;
          std::memcpy(out, source, n);
          out[n] = '\0';
          return static_cast<int32_t>(n + 1);
        }
        case Family::kText:
        {
          const char* s = static_cast<const char*>(source);
          const size_t n = sourceSize != 0 ? host::SlotTextLength(s, sourceSize) : std::strlen(s);
          // Unlike raw bytes, text that does not fit is refused by EmitText rather than cut.
          return text::EmitText(s, n, out, width);
        }
        case Family::kInteger:
        case Family::kBoolean:
          // Booleans are written as numbers here, not through FormatBool.
          return text::FormatInteger(static_cast<int64_t>(WidenBits(sk, source)), a, out, width);
        case Family::kReal:
          return text::FormatReal(AsDouble(sk, source), a, out, width);
        default:
          return sourceKind->ToText(source, sourceSize, out, width, &a);
      }
    }
    case Family::kRaw: {
      if (from == Family::kText) {
        // Only the characters before the terminator are copied; whatever follows it in the source
        // slot is replaced by zeros.
        const size_t n = TextLength(source, sourceSize);
        CopyBytes(dest, width, source, static_cast<uint32_t>(n));
      } else {
        CopyBytes(dest, width, source, sourceSize);
      }
      return done;
    }
    case Family::kCalendar: {
      if (from != Family::kCalendar) return kErrConvertKind;
      if (sk == tk) {
        std::memcpy(dest, source, width);
        return done;
      }
      // Only the matching part is written, so DEST must already hold a valid value if the other
      // part is to mean anything.
      if (tk == kKindDateTime) {
        // A date or a time fills that part; the flags stay as they were.
        unsigned char* value = static_cast<unsigned char*>(dest);
        if (sk == kKindDate) std::memcpy(value + offsetof(CalendarDateTime, date), source, sizeof(CalendarDate));
        else std::memcpy(value + offsetof(CalendarDateTime, time), source, sizeof(CalendarTime));
        return done;
      }
      if (sk != kKindDateTime) return kErrConvertKind;  // a date from a time, or the reverse
      const CalendarDateTime whole = Load<CalendarDateTime>(source);
      if (tk == kKindDate) std::memcpy(dest, &whole.date, sizeof whole.date);
      else std::memcpy(dest, &whole.time, sizeof whole.time);
      return done;
    }
    default:
      return kErrConvertKind;
  }
}

}  // namespace zarvel::value_ops
