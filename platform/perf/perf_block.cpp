/*
 * Lays out performance data as contiguous bytes: a block for one object, a global block that puts
 * a header before several of them, and a table that gives names to the index numbers.
 * BuildObjectBlock checks its input and computes every size before it writes, because the lengths
 * stand ahead of the data they describe. Its numbering of counters and that of BuildCounterTable
 * must stay the same, or readers would look up wrong names. The functions share no state; each
 * result is a new vector.
 */
#include "platform/perf/perf_block.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <limits>

#include "platform/text/text.h"
#include "platform/perf/perf_layout.h"

namespace zarvel::host {
namespace {

using perf::AlignUp;

// Blocks stay well below 4 GiB so that every length and offset fits a DWORD.
constexpr size_t kMaxBlockSize = size_t{1} << 30;

// Copies the value's memory as it stands, so T must be a plain struct or integer whose layout is
// that of the format.
template <class T>
void Append(std::vector<BYTE>* out, const T& value) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&value);
  out->insert(out->end(), p, p + sizeof(T));
}

// The UTF-16 form of TEXT with its NUL, as bytes padded to the alignment.
void AppendPaddedName(std::vector<BYTE>* out, const std::vector<WCHAR>& units) {
  // The padding is counted from the name's own start, to agree with the lengths computed by
  // AlignUp(NameBytes(...)) elsewhere.
  size_t start = out->size();
  for (WCHAR u : units) Append(out, u);
  Append(out, WCHAR{0});
  out->resize(start + AlignUp(static_cast<DWORD>(out->size() - start)), 0);
}

// Counts the closing NUL: 3 units give (3 + 1) * 2 = 8 bytes.
DWORD NameBytes(size_t units) { return static_cast<DWORD>((units + 1) * sizeof(WCHAR)); }

void SplitTime(ULONGLONG value, DWORD* low, DWORD* high) {
  *low = static_cast<DWORD>(value);
  *high = static_cast<DWORD>(value >> 32);
}

}  // namespace

