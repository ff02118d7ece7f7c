// Performance data of a machine, as HKEY_PERFORMANCE_DATA serves it, and the
// publishing interface through which services make their objects visible.
//
// Layout of the blocks: platform/perf/perf_layout.h (drawn there and in
// docs/perf_data.md). Everything published lives in the machine's registry below
// SYSTEM\ZarvelHost\Perflib, so it is transactional and visible to every process
// of the store:
//
//   Perflib\Objects\<index>   one key per registered object, named by its title
//                             index in decimal
//     "Name"      REG_SZ        the object's name ("Quotas")
//     "Counters"  REG_MULTI_SZ  its counter names, in order
//     "CounterSizes" REG_BINARY one DWORD per counter: the bytes of its value,
//                               4 or 8 (absent: every counter is 32-bit)
//     "Data"      REG_BINARY    the published PERF_OBJECT_TYPE block (absent
//                               while nothing is published)
//
// Title indexes are allocated per machine in slots of kPerfSlotStride from
// kPerfFirstIndex: an object at index I has its counters at I + 2, I + 4, ...
// (the odd numbers are the help texts of the names before them).
//
// Thread safety: every function may be called from several threads and
// processes at once; each write is one transaction of the store.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/win32_types.h"
#include "platform/store/store.h"

namespace zarvel::host {

constexpr DWORD kPerfFirstIndex = 1000;
constexpr DWORD kPerfSlotStride = 64;
constexpr DWORD kPerfMaxCounters = kPerfSlotStride / 2 - 1;  // 31

// For a batched read of many machines (platform/registry/registry_prefetch.h):
// the request that reads the performance objects of the machine whose
// HKEY_LOCAL_MACHINE is HKLM, whole.
SubkeysRequest PerformanceObjectsRequest(KeyId hklm);

// What that request found for one machine, named as the store has it.
struct PrefetchedObjects {
  std::string name;
  const SubkeysResult* read = nullptr;
};

// Keeps what the requests found for MACHINES (read from STORE, the current
// store, by one read that began when its counter was COUNTER), so that their
// performance values are served from it while the counter stands; the first
// machines only, as far as kPrefetchDataBudget goes.
void KeepPerformanceObjects(Store& store, uint64_t counter,
                            const std::vector<PrefetchedObjects>& machines);

// Serves VALUE_NAME of MACHINE with RegQueryValueExA's contract: "Counter 009"
// (REG_MULTI_SZ: the names of every registered object and counter), "Global"
// (REG_BINARY: every published object), or a list of object title indexes in
// decimal separated by blanks (only those objects). DATA may be null to ask the
// size; when *SIZE is too small, ERROR_MORE_DATA with *SIZE set to the size
// needed. Unknown value: ERROR_FILE_NOT_FOUND; unknown or offline machine:
// ERROR_BAD_NETPATH.
DWORD QueryPerformanceValue(const std::string& machine, const char* value_name, LPDWORD type,
                            LPBYTE data, LPDWORD size);

// One instance of a published object: its name (ANSI, at most
// kPerfMaxInstanceName characters) and one value per counter of the object, in
// the order the counters were registered. A 32-bit counter's value must fit in
// 32 bits.
struct PerfInstance {
  std::string name;
  std::vector<ULONGLONG> values;
};
constexpr size_t kPerfMaxInstanceName = 1024;

// Registers the object NAME with COUNTER_NAMES (1 to kPerfMaxCounters names) on
// MACHINE and sets *OBJECT_INDEX to its title index. COUNTER_SIZES gives the
// bytes of each counter's value, 4 (a 32-bit raw count) or 8 (a 64-bit one), in
// the order of the names. Registering a name again keeps its index; when the
// counter names or sizes differ they are replaced and the published data is
// withdrawn. ERROR_INVALID_PARAMETER for an empty or over-long list or name or
// sizes that do not match the names; registry errors pass through
// (ERROR_BAD_NETPATH, ERROR_ACCESS_DENIED).
DWORD RegisterPerfObject(const std::string& machine, const std::string& name,
                         const std::vector<std::string>& counter_names,
                         const std::vector<DWORD>& counter_sizes, DWORD* object_index);

// The same with every counter 32-bit.
DWORD RegisterPerfObject(const std::string& machine, const std::string& name,
                         const std::vector<std::string>& counter_names, DWORD* object_index);

// Replaces the published instances of the object at OBJECT_INDEX by INSTANCES,
// in one write. ERROR_FILE_NOT_FOUND when no object has that index;
// ERROR_INVALID_PARAMETER when an instance's values do not match the object's
// counters (their number, or a value too large for a 32-bit counter) or a name
// is too long.
DWORD PublishPerfInstances(const std::string& machine, DWORD object_index,
                           const std::vector<PerfInstance>& instances);

// Withdraws the published data of the object (it stays registered, so its names
// stay in "Counter 009", but it leaves "Global"). Nothing published is success.
DWORD WithdrawPerfInstances(const std::string& machine, DWORD object_index);

}  // namespace zarvel::host
