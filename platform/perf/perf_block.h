// Building the performance-data blocks of platform/perf/perf_layout.h: the pure part
// of the publisher, apart from where the blocks are kept.
#pragma once

#include <string>
#include <vector>

#include "platform/perf/perf_data.h"
#include "platform/kernel/win32_types.h"

namespace zarvel::host {

// One registered object: its title index and names.
struct PerfObjectNames {
  DWORD index = 0;
  std::string name;
  std::vector<std::string> counters;
};

// The PERF_OBJECT_TYPE block of the object at OBJECT_INDEX with one counter per
// entry of COUNTER_SIZES (title indexes OBJECT_INDEX + 2, + 4, ...; each entry
// the bytes of the value, kPerfCounterSize32 or kPerfCounterSize64) and
// INSTANCES. False when a size is neither, an instance's values do not match
// the counters (their number, or a value too large for its 32-bit counter), a
// name is longer than kPerfMaxInstanceName or the block would not fit in 32
// bits.
bool BuildObjectBlock(DWORD object_index, const std::vector<DWORD>& counter_sizes,
                      const std::vector<PerfInstance>& instances, std::vector<BYTE>* block);

// True when BLOCK is one object as BuildObjectBlock makes it: a header that fits,
// TotalByteLength equal to the block's size and definitions inside it. Only such
// blocks are put into "Global".
bool IsWellFormedObjectBlock(const std::vector<BYTE>& block);

// The "Global" block of SYSTEM_NAME holding OBJECTS (each a well-formed object
// block) in the order given; the time fields from the clock.
std::vector<BYTE> BuildGlobalBlock(const std::string& system_name,
                                   const std::vector<const std::vector<BYTE>*>& objects);

// The "Counter 009" table: "index\0name\0" for every object and its counters in
// ascending index order, then a closing NUL.
std::vector<BYTE> BuildCounterTable(const std::vector<PerfObjectNames>& objects);

}  // namespace zarvel::host
