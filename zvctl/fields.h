// The fields of a quota record as zvctl names, parses, shows and compares them:
// the 31 fields of the definition's text order, each with the kind of value an
// administrator gives for it (a size, a threshold, a flag, a number or a text).
// The record is the library's QuotaRecord (include/zvapi.h), addressed by its
// public layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zvapi.h"

namespace zarvel::zvctl {

enum class FieldKind {
  kSize,       // uint64 bytes, given with units (units.h)
  kThreshold,  // double percent
  kFlag,       // uint32, 0 or non-zero
  kNumber,     // uint32 code
  kText,       // NUL-terminated text of at most max_text characters
};

struct Field {
  const char* name;  // the field-table name ("L1-Threshold")
  FieldKind kind;
  size_t offset;     // in QuotaRecord
  size_t max_text;   // kText: the longest text the library's setter takes
};

// The fields in the definition's text order.
std::span<const Field> Fields();

// The field named NAME (any letter case), or null.
const Field* FindField(std::string_view name);

// Fills RECORD with the library's defaults for a new definition (PollInterval 0
// and Editor empty, as the library's own allocated records have them).
void InitRecord(QuotaRecord* record);
// InitRecord for a record that holds a definition already (from InitRecord,
// SetField or the library: zero behind each text), touching only the bytes in
// use instead of all 64 KiB.
void ResetRecord(QuotaRecord* record);

// Parses TEXT as FIELD's kind and stores it in RECORD. On failure RECORD is
// unchanged and the result is why ("not a size: 5X").
std::optional<std::string> SetField(QuotaRecord* record, const Field& field,
                                    std::string_view text);

// FIELD of RECORD as JSON: a number of bytes, a number of percent, true/false,
// a number, or a string.
nlohmann::json FieldJson(const QuotaRecord& record, const Field& field);

// FIELD of RECORD for a reader: sizes as "1.5 GiB" (or bytes when EXACT),
// thresholds as "80%", flags as yes/no.
std::string FieldText(const QuotaRecord& record, const Field& field, bool exact);

// Whether FIELD holds the same value in A and B (flags as on/off, thresholds
// equal to the precision the stored text keeps).
bool FieldEqual(const QuotaRecord& a, const QuotaRecord& b, const Field& field);

// Helpers for the record's raw slots.
uint64_t QuotaBytes(const QuotaRecord& record);
std::string TextOf(const QuotaRecord& record, const Field& field);

}  // namespace zarvel::zvctl