// Returns false before any output is built when the input does not fit, and *BLOCK is replaced
// only on success. No instances is valid and gives a block of definitions alone.
bool BuildObjectBlock(DWORD object_index, const std::vector<DWORD>& counter_sizes,
                      const std::vector<PerfInstance>& instances, std::vector<BYTE>* block) {
  if (counter_sizes.size() > kPerfMaxCounters) return false;
  const DWORD num_counters = static_cast<DWORD>(counter_sizes.size());
  // Each value at an offset that is a multiple of its size, after the block's
  // own length field.
  std::vector<DWORD> offsets;
  DWORD values_end = sizeof(perf::PERF_COUNTER_BLOCK);
  for (DWORD size : counter_sizes) {
    if (size != perf::kPerfCounterSize32 && size != perf::kPerfCounterSize64) return false;
    // Integer division rounds up to a multiple of SIZE. For sizes 8, 4, 8 the offsets are 8, 16
    // and 24: the last value would start at 20, and (20 + 7) / 8 * 8 is 24.
    values_end = (values_end + size - 1) / size * size;
    offsets.push_back(values_end);
    values_end += size;
  }
  // Rounded up so that the instance definition that follows starts aligned again.
  const DWORD counter_block_size = AlignUp(values_end);
  size_t total =
      sizeof(perf::PERF_OBJECT_TYPE) + num_counters * sizeof(perf::PERF_COUNTER_DEFINITION);
  // The names in UTF-16, whose units (not the bytes of the text) the block holds.
  std::vector<std::vector<WCHAR>> names;
  names.reserve(instances.size());
  for (const PerfInstance& instance : instances) {
    // Each instance must bring one value for each counter, as the values are later read by counter
    // index. The name limit applies to the bytes of the text, not to its UTF-16 units.
    if (instance.values.size() != num_counters || instance.name.size() > kPerfMaxInstanceName)
      return false;
    // Too large a value for a 32-bit counter is refused, so the narrowing cast further down loses
    // nothing.
    for (DWORD i = 0; i < num_counters; ++i)
      if (counter_sizes[i] == perf::kPerfCounterSize32 && instance.values[i] > 0xFFFFFFFFull)
        return false;
    names.push_back(ToUtf16(instance.name));
    // This sum must match what the second loop over the instances appends, since it becomes
    // TotalByteLength. Testing the limit on each pass also keeps the sum from growing far beyond
    // it.
    total += sizeof(perf::PERF_INSTANCE_DEFINITION) + AlignUp(NameBytes(names.back().size())) +
             counter_block_size;
    if (total > kMaxBlockSize) return false;
  }
  if (instances.size() > static_cast<size_t>(std::numeric_limits<LONG>::max())) return false;

  std::vector<BYTE> out;
  out.reserve(total);
  perf::PERF_OBJECT_TYPE object{};
  object.TotalByteLength = static_cast<DWORD>(total);
  object.HeaderLength = sizeof(perf::PERF_OBJECT_TYPE);
  // The distance from the start of the object to its first instance.
  object.DefinitionLength =
      object.HeaderLength +
      num_counters * static_cast<DWORD>(sizeof(perf::PERF_COUNTER_DEFINITION));
  object.ObjectNameTitleIndex = object_index;
  object.ObjectHelpTitleIndex = object_index + 1;
  object.DetailLevel = perf::kPerfDetailNovice;
  object.NumCounters = num_counters;
  object.DefaultCounter = 0;
  object.NumInstances = static_cast<LONG>(instances.size());
  Append(&out, object);
  for (DWORD i = 0; i < num_counters; ++i) {
    perf::PERF_COUNTER_DEFINITION counter{};
    counter.ByteLength = sizeof(perf::PERF_COUNTER_DEFINITION);
    // Names and help texts alternate: for object 100 the counters are named by 102 and 104, with
    // help at 103 and 105.
    counter.CounterNameTitleIndex = object_index + 2 * (i + 1);
    counter.CounterHelpTitleIndex = counter.CounterNameTitleIndex + 1;
    counter.DetailLevel = perf::kPerfDetailNovice;
    counter.CounterType = counter_sizes[i] == perf::kPerfCounterSize64
                              ? perf::kPerfCounterLargeRawcount
                              : perf::kPerfCounterRawcount;
    counter.CounterSize = counter_sizes[i];
    counter.CounterOffset = offsets[i];
    Append(&out, counter);
  }
  for (size_t n = 0; n < instances.size(); ++n) {
    const PerfInstance& instance = instances[n];
    const std::vector<WCHAR>& name = names[n];
    perf::PERF_INSTANCE_DEFINITION definition{};
    definition.NameOffset = sizeof(perf::PERF_INSTANCE_DEFINITION);
    // NameLength is the exact length with the NUL, while ByteLength includes the padding and leads
    // to the counter block.
    definition.NameLength = NameBytes(name.size());
    definition.ByteLength = definition.NameOffset + AlignUp(definition.NameLength);
    // In this format -1 means that the instance has no unique number and is known by its name.
    definition.UniqueID = -1;
    Append(&out, definition);
    AppendPaddedName(&out, name);
    size_t block_start = out.size();
    // The zero fill covers the gaps between values. The addresses of the values are taken after
    // this resize, as growing a vector may move its bytes.
    out.resize(block_start + counter_block_size, 0);
    perf::PERF_COUNTER_BLOCK counter_block{counter_block_size};
    std::memcpy(out.data() + block_start, &counter_block, sizeof counter_block);
    for (DWORD i = 0; i < num_counters; ++i) {
      BYTE* value = out.data() + block_start + offsets[i];
      if (counter_sizes[i] == perf::kPerfCounterSize64) {
        ULONGLONG wide = instance.values[i];
        std::memcpy(value, &wide, sizeof wide);
      } else {
        DWORD narrow = static_cast<DWORD>(instance.values[i]);
        std::memcpy(value, &narrow, sizeof narrow);
      }
    }
  }
  *block = std::move(out);
  return true;
}

// Checks the lengths and the counter count in the object header only; it does not walk the counter
// definitions or the instances.
bool IsWellFormedObjectBlock(const std::vector<BYTE>& block) {
  perf::PERF_OBJECT_TYPE object;
  if (!perf::ReadStruct(block.data(), block.size(), 0, &object)) return false;
  // With the stated total tied to the real size, the comparisons that follow are bounded by bytes
  // that exist.
  if (object.TotalByteLength != block.size() || block.size() > kMaxBlockSize) return false;
  if (object.HeaderLength < sizeof object || object.DefinitionLength < object.HeaderLength ||
      object.DefinitionLength > object.TotalByteLength)
    return false;
  // The subtraction is unsigned and relies on the check above that DefinitionLength is not below
  // HeaderLength.
  if (object.NumCounters > kPerfMaxCounters ||
      object.NumCounters * sizeof(perf::PERF_COUNTER_DEFINITION) >
          object.DefinitionLength - object.HeaderLength)
    return false;
  return true;
}

