// The walk of the counter reader over a server's performance data: finding the
// "Quotas" object in the counter-name table and its instances in the "Global"
// block (layout: platform/perf/perf_layout.h).
//
// Both walks are bounded by the data they are given: lengths, offsets and
// counts that point past the data end the walk of that part, and nothing outside
// [data, data + size) is ever read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/kernel/win32_types.h"

namespace zarvel::report {

// Longest instance name kept in a QuotaUsage; longer names are cut to it.
constexpr size_t kMaxObjectName = 511;
// Index texts and names of the counter table are examined within this many
// characters (the terminator included).
constexpr size_t kCounterEntryBuffer = 200;

// One counter's value as the counter definition's size says: a 64-bit value
// when CounterSize is 8, otherwise the 32 bits at its offset (whatever another
// publisher wrote in the size field).
struct CounterReading {
  ULONGLONG value = 0;  // a 32-bit value zero-extended
  bool wide = false;    // read as 64 bits
};

// The decimal text the programs print for READING: a 64-bit value unsigned; a
// 32-bit value as a signed 32-bit number, so that one with its top bit set
// prints negative as it always has.
std::string CounterText(const CounterReading& reading);

// The record handed to a program's sink for each instance.
struct QuotaUsage {
  char object[kMaxObjectName + 1] = {};  // the instance name, ANSI
  CounterReading quota;                  // the quota limit in bytes
  CounterReading current_size;           // "Current Size" in bytes
};

// Title indexes worked out from "Counter 009". All stay 0 when "Current Size"
// does not follow "Quotas" in the table.
struct CounterIndexes {
  bool quotas_seen = false;  // a "Quotas" name is in the table
  bool found = false;        // a "Current Size" follows it
  int64_t current_size = 0;  // N
  int64_t object = 0;        // N - 2
  int64_t quota = 0;         // N + 2
};

// Scans the counter-name table TABLE (SIZE bytes: index and name texts in
// pairs, each ended by a NUL or by the end of the data).
CounterIndexes FindCounterIndexes(const BYTE* table, size_t size);

// The leading signed decimal of TEXT (leading blanks and a sign accepted,
// reading stops at the first non-digit), within kCounterEntryBuffer - 1
// characters and saturated to the 32-bit range; 0 when there is none.
int64_t ParseIndexText(const char* text, size_t length);

using QuotaUsageSink = std::function<void(const QuotaUsage&)>;

// Walks the "Global" block DATA (SIZE bytes) and hands every instance of the
// object whose title index is INDEXES.object that carries both counters to SINK,
// in the order of the data. Nothing is handed when INDEXES.found is false.
void WalkQuotaInstances(const BYTE* data, size_t size, const CounterIndexes& indexes,
                        const QuotaUsageSink& sink);

}  // namespace zarvel::report
