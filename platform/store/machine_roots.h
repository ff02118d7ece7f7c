// The machines of the store as the registry and the machine functions find
// them on every call (RegConnectRegistryA, FindMachine): kept while the
// store's change counter stands (platform/store/counter_cache.h), so that
// asking again costs no round trip until something is written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/store/store.h"

namespace zarvel::host {

// STORE's FindMachine for NAME (STORE is the current store), from the cache
// while it holds.
DWORD CachedMachineRoots(Store& store, std::string_view name, MachineRoots* roots);

// Looks up every name of NAMES in one batched read of STORE (the current
// store) and keeps the answers; *FOUND receives them, in order.
DWORD PrefetchMachineRoots(Store& store, const std::vector<std::string>& names,
                           std::vector<MachineLookup>* found);

}  // namespace zarvel::host