// Joins finished object blocks in the order given, without looking inside them; each pointer must
// be non-null.
std::vector<BYTE> BuildGlobalBlock(const std::string& system_name,
                                   const std::vector<const std::vector<BYTE>*>& objects) {
  std::vector<WCHAR> name = ToUtf16(system_name);
  perf::PERF_DATA_BLOCK header{};
  header.Signature[0] = 'P';
  header.Signature[1] = 'E';
  header.Signature[2] = 'R';
  header.Signature[3] = 'F';
  header.LittleEndian = 1;
  header.Version = perf::kPerfDataVersion;
  header.Revision = perf::kPerfDataRevision;
  header.SystemNameOffset = sizeof(perf::PERF_DATA_BLOCK);
  header.SystemNameLength = NameBytes(name.size());
  // The header length takes in the padded system name, so the first object block begins exactly
  // there.
  header.HeaderLength = header.SystemNameOffset + AlignUp(header.SystemNameLength);
  header.NumObjectTypes = static_cast<DWORD>(objects.size());
  header.DefaultObject = 0;

  // A single clock reading feeds both the calendar fields and the tick counts, so they describe
  // the same moment.
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  auto since_epoch = now.time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000;
  // The fields follow the platform's SYSTEMTIME order, with the weekday before the day. The tm
  // struct counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3.
  header.SystemTime[0] = static_cast<WORD>(utc.tm_year + 1900);
  header.SystemTime[1] = static_cast<WORD>(utc.tm_mon + 1);
  header.SystemTime[2] = static_cast<WORD>(utc.tm_wday);
  header.SystemTime[3] = static_cast<WORD>(utc.tm_mday);
  header.SystemTime[4] = static_cast<WORD>(utc.tm_hour);
  header.SystemTime[5] = static_cast<WORD>(utc.tm_min);
  header.SystemTime[6] = static_cast<WORD>(utc.tm_sec);
  header.SystemTime[7] = static_cast<WORD>(ms);
  // 100 ns units since 1601-01-01, the platform's file-time epoch.
  constexpr ULONGLONG kEpochDifference = 116444736000000000ull;
  // Nanoseconds become 100 ns units before the shift: one second after the start of 1970 is
  // 10000000 + 116444736000000000 = 116444736010000000.
  ULONGLONG ticks = static_cast<ULONGLONG>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count()) /
                        100 +
                    kEpochDifference;
  SplitTime(ticks, &header.PerfTimeLow, &header.PerfTimeHigh);
  // Ten million per second matches the 100 ns unit of PerfTime, so a difference of PerfTime values
  // divided by this gives seconds.
  SplitTime(10000000ull, &header.PerfFreqLow, &header.PerfFreqHigh);
  SplitTime(ticks, &header.PerfTime100nSecLow, &header.PerfTime100nSecHigh);

  size_t total = header.HeaderLength;
  for (const std::vector<BYTE>* object : objects) total += object->size();
  header.TotalByteLength = static_cast<DWORD>(total);

  std::vector<BYTE> out;
  out.reserve(total);
  Append(&out, header);
  AppendPaddedName(&out, name);
  for (const std::vector<BYTE>* object : objects)
    out.insert(out.end(), object->begin(), object->end());
  return out;
}

// Writes index and name as NUL-terminated text in turn, with one more NUL at the end. Object 100
// "Disk" with a counter "Free" gives 100, Disk, 102, Free. The odd help indexes get no entries.
std::vector<BYTE> BuildCounterTable(const std::vector<PerfObjectNames>& objects) {
  // The entries point at the names inside OBJECTS, so sorting moves no text.
  std::vector<std::pair<DWORD, const std::string*>> entries;
  for (const PerfObjectNames& object : objects) {
    entries.emplace_back(object.index, &object.name);
    for (size_t i = 0; i < object.counters.size(); ++i)
      entries.emplace_back(object.index + 2 * static_cast<DWORD>(i + 1), &object.counters[i]);
  }
  // Sorting the numbers, not their text, puts 98 before 100; entries with equal indexes keep the
  // order in which they were given.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<BYTE> out;
  for (const auto& [index, name] : entries) {
    std::string text = std::to_string(index);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    out.insert(out.end(), name->begin(), name->end());
    out.push_back(0);
  }
  out.push_back(0);
  return out;
}

}  // namespace zarvel::host
