// The operations of the seventeen kinds: text routines by family (raw, text,
// integer, real, boolean, calendar) and the value operations, which go to
// value_operations.h for every kind.
#include "classlib/data_type_kinds.h"

#include <cstring>
#include <type_traits>

#include "classlib/classlib_codes.h"
#include "classlib/calendar_text.h"
#include "classlib/text_routines.h"
#include "classlib/value_operations.h"
#include "platform/text/text.h"

using namespace zarvel;
using zarvel::text::TextReader;

// The registrations follow the kind indexes from 0 to 16, but nothing here depends on that order.
// The maker table in data_type.cpp is what ties an index to its class.
CC_IMPLEMENT_DYNCREATE(DBDataTypeBinary, DBDataType, "A DataType object for binary data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeString, DBDataType, "A DataType object for string data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeChar, DBDataType, "A DataType object for char data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeInt, DBDataType, "A DataType object for int data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeLong, DBDataType, "A DataType object for long data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeByte, DBDataType, "A DataType object for byte data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeWord, DBDataType, "A DataType object for word data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeDWord, DBDataType, "A DataType object for dword data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeFloat, DBDataType, "A DataType object for float data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeDouble, DBDataType, "A DataType object for double data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeBool, DBDataType, "A DataType object for boolean data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeDate, DBDataType, "A DataType object for date data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeTime, DBDataType, "A DataType object for time data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeDateTime, DBDataType, "A DataType object for datetime data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeLargeInt, DBDataType, "A DataType object for largeint data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeULargeInt, DBDataType, "A DataType object for ulargeint data.");
CC_IMPLEMENT_DYNCREATE(DBDataTypeVarString, DBDataType, "A DataType object for varstring data.");

namespace {

// Copies the bytes instead of dereferencing a typed pointer, because a value may lie at any
// address in a row buffer and need not be aligned for T. It reads sizeof(T) bytes, so the caller
// must have checked for null and must hold a value at least that wide.
template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The counterpart of Load, equally free of alignment needs. The width written is that of T, not of
// the expression passed, which is why the integer and boolean parsers name T explicitly.
template <class T>
void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// ---- raw -------------------------------------------------------------------

int32_t RawToText(const void* value, uint32_t valueSize, char* out, uint32_t outLen) {
  // The bytes are taken over unchanged, with a terminator added: 8 bytes need room for 9. Since
  // the value may itself contain zero bytes, the returned count gives its extent and a search for
  // the terminator may stop early.
  if (out == nullptr) return static_cast<int32_t>(valueSize + 1);
  // An equal size is refused too, because the terminator needs one more byte: 8 bytes do not fit
  // an OUTLEN of 8 but do fit 9.
  if (valueSize >= outLen) return kErrTextRoom;
  std::memcpy(out, value, valueSize);
  out[valueSize] = '\0';
  return static_cast<int32_t>(valueSize + 1);
}

int32_t RawFromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize,
                    uint32_t* consumed) {
  // Unlike the other kinds, raw data cannot use 0 to mean "up to the terminator", as a zero byte
  // may be part of the data. The length must be given as the byte count plus 1: 9 stands for 8
  // bytes, and 1 for an empty value, which copies nothing and answers 0.
  if (textLen == 0) return kErrNoText;
  const uint32_t n = textLen - 1;
  if (dest == nullptr) return static_cast<int32_t>(n);
  if (destSize < n) return kErrTextRoom;
  // No terminator is stored and bytes of DEST beyond N keep their content. The count returned is
  // therefore the number of bytes, where the text kinds count their terminator as well.
  std::memcpy(dest, text, n);
  if (consumed) *consumed = n;
  return static_cast<int32_t>(n);
}

// ---- text ------------------------------------------------------------------

int32_t StringToText(const void* value, uint32_t valueSize, char* out, uint32_t outLen) {
  const char* s = static_cast<const char*>(value);
  // A size of 0 gives no bound, so the value must then end with a NUL for strlen to stop. With any
  // other size the length comes from SlotTextLength, which is told the width of the slot.
  const size_t length = valueSize != 0 ? host::SlotTextLength(s, valueSize) : std::strlen(s);
  return text::EmitText(s, length, out, outLen);
}

int32_t StringFromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize,
                       uint32_t* consumed) {
  // The reader applies the TEXTLEN rule, so "abc" has length 3 whether TEXTLEN is 4 or 0. The room
  // needed, the count returned and CONSUMED all include the terminator and are 4 here. An empty
  // text stores the terminator alone and answers 1.
  const size_t length = TextReader(text, textLen).Length();
  if (dest == nullptr) return static_cast<int32_t>(length + 1);
  // Checked before anything is written, so a text that does not fit is refused whole and not cut
  // short. "abc" fails with a DESTSIZE of 3 and passes with 4.
  if (length >= destSize) return kErrTextRoom;
  std::memcpy(dest, text, length);
  static_cast<char*>(dest)[length] = '\0';
  if (consumed) *consumed = static_cast<uint32_t>(length + 1);
  return static_cast<int32_t>(length + 1);
}

