// The quota record's field table, its lookups and the record initialiser.
//
// QuotaFieldTable lists the 31 named fields of a QuotaRecord (include/zvapi.h)
// with the descriptor kind that renders and parses each, its size and its offset.
// Its order is the text order of the "Data" value and of the export file; it
// differs from the memory order and both are fixed. The table is constant and
// may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvapi.h"

namespace zarvel::api {

// Descriptor kinds used by the record (classlib data types, 0..16).
enum FieldKind : uint32_t {
  kKindString = 1,      // fixed-size NUL-terminated text (Editor)
  kKindDWord = 7,       // unsigned 32-bit
  kKindDouble = 9,      // IEEE double (thresholds)
  kKindBool = 10,       // 32-bit, 0 false, anything else true
  kKindULargeInt = 15,  // unsigned 64-bit (Quota)
  kKindVarString = 16,  // long NUL-terminated text
};

struct QuotaField {
  const char* name;  // null in the closing row
  uint32_t kind;     // a FieldKind (a 16-bit value in a 32-bit slot)
  uint32_t size;     // bytes of the field in the record
  uint32_t offset;   // offset of the field in the record
};

inline constexpr size_t kQuotaFieldCount = 31;

// The 31 rows in text order, closed by a row whose name is null.
inline constexpr QuotaField QuotaFieldTable[kQuotaFieldCount + 1] = {
    {"Quota", kKindULargeInt, 8, 0},
    {"IncludeSubs", kKindBool, 4, 8},
    {"L1-Enabled", kKindBool, 4, 24},
    {"L1-Threshold", kKindDouble, 8, 32},
    {"L1-Action", kKindDWord, 4, 40},
    {"L1-UserNotify", kKindDWord, 4, 44},
    {"L1-AdminNotify", kKindDWord, 4, 48},
    {"L2-Enabled", kKindBool, 4, 56},
    {"L2-Threshold", kKindDouble, 8, 64},
    {"L2-Action", kKindDWord, 4, 72},
    {"L2-UserNotify", kKindDWord, 4, 76},
    {"L2-AdminNotify", kKindDWord, 4, 80},
    {"L3-Enabled", kKindBool, 4, 88},
    {"L3-Threshold", kKindDouble, 8, 96},
    {"L3-Action", kKindDWord, 4, 104},
    {"L3-UserNotify", kKindDWord, 4, 108},
    {"L3-AdminNotify", kKindDWord, 4, 112},
    {"UserMachine", kKindVarString, 8097, 120},
    {"UserMailAddress", kKindVarString, 8097, 8217},
    {"AdminMachine", kKindVarString, 8097, 16314},
    {"AdminMailAddress", kKindVarString, 8097, 24411},
    {"Status", kKindDWord, 4, 32524},
    {"Editor", kKindString, 16, 32508},
    {"AccessMode", kKindDWord, 4, 12},
    {"PollInterval", kKindDWord, 4, 16},
    {"ObjectType", kKindDWord, 4, 32528},
    {"UserExecName", kKindVarString, 8097, 32536},
    {"UserExecParams", kKindVarString, 8097, 40633},
    {"AdminExecName", kKindVarString, 8097, 48730},
    {"AdminExecParams", kKindVarString, 8097, 56827},
    {"Enabled", kKindBool, 4, 32532},
    {nullptr, 0, 0, 0},
};

// The first row whose name equals NAME byte for byte (case-sensitive), or null
// (also for a null NAME). Used when reading "Data" values.
const QuotaField* FindField(const char* name);

// As FindField, without regard to case (Windows-1252 folding). Used for the
// header line of import texts.
const QuotaField* FindFieldByHeader(const char* name);

// Sets every field that has a default: Quota 80000; IncludeSubs, AccessMode and
// Enabled 1; level thresholds 75, 90 and 100, actions 0, 1 and 2, level switches
// and notify switches 0; Status and ObjectType 0; the eight long texts empty.
// PollInterval, Editor and the padding keep what the buffer held. A null RECORD is
// ignored.
void InitQuotaRecord(QuotaRecord* record);

// The field's bytes inside RECORD.
inline unsigned char* FieldAddress(QuotaRecord* record, const QuotaField& field) {
  return reinterpret_cast<unsigned char*>(record) + field.offset;
}
inline const unsigned char* FieldAddress(const QuotaRecord* record, const QuotaField& field) {
  return reinterpret_cast<const unsigned char*>(record) + field.offset;
}

}  // namespace zarvel::api
