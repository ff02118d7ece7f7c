// The 62 exported item accessors, generated from api/item_table.h. Their
// declarations in include/zvapi.h are extern "C", so a row whose form does not
// match the public signature fails to compile.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "api/argument_checks.h"
#include "api/item_table.h"
#include "zvapi.h"
#include "platform/text/text.h"

namespace {

using zarvel::api::IsReadable;
using zarvel::api::IsReadableText;
using zarvel::api::IsWritable;

// A getter reads the whole record (-7 unless readable over its full size), a
// setter writes into it (-7 unless writable over its full size).
bool IsReadableRecord(const QuotaRecord* record) { return IsReadable(record, sizeof *record); }
bool IsWritableRecord(QuotaRecord* record) { return IsWritable(record, sizeof *record); }

template <class T>
int32_t CopyOut(const T& field, T* value) {
  if (!IsWritable(value, sizeof *value)) return ZV_BAD_VALUE;
  *value = field;
  return ZV_OK;
}

// The quota size travels as a double. Values that have no 64-bit integer
// (NaN, beyond +-2^63) are stored as the bit pattern 0x8000000000000000, the
// processor's "integer indefinite", instead of an undefined conversion.
int64_t RoundQuota(double value) {
  double rounded = std::trunc(value + 0.5);
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(rounded);
}

// A slot of N bytes holds at most N - 1 characters and its NUL; a caller's
// buffer must be larger than that text and a setter's text shorter (N - 2 at most).
// A slot without a NUL (a caller-built record) is never read past its end.
template <size_t N>
int32_t GetText(const char (&slot)[N], char* buffer, uint32_t size) {
  if (!IsWritable(buffer, size)) return ZV_BAD_VALUE;
  if (size < N) return ZV_BUFFER_TOO_SMALL;
  size_t length = zarvel::host::SlotTextLength(slot, N);
  std::memcpy(buffer, slot, length);
  buffer[length] = '\0';
  return ZV_OK;
}

template <size_t N>
int32_t SetText(char (&slot)[N], const char* text) {
  // Readable for 1 byte, and up to the NUL or the N - 1 characters looked at.
  if (!IsReadableText(text, N - 1)) return ZV_BAD_VALUE;
  size_t length = strnlen(text, N - 1);
  if (length >= N - 1) return ZV_TEXT_TOO_LONG;
  std::memcpy(slot, text, length + 1);
  return ZV_OK;
}

}  // namespace

#define ZV_ITEM_U32(Name, Member)                                          \
  int32_t ZVGetItem_##Name(const QuotaRecord* record, uint32_t* value) {  \
    if (!IsReadableRecord(record)) return ZV_BAD_RECORD;                            \
    return CopyOut(record->Member, value);                                  \
  }                                                                        \
  int32_t ZVSetItem_##Name(QuotaRecord* record, uint32_t value) {         \
    if (!IsWritableRecord(record)) return ZV_BAD_RECORD;                            \
    record->Member = value;                                                 \
    return ZV_OK;                                                           \
  }

#define ZV_ITEM_Real(Name, Member)                                         \
  int32_t ZVGetItem_##Name(const QuotaRecord* record, double* value) {    \
    if (!IsReadableRecord(record)) return ZV_BAD_RECORD;                            \
    return CopyOut(record->Member, value);                                  \
  }                                                                        \
  int32_t ZVSetItem_##Name(QuotaRecord* record, double value) {           \
    if (!IsWritableRecord(record)) return ZV_BAD_RECORD;                            \
    record->Member = value;                                                 \
    return ZV_OK;                                                           \
  }

#define ZV_ITEM_QuotaSize(Name, Member)                                    \
  int32_t ZVGetItem_##Name(const QuotaRecord* record, double* value) {    \
    if (!IsReadableRecord(record)) return ZV_BAD_RECORD;                            \
    return CopyOut(static_cast<double>(static_cast<int64_t>(record->Member)), value); \
  }                                                                        \
  int32_t ZVSetItem_##Name(QuotaRecord* record, double value) {           \
    if (!IsWritableRecord(record)) return ZV_BAD_RECORD;                            \
    record->Member = static_cast<uint64_t>(RoundQuota(value));              \
    return ZV_OK;                                                           \
  }

#define ZV_ITEM_Text(Name, Member)                                                     \
  int32_t ZVGetItem_##Name(const QuotaRecord* record, char* buffer, uint32_t size) { \
    if (!IsReadableRecord(record)) return ZV_BAD_RECORD;                                        \
    return GetText(record->Member, buffer, size);                                       \
  }                                                                                    \
  int32_t ZVSetItem_##Name(QuotaRecord* record, const char* text) {                   \
    if (!IsWritableRecord(record)) return ZV_BAD_RECORD;                                        \
    return SetText(record->Member, text);                                               \
  }

#define ZV_ITEM_DEFINE(get, set, Name, Form, Member) ZV_ITEM_##Form(Name, Member)
ZV_ITEM_TABLE(ZV_ITEM_DEFINE)