// ---- integers ----------------------------------------------------------------

// Both 64-bit kinds show their 8 bytes as a signed number.
template <class T>
int64_t Widen(const void* value) {
  // Narrower kinds widen by their own signedness: the byte 0xC8 becomes 200 for the unsigned byte
  // kind and -56 for the char kind. For the 8-byte kinds the unsigned bits are reinterpreted, so
  // the largest unsigned value comes out as -1.
  if constexpr (sizeof(T) == 8) return static_cast<int64_t>(Load<uint64_t>(value));
  else return static_cast<int64_t>(Load<T>(value));
}

template <class T>
int32_t IntegerToText(const void* value, char* out, uint32_t outLen, const DBDisplayAttr& attrs) {
  return text::FormatInteger(Widen<T>(value), attrs, out, outLen);
}

// The parse stores the low bytes of the 64-bit result. A destination smaller
// than the kind is refused rather than overrun.
template <class T>
int32_t IntegerFromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize,
                        uint32_t* consumed, const DBDisplayAttr& attrs) {
  // The size query comes before the room check, so a caller may ask with a DESTSIZE of 0.
  if (dest == nullptr) return static_cast<int32_t>(sizeof(T));
  if (destSize < sizeof(T)) return kErrTextRoom;
  // Starts at 0 because the store below also runs when the parse fails; the value is then defined
  // even if the parser did not set it.
  uint64_t number = 0;
  const bool ok = text::ParseInteger(TextReader(text, textLen), attrs, &number, consumed);
  // The number is not checked against the range of T: 300 parsed into the byte kind is stored as
  // 44, that is 300 - 256. DEST is overwritten even on failure, so a caller who wants to keep the
  // old value must parse into a temporary.
  Store<T>(dest, static_cast<T>(number));
  // Success is answered with the size of the destination, not with the bytes written. A long
  // parsed into a 16-byte buffer returns 16, although 4 bytes were stored.
  return ok ? static_cast<int32_t>(destSize) : kErrTextRoom;
}

// ---- reals -------------------------------------------------------------------

template <class T>
int32_t RealFromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize,
                     uint32_t* consumed, const DBDisplayAttr& attrs) {
  if (dest == nullptr) return static_cast<int32_t>(sizeof(T));
  if (destSize < sizeof(T)) return kErrTextRoom;
  // The parser hands back a plain double and no success flag, so the return value below is the
  // same for any text. CONSUMED is what the caller has for judging how much was read. For the
  // float kind the result is then narrowed, which can lose digits.
  const double v = text::ParseReal(TextReader(text, textLen), attrs, consumed);
  Store<T>(dest, static_cast<T>(v));
  return static_cast<int32_t>(destSize);
}

}  // namespace

// Shared members: construction and the size queries.
#define DB_KIND_COMMON(Class, Kind, CallerSize, Variable)                                \
  Class::Class(DBBase* owner, uint32_t size) : DBDataType(owner) {                       \
    Initialise(Kind, CallerSize ? size : FixedValueSize(Kind), nullptr);                 \
  }                                                                                      \
  int32_t Class::HasCallerSize() const { return CallerSize; }                            \
  int32_t Class::IsVariableLength() const { return Variable; }

// Kept apart from the common members because VarString defines its own length. All other kinds
// answer their declared size whatever they hold: a String of size 20 containing "abc" gives 20.
#define DB_KIND_FIXED_LENGTH(Class) \
  int32_t Class::GetValueLength(const void*) const { return static_cast<int32_t>(ValueSize()); }

