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

// The PERF_OBJECT_TYPE block of the object at OBJECT_INDEX with NUM_COUNTERS
// 32-bit counters (title indexes OBJECT_INDEX + 2, + 4, ...) and INSTANCES.
// False when an instance's values do not match NUM_COUNTERS, a name is longer
// than kPerfMaxInstanceName or the block would not fit in 32 bits.
bool BuildObjectBlock(DWORD object_index, DWORD num_counters,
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
