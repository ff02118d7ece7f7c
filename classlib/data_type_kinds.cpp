// The text routines of the seventeen kinds, by family: raw, text, integer, real,
// boolean. The calendar kinds keep the base class's answers here.
#include "classlib/data_type_kinds.h"

#include <cstring>
#include <type_traits>

#include "classlib/classlib_codes.h"
#include "classlib/text_routines.h"

using namespace zarvel;
using zarvel::text::TextReader;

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

template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// ---- raw -------------------------------------------------------------------

int32_t RawToText(const void* value, uint32_t valueSize, char* out, uint32_t outLen) {
  if (out == nullptr) return static_cast<int32_t>(valueSize + 1);
  if (valueSize >= outLen) return kErrTextRoom;
  std::memcpy(out, value, valueSize);
  out[valueSize] = '\0';
  return static_cast<int32_t>(valueSize + 1);
}

int32_t RawFromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize,
                    uint32_t* consumed) {
  if (textLen == 0) return kErrNoText;
  const uint32_t n = textLen - 1;
  if (dest == nullptr) return static_cast<int32_t>(n);
  if (destSize < n) return kErrTextRoom;
  std::memcpy(dest, text, n);
  if (consumed) *consumed = n;
  return static_cast<int32_t>(n);
}

// ---- text ------------------------------------------------------------------

int32_t StringToText(const void* value, uint32_t valueSize, char* out, uint32_t outLen) {
  const char* s = static_cast<const char*>(value);
  const size_t length = valueSize != 0 ? strnlen(s, valueSize - 1) : std::strlen(s);
  return text::EmitText(s, length, out, outLen);
}

int32_t StringFromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize,
                       uint32_t* consumed) {
  const size_t length = TextReader(text, textLen).Length();
  if (dest == nullptr) return static_cast<int32_t>(length + 1);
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
  if (dest == nullptr) return static_cast<int32_t>(sizeof(T));
  if (destSize < sizeof(T)) return kErrTextRoom;
  uint64_t number = 0;
  const bool ok = text::ParseInteger(TextReader(text, textLen), attrs, &number, consumed);
  Store<T>(dest, static_cast<T>(number));
  return ok ? static_cast<int32_t>(destSize) : kErrTextRoom;
}

// ---- reals -------------------------------------------------------------------

template <class T>
int32_t RealFromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize,
                     uint32_t* consumed, const DBDisplayAttr& attrs) {
  if (dest == nullptr) return static_cast<int32_t>(sizeof(T));
  if (destSize < sizeof(T)) return kErrTextRoom;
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

#define DB_KIND_FIXED_LENGTH(Class) \
  int32_t Class::GetValueLength(const void*) const { return static_cast<int32_t>(ValueSize()); }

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
  return text::FormatBool(Load<int32_t>(value), AttrsFor(attrs), out, outLen);
}

int32_t DBDataTypeBool::FromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize,
                                 uint32_t* consumed, const DBDisplayAttr* attrs) const {
  if (text == nullptr) return kErrNoTextRoutine;
  if (dest == nullptr) return 4;
  if (destSize < 4) return kErrTextRoom;
  Store<int32_t>(dest, text::ParseBool(TextReader(text, textLen), AttrsFor(attrs), consumed));
  return static_cast<int32_t>(destSize);
}

// ---- raw and text kinds ----------------------------------------------------------

DB_KIND_COMMON(DBDataTypeBinary, kKindBinary, 1, 0)
DB_KIND_FIXED_LENGTH(DBDataTypeBinary)

int32_t DBDataTypeBinary::ToText(const void* value, uint32_t valueSize, char* out, uint32_t outLen,
                                 const DBDisplayAttr*) const {
  if (value == nullptr) return kErrNoTextRoutine;
  return RawToText(value, valueSize, out, outLen);
}

int32_t DBDataTypeBinary::FromText(const char* text, uint32_t textLen, void* dest,
                                   uint32_t destSize, uint32_t* consumed,
                                   const DBDisplayAttr*) const {
  if (text == nullptr) return kErrNoTextRoutine;
  return RawFromText(text, textLen, dest, destSize, consumed);
}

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

DB_KIND_COMMON(DBDataTypeString, kKindString, 1, 0)
DB_KIND_FIXED_LENGTH(DBDataTypeString)
DB_TEXT_KIND_ROUTINES(DBDataTypeString)

DB_KIND_COMMON(DBDataTypeVarString, kKindVarString, 1, 1)
DB_TEXT_KIND_ROUTINES(DBDataTypeVarString)

int32_t DBDataTypeVarString::GetValueLength(const void* value) const {
  if (value == nullptr) return 5;
  return static_cast<int32_t>(std::strlen(static_cast<const char*>(value)) + 5);
}

// ---- calendar kinds ---------------------------------------------------------------

#define DB_CALENDAR_KIND(Class, Kind)                                                      \
  DB_KIND_COMMON(Class, Kind, 0, 0)                                                        \
  DB_KIND_FIXED_LENGTH(Class)                                                              \
  int32_t Class::ToText(const void* value, uint32_t valueSize, char* out, uint32_t outLen, \
                        const DBDisplayAttr* attrs) const {                                \
    return DBDataType::ToText(value, valueSize, out, outLen, attrs);                       \
  }                                                                                        \
  int32_t Class::FromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize, \
                          uint32_t* consumed, const DBDisplayAttr* attrs) const {          \
    return DBDataType::FromText(text, textLen, dest, destSize, consumed, attrs);           \
  }

DB_CALENDAR_KIND(DBDataTypeDate, kKindDate)
DB_CALENDAR_KIND(DBDataTypeTime, kKindTime)
DB_CALENDAR_KIND(DBDataTypeDateTime, kKindDateTime)