// The incoming value size is ignored because T fixes the width. T must be as wide as the kind's
// entry in kFixedSizes, such as uint16_t for the word kind with 2 bytes; otherwise the bytes
// stored would not match ValueSize. The null checks stand here because the templates read their
// pointers unchecked, and AttrsFor has to turn a null ATTRS into a reference before the call.
#define DB_INTEGER_KIND(Class, Kind, T)                                                    \
  DB_KIND_COMMON(Class, Kind, 0, 0)                                                        \
  DB_KIND_FIXED_LENGTH(Class)                                                              \
  int32_t Class::ToText(const void* value, uint32_t, char* out, uint32_t outLen,           \
                        const DBDisplayAttr* attrs) const {                                \
    if (value == nullptr) return kErrNoTextRoutine;                                        \
    return IntegerToText<T>(value, out, outLen, AttrsFor(attrs));                          \
  }                                                                                        \
  int32_t Class::FromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize, \
                          uint32_t* consumed, const DBDisplayAttr* attrs) const {          \
    if (text == nullptr) return kErrNoTextRoutine;                                         \
    return IntegerFromText<T>(text, textLen, dest, destSize, consumed, AttrsFor(attrs));   \
  }

// The types set width and sign independently of the platform's own int and long: int is 16 bits
// here and long 32. The char kind is a small signed number, so the byte 65 goes to the integer
// formatter as 65 and is not treated as a letter.
DB_INTEGER_KIND(DBDataTypeChar, kKindChar, int8_t)
DB_INTEGER_KIND(DBDataTypeInt, kKindInt, int16_t)
DB_INTEGER_KIND(DBDataTypeLong, kKindLong, int32_t)
DB_INTEGER_KIND(DBDataTypeByte, kKindByte, uint8_t)
DB_INTEGER_KIND(DBDataTypeWord, kKindWord, uint16_t)
DB_INTEGER_KIND(DBDataTypeDWord, kKindDWord, uint32_t)
DB_INTEGER_KIND(DBDataTypeLargeInt, kKindLargeInt, int64_t)
DB_INTEGER_KIND(DBDataTypeULargeInt, kKindULargeInt, uint64_t)

#define DB_REAL_KIND(Class, Kind, T)                                                       \
  DB_KIND_COMMON(Class, Kind, 0, 0)                                                        \
  DB_KIND_FIXED_LENGTH(Class)                                                              \
  int32_t Class::ToText(const void* value, uint32_t, char* out, uint32_t outLen,           \
                        const DBDisplayAttr* attrs) const {                                \
    if (value == nullptr) return kErrNoTextRoutine;                                        \
    return text::FormatReal(static_cast<double>(Load<T>(value)), AttrsFor(attrs), out,    \
                            outLen);                                                       \
  }                                                                                        \
  int32_t Class::FromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize, \
                          uint32_t* consumed, const DBDisplayAttr* attrs) const {          \
    if (text == nullptr) return kErrNoTextRoutine;                                         \
    return RealFromText<T>(text, textLen, dest, destSize, consumed, AttrsFor(attrs));      \
  }

DB_REAL_KIND(DBDataTypeFloat, kKindFloat, float)
DB_REAL_KIND(DBDataTypeDouble, kKindDouble, double)

// ---- boolean -------------------------------------------------------------------

DB_KIND_COMMON(DBDataTypeBool, kKindBool, 0, 0)
DB_KIND_FIXED_LENGTH(DBDataTypeBool)

int32_t DBDataTypeBool::ToText(const void* value, uint32_t, char* out, uint32_t outLen,
                               const DBDisplayAttr* attrs) const {
  if (value == nullptr) return kErrNoTextRoutine;
  // The value is a four-byte integer, in line with its entry in kFixedSizes, and not a C++ bool.
  // Reading it as a bool would usually look at one byte of the four.
  return text::FormatBool(Load<int32_t>(value), AttrsFor(attrs), out, outLen);
}

int32_t DBDataTypeBool::FromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize,
                                 uint32_t* consumed, const DBDisplayAttr* attrs) const {
  if (text == nullptr) return kErrNoTextRoutine;
  if (dest == nullptr) return 4;
  if (destSize < 4) return kErrTextRoom;
  // The four-byte type is named so that the full width of the value is written whatever type the
  // parser returns. As with the reals, no failure of the parse is reported: the answer is DESTSIZE
  // for any text.
  Store<int32_t>(dest, text::ParseBool(TextReader(text, textLen), AttrsFor(attrs), consumed));
  return static_cast<int32_t>(destSize);
}

// ---- raw and text kinds ----------------------------------------------------------

DB_KIND_COMMON(DBDataTypeBinary, kKindBinary, 1, 0)
DB_KIND_FIXED_LENGTH(DBDataTypeBinary)

int32_t DBDataTypeBinary::ToText(const void* value, uint32_t valueSize, char* out, uint32_t outLen,
                                 const DBDisplayAttr*) const {
  if (value == nullptr) return kErrNoTextRoutine;
  // The size passed by the caller is used as it stands, and the descriptor's own size is not
  // consulted. A size of 0 therefore means an empty value and gives just the terminator, where the
  // text kinds would look for the end of the string.
  return RawToText(value, valueSize, out, outLen);
}

