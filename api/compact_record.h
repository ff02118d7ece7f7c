// The CompactRecord: the wire form of a QuotaRecord on the service's pipe
// (layout in api/service_protocol.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvapi.h"

namespace zarvel::api::service {

// The bytes RECORD takes in compact form: 168 plus, for each non-empty string,
// its length and a NUL. A long text without a NUL in its slot counts as its first
// 8096 characters, an Editor without one as its first 15.
size_t CompactRecordSize(const QuotaRecord& record);

// Writes RECORD in compact form at OUT (any alignment). False, with nothing
// written, when it needs more than CAPACITY bytes; else true and *LENGTH. The
// four unused bytes are written as zeros.
bool EncodeCompactRecord(const QuotaRecord& record, uint8_t* out, size_t capacity,
                         size_t* length);

// Reads the compact record of LENGTH bytes at DATA into RECORD, writing only the
// fields the compact form carries (padding is left alone). False, with RECORD
// untouched, when LENGTH is shorter than the fixed part. Each string is read
// from its offset to its NUL, bounded by both the data and its field: an offset
// of 0 or one outside the string area (168 to LENGTH - 1) gives an empty
// string; a string that reaches the end of the data without a NUL ends there;
// a string longer than its field keeps what fits with a NUL (8096 characters,
// 15 for Editor).
bool DecodeCompactRecord(const uint8_t* data, size_t length, QuotaRecord* record);

}  // namespace zarvel::api::service
