// Prefetching for a caller that knows in advance which machines it will read
// (a report over a list of servers given on its command line): their machine
// entries, their performance objects and the subkeys of chosen keys, each for
// the whole batch in one round trip, kept while the store's change counter
// stands (platform/store/counter_cache.h). The ordinary calls that follow
// (RegConnectRegistryA, RegQueryValueExA on HKEY_PERFORMANCE_DATA,
// RegOpenKeyExA of a prefetched path from the connected HKEY_LOCAL_MACHINE and
// RegEnumKeyExA over it) are then answered without a round trip; after any
// write to the store they read for themselves, as without a prefetch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/win32_types.h"
#include "platform/store/store.h"

namespace zarvel::host {

// Machines worth prefetching at once, and how many such batches the caches
// keep (the one in use and those read ahead on other threads).
constexpr size_t kPrefetchBatch = 100;
constexpr size_t kPrefetchBatchesKept = 4;
// The published performance data kept of one batch: the machines beyond it
// read their own when they are reached.
constexpr size_t kPrefetchDataBudget = size_t{64} << 20;

// Prefetches, for every machine of MACHINES (as RegConnectRegistryA takes
// them), its entry and, when it can be reached, the subkeys of
// HKEY_LOCAL_MACHINE\PATH for every path of HKLM_PATHS (backslash-separated)
// and, with PERFORMANCE, its performance objects. Two round trips; nothing is
// reported but the store's error (a machine or key that is missing is an
// answer too, kept as such). Several threads may prefetch at once (a caller
// reading ahead); each batch is then one round trip of its own on the
// engines that can serve them in parallel.
DWORD PrefetchMachines(const std::vector<std::string>& machines,
                       const std::vector<std::string>& hklm_paths, bool performance);

// A key that PrefetchMachines listed.
struct PrefetchedKey {
  KeyId key = 0;
  std::vector<std::string> names;  // its subkeys, in enumeration order
};

// For RegOpenKeyExA: the key LEVELS below BASE as prefetched: *ERROR is
// ERROR_SUCCESS with *KEY, or ERROR_FILE_NOT_FOUND (a level is missing), and
// *COUNTER the change counter the answer holds at. False when none is kept.
bool FindPrefetchedKey(KeyId base, const std::vector<std::string_view>& levels, DWORD* error,
                       PrefetchedKey* key, uint64_t* counter);

}  // namespace zarvel::host