int32_t DBDataTypeBinary::FromText(const char* text, uint32_t textLen, void* dest,
                                   uint32_t destSize, uint32_t* consumed,
                                   const DBDisplayAttr*) const {
  if (text == nullptr) return kErrNoTextRoutine;
  return RawFromText(text, textLen, dest, destSize, consumed);
}

// String and VarString share these routines; they differ in their length queries. Display
// attributes have no effect on either. The declared size is not checked: a text longer than
// ValueSize is accepted if DESTSIZE has room, so a caller who wants the declared limit must pass
// it as DESTSIZE.
#define DB_TEXT_KIND_ROUTINES(Class)                                                       \
  int32_t Class::ToText(const void* value, uint32_t valueSize, char* out, uint32_t outLen, \
                        const DBDisplayAttr*) const {                                      \
    if (value == nullptr) return kErrNoTextRoutine;                                        \
    return StringToText(value, valueSize, out, outLen);                                    \
  }                                                                                        \
  int32_t Class::FromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize, \
                          uint32_t* consumed, const DBDisplayAttr*) const {                \
    if (text == nullptr) return kErrNoTextRoutine;                                         \
    return StringFromText(text, textLen, dest, destSize, consumed);                        \
  }

// The first flag makes the constructor keep the size it is given. With 0 there it would take the
// fixed size, which is 0 for this kind. The second flag is what sets VarString apart below.
DB_KIND_COMMON(DBDataTypeString, kKindString, 1, 0)
DB_KIND_FIXED_LENGTH(DBDataTypeString)
DB_TEXT_KIND_ROUTINES(DBDataTypeString)

DB_KIND_COMMON(DBDataTypeVarString, kKindVarString, 1, 1)
DB_TEXT_KIND_ROUTINES(DBDataTypeVarString)

int32_t DBDataTypeVarString::GetValueLength(const void* value) const {
  // The same answer as for an empty text, so a null needs no special case in a caller adding up
  // lengths.
  if (value == nullptr) return 5;
  // Measured from the value itself, which must end with a NUL: "abc" gives 3 + 5 = 8. The size the
  // descriptor was created with plays no part.
  return static_cast<int32_t>(std::strlen(static_cast<const char*>(value)) + 5);
}

// ---- calendar kinds ---------------------------------------------------------------

namespace {

template <class Record>
int32_t CalendarToText(const void* value, char* out, uint32_t outLen, const DBDisplayAttr& attrs) {
  if (value == nullptr) return kErrNoTextRoutine;
  const Record record = Load<Record>(value);
  // The branch is chosen at compile time, and it has to be: the date and time formatters take the
  // address of the record and the date-time formatter takes the record itself, so a branch
  // compiled for the wrong type would not build. RECORD is a local copy, which gives the
  // formatters a properly aligned object.
  if constexpr (std::is_same_v<Record, CalendarDate>) return text::FormatDate(&record, attrs, out, outLen);
  else if constexpr (std::is_same_v<Record, CalendarTime>) return text::FormatTime(&record, attrs, out, outLen);
  else return text::FormatDateTime(record, attrs, out, outLen);
}

template <class Record>
int32_t CalendarFromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize,
                         uint32_t* consumed, const DBDisplayAttr& attrs) {
  if (text == nullptr) return kErrNoTextRoutine;
  if (dest == nullptr) return sizeof(Record);
  if (destSize < sizeof(Record)) return kErrTextRoom;
  const TextReader reader(text, textLen);
  // Parsing goes into a zeroed local, so a failed parse leaves DEST and CONSUMED untouched, unlike
  // the integer kinds. Fields that the parser does not set are stored as 0.
  Record record{};
  int32_t read;
  if constexpr (std::is_same_v<Record, CalendarDate>) read = text::ParseDate(reader, attrs, &record);
  else if constexpr (std::is_same_v<Record, CalendarTime>) read = text::ParseTime(reader, attrs, &record);
  else read = text::ParseDateTime(reader, attrs, &record);
  // A negative count is the parser's own error code and is passed on as it is. A count of 0 is not
  // treated as an error, and the record is still stored.
  if (read < 0) return read;
  Store(dest, record);
  if (consumed) *consumed = static_cast<uint32_t>(read);
  // A date-time parse answers with its record size; the others with destSize.
  return std::is_same_v<Record, CalendarDateTime> ? static_cast<int32_t>(sizeof(Record))
                                                  : static_cast<int32_t>(destSize);
}

}  // namespace

