/*
 * Answers machine lookups from one process-wide cache keyed by the folded name, which the batched
 * prefetch fills ahead of single lookups.
 */
#include "platform/store/machine_roots.h"

#include <utility>

#include "platform/store/counter_cache.h"
#include "platform/text/text.h"

namespace zarvel::host {
namespace {

CounterCache<MachineRoots>& Cache() {
  static auto* cache = new CounterCache<MachineRoots>(4096);  // outlives static destructors
  return *cache;
}

}  // namespace

DWORD CachedMachineRoots(Store& store, std::string_view name, MachineRoots* roots) {
  return Cache().Lookup(FoldKey(name), roots,
                        [&](MachineRoots* read) { return store.FindMachine(name, read); });
}

DWORD PrefetchMachineRoots(Store& store, const std::vector<std::string>& names,
                           std::vector<MachineLookup>* found) {
  // Taken before the read: KeepAll drops the batch if the counter has moved since, so a write
  // during the read cannot leave old roots in the cache.
  const uint64_t counter = store.ChangeCounter();
  if (DWORD e = store.FindMachines(names, found)) return e;
  std::vector<std::pair<std::string, std::pair<DWORD, MachineRoots>>> answers;
  // A name's error is kept beside its roots, so a failed lookup is answered from the cache too.
  for (size_t i = 0; i < names.size(); ++i)
    answers.push_back({FoldKey(names[i]), {(*found)[i].error, (*found)[i].roots}});
  Cache().KeepAll(store, counter, std::move(answers));
  return ERROR_SUCCESS;
}

}  // namespace zarvel::host
