#include "report/perf_walk.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/text/text.h"
#include "platform/perf/perf_layout.h"

namespace zarvel::report {
namespace {

using perf::ReadStruct;

// The NUL-terminated text at OFFSET of DATA, ended by the end of the data when
// its NUL is missing. *NEXT receives the offset after its NUL.
std::string_view TextAt(const BYTE* data, size_t size, size_t offset, size_t* next) {
  const char* start = reinterpret_cast<const char*>(data + offset);
  const void* nul = std::memchr(start, 0, size - offset);
  size_t length = nul == nullptr ? size - offset : static_cast<const char*>(nul) - start;
  *next = offset + length + 1;
  return std::string_view(start, length);
}

// The instance name: UTF-16 units from OFFSET up to a NUL, END or
// kMaxObjectName units, whichever comes first, as UTF-8 cut to the whole
// characters that fit in kMaxObjectName bytes.
void CopyInstanceName(const BYTE* data, size_t offset, size_t end, char* out) {
  std::vector<WCHAR> units;
  while (units.size() < kMaxObjectName && offset + sizeof(WCHAR) <= end) {
    WCHAR unit;
    std::memcpy(&unit, data + offset, sizeof unit);
    if (unit == 0) break;
    units.push_back(unit);
    offset += sizeof unit;
  }
  const std::string text = host::FromUtf16(units.data(), units.size());
  const size_t n = host::WholeCharsWithin(text, kMaxObjectName);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

struct CounterSlot {
  DWORD offset = 0;
  DWORD size = sizeof(DWORD);  // bytes read: 8 for a 64-bit counter, else 4
  bool present = false;
};

CounterSlot SlotOf(const perf::PERF_COUNTER_DEFINITION& counter) {
  DWORD size =
      counter.CounterSize == perf::kPerfCounterSize64 ? perf::kPerfCounterSize64 : sizeof(DWORD);
  return {counter.CounterOffset, size, true};
}

// The walk of one quota object [START, END) of DATA.
void WalkObject(const BYTE* data, size_t start, size_t end, const perf::PERF_OBJECT_TYPE& object,
                const CounterIndexes& indexes, const QuotaUsageSink& sink) {
  // The counter definitions: only those of the two counters matter. A
  // definition that does not fit, or whose length would not move the walk on,
  // ends the list.
  CounterSlot quota;
  CounterSlot current;
  size_t offset = start + object.HeaderLength;
  for (DWORD i = 0; i < object.NumCounters; ++i) {
    perf::PERF_COUNTER_DEFINITION counter;
    if (offset >= end || !ReadStruct(data, end, offset, &counter)) break;
    if (counter.ByteLength < sizeof counter) break;
    if (counter.CounterNameTitleIndex == indexes.quota) quota = SlotOf(counter);
    if (counter.CounterNameTitleIndex == indexes.current_size) current = SlotOf(counter);
    offset += counter.ByteLength;
  }
  if (object.NumInstances <= 0) return;

  offset = start + object.DefinitionLength;
  for (LONG i = 0; i < object.NumInstances; ++i) {
    perf::PERF_INSTANCE_DEFINITION instance;
    if (offset >= end || !ReadStruct(data, end, offset, &instance)) return;
    if (instance.ByteLength < sizeof instance || instance.ByteLength > end - offset) return;
    size_t block_start = offset + instance.ByteLength;
    perf::PERF_COUNTER_BLOCK block;
    if (!ReadStruct(data, end, block_start, &block)) return;
    if (block.ByteLength < sizeof block || block.ByteLength > end - block_start) return;

    QuotaUsage usage;
    if (instance.NameOffset < end - offset)
      CopyInstanceName(data, offset + instance.NameOffset, end, usage.object);
    // A value counts only when it lies inside this instance's counter block.
    auto read_value = [&](const CounterSlot& slot, CounterReading* reading) {
      if (!slot.present || slot.offset > block.ByteLength ||
          block.ByteLength - slot.offset < slot.size)
        return false;
      const BYTE* value = data + block_start + slot.offset;
      reading->wide = slot.size == perf::kPerfCounterSize64;
      if (reading->wide) {
        std::memcpy(&reading->value, value, sizeof reading->value);
      } else {
        DWORD narrow;
        std::memcpy(&narrow, value, sizeof narrow);
        reading->value = narrow;
      }
      return true;
    };
    bool has_quota = read_value(quota, &usage.quota);
    bool has_current = read_value(current, &usage.current_size);
    if (has_quota && has_current) sink(usage);
    offset = block_start + block.ByteLength;
  }
}

}  // namespace

std::string CounterText(const CounterReading& reading) {
  if (reading.wide) return std::to_string(reading.value);
  return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(reading.value)));
}

int64_t ParseIndexText(const char* text, size_t length) {
  if (length > kCounterEntryBuffer - 1) length = kCounterEntryBuffer - 1;
  size_t i = 0;
  while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{1} << 31;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) return -value;
  return value >= kLimit ? kLimit - 1 : value;
}

CounterIndexes FindCounterIndexes(const BYTE* table, size_t size) {
  CounterIndexes indexes;
  size_t offset = 0;
  while (offset < size) {
    size_t next = 0;
    std::string_view index_text = TextAt(table, size, offset, &next);
    offset = next;
    if (offset >= size) break;
    std::string_view name = TextAt(table, size, offset, &next);
    offset = next;
    // A name longer than the entry buffer can equal neither of the two.
    if (name == "Quotas") indexes.quotas_seen = true;
    if (name == "Current Size" && indexes.quotas_seen) {
      indexes.found = true;
      indexes.current_size = ParseIndexText(index_text.data(), index_text.size());
      indexes.object = indexes.current_size - 2;
      indexes.quota = indexes.current_size + 2;
      break;
    }
  }
  return indexes;
}

void WalkQuotaInstances(const BYTE* data, size_t size, const CounterIndexes& indexes,
                        const QuotaUsageSink& sink) {
  if (!indexes.found || data == nullptr) return;
  perf::PERF_DATA_BLOCK block;
  if (!ReadStruct(data, size, 0, &block)) return;
  size_t offset = block.HeaderLength;
  for (DWORD i = 0; i < block.NumObjectTypes; ++i) {
    perf::PERF_OBJECT_TYPE object;
    if (offset >= size || !ReadStruct(data, size, offset, &object)) return;
    // An object must hold its own header and fit in what is left; otherwise
    // neither it nor anything after it can be found.
    if (object.TotalByteLength < sizeof object || object.TotalByteLength > size - offset) return;
    size_t end = offset + object.TotalByteLength;
    if (object.ObjectNameTitleIndex == indexes.object)
      WalkObject(data, offset, end, object, indexes, sink);
    offset = end;
  }
}

}  // namespace zarvel::report