// There are no null checks here, unlike in the integer and real macros, because the two calendar
// templates make them before they touch a pointer. The attributes are resolved first, which does
// not depend on the value or the text.
#define DB_CALENDAR_KIND(Class, Kind, Record)                                              \
  DB_KIND_COMMON(Class, Kind, 0, 0)                                                        \
  DB_KIND_FIXED_LENGTH(Class)                                                              \
  int32_t Class::ToText(const void* value, uint32_t, char* out, uint32_t outLen,           \
                        const DBDisplayAttr* attrs) const {                                \
    return CalendarToText<Record>(value, out, outLen, AttrsFor(attrs));                    \
  }                                                                                        \
  int32_t Class::FromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize, \
                          uint32_t* consumed, const DBDisplayAttr* attrs) const {          \
    return CalendarFromText<Record>(text, textLen, dest, destSize, consumed, AttrsFor(attrs)); \
  }

// The text routines work with the size of the record, while ValueSize and GetValueLength use the
// table in data_type.cpp. The records must therefore stay 4, 3 and 10 bytes wide, without padding;
// a wider record would make Load and Store run past the end of the value.
DB_CALENDAR_KIND(DBDataTypeDate, kKindDate, CalendarDate)
DB_CALENDAR_KIND(DBDataTypeTime, kKindTime, CalendarTime)
DB_CALENDAR_KIND(DBDataTypeDateTime, kKindDateTime, CalendarDateTime)

// ---- value operations, all kinds --------------------------------------------------

#define DB_KIND_VALUE_OPERATIONS(Class)                                                        \
  int32_t Class::Compare(const void* a, const void* b, int32_t optionA, int32_t optionB) const { \
    return value_ops::Compare(*this, a, b, optionA, optionB);                                  \
  }                                                                                            \
  int32_t Class::CompareWithReal(double real, const void* value) const {                       \
    return value_ops::CompareWithReal(*this, real, value);                                     \
  }                                                                                            \
  void Class::Clear(void* value) const { value_ops::Clear(*this, value); }                     \
  int32_t Class::AddToReal(double real, const void* value, double* result) const {             \
    return value_ops::RealOperation(*this, value_ops::Arithmetic::kAdd, real, value, result);  \
  }                                                                                            \
  int32_t Class::SubtractFromReal(double real, const void* value, double* result) const {      \
    return value_ops::RealOperation(*this, value_ops::Arithmetic::kSubtract, real, value, result); \
  }                                                                                            \
  int32_t Class::MultiplyReal(double real, const void* value, double* result) const {          \
    return value_ops::RealOperation(*this, value_ops::Arithmetic::kMultiply, real, value, result); \
  }                                                                                            \
  int32_t Class::DivideReal(double real, const void* value, double* result) const {            \
    return value_ops::RealOperation(*this, value_ops::Arithmetic::kDivide, real, value, result); \
  }                                                                                            \
  int32_t Class::MakeAbsolute(void* value) const { return value_ops::MakeAbsolute(*this, value); } \
  int32_t Class::ConvertFrom(const void* source, const DBDataType* sourceKind, void* dest,     \
                             const DBDisplayAttr* attrs) const {                               \
    return value_ops::ConvertFrom(*this, source, sourceKind, dest, attrs);                     \
  }

DB_KIND_VALUE_OPERATIONS(DBDataTypeBinary)
DB_KIND_VALUE_OPERATIONS(DBDataTypeString)
DB_KIND_VALUE_OPERATIONS(DBDataTypeChar)
DB_KIND_VALUE_OPERATIONS(DBDataTypeInt)
DB_KIND_VALUE_OPERATIONS(DBDataTypeLong)
DB_KIND_VALUE_OPERATIONS(DBDataTypeByte)
DB_KIND_VALUE_OPERATIONS(DBDataTypeWord)
DB_KIND_VALUE_OPERATIONS(DBDataTypeDWord)
DB_KIND_VALUE_OPERATIONS(DBDataTypeFloat)
DB_KIND_VALUE_OPERATIONS(DBDataTypeDouble)
DB_KIND_VALUE_OPERATIONS(DBDataTypeBool)
DB_KIND_VALUE_OPERATIONS(DBDataTypeDate)
DB_KIND_VALUE_OPERATIONS(DBDataTypeTime)
DB_KIND_VALUE_OPERATIONS(DBDataTypeDateTime)
DB_KIND_VALUE_OPERATIONS(DBDataTypeLargeInt)
DB_KIND_VALUE_OPERATIONS(DBDataTypeULargeInt)
DB_KIND_VALUE_OPERATIONS(DBDataTypeVarString)
