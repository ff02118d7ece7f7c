/*
 * Reads in bulk what later registry calls on a list of machines will ask for, and keeps the
 * answers in a process-wide cache. PrefetchMachines first resolves the names to registry roots,
 * then sends one combined subkey request for those that can be reached, and files each answer
 * under its base key and folded path. FindPrefetchedKey builds the same text from its own
 * arguments, so both sides must go through KeyOf.
 */
#include "platform/registry/registry_prefetch.h"

#include <memory>
#include <utility>

#include "platform/kernel/identity.h"
#include "platform/perf/perf_data.h"
#include "platform/registry/registry_path.h"
#include "platform/store/counter_cache.h"
#include "platform/store/machine_roots.h"
#include "platform/store/machines.h"
#include "platform/text/text.h"

namespace zarvel::host {
namespace {

CounterCache<PrefetchedKey>& Keys() {
  static auto* cache =  // outlives static destructors
      new CounterCache<PrefetchedKey>(kPrefetchBatchesKept * kPrefetchBatch);
  return *cache;
}

// The cache's key for the path LEVELS below BASE: levels compare without
// regard to case.
template <class Levels>
std::string KeyOf(KeyId base, const Levels& levels) {
  // Base 7 with levels "A" and "B" gives "7", then a backslash and folded "A", then a backslash
  // and folded "B". Levels from SplitKeyPath hold no backslash, so two different paths cannot run
  // together into one key.
  std::string key = std::to_string(base);
  for (const auto& level : levels) {
    key += '\\';
    AppendFoldKey(level, &key);
  }
  return key;
}

}  // namespace

DWORD PrefetchMachines(const std::vector<std::string>& machines,
                       const std::vector<std::string>& hklm_paths, bool performance) {
  DWORD error = ERROR_SUCCESS;
  std::shared_ptr<Store> store = CurrentStore(&error);
  if (!store) return error;
  if (OpenTransactionScopes() > 0) return ERROR_SUCCESS;  // nothing would be kept
  // Both reads are kept under the counter taken before the first: a write
  // between them moves it, and then nothing is kept.
  const uint64_t counter = store->ChangeCounter();
  std::vector<std::string> names;
  for (const std::string& machine : machines) names.push_back(NormalizeMachineName(machine.c_str()));
  std::vector<MachineLookup> found;
  if (DWORD e = PrefetchMachineRoots(*store, names, &found)) return e;

  // Only paths RegOpenKeyExA would take; no level is no key to list.
  std::vector<std::vector<std::string>> paths;
  for (const std::string& path : hklm_paths) {
    std::vector<std::string_view> levels;
    if (SplitKeyPath(path.c_str(), &levels) == ERROR_SUCCESS && !levels.empty())
      paths.emplace_back(levels.begin(), levels.end());
  }
  const std::string local = LocalComputerName();
  std::vector<SubkeysRequest> requests;
  std::vector<size_t> machine_of;  // the machine (in FOUND) of each request
  for (size_t m = 0; m < found.size(); ++m) {
    const MachineLookup& lookup = found[m];
    if (lookup.error != ERROR_SUCCESS) continue;
    // An offline machine is left out unless it is the local one.
    if (!lookup.roots.info.online && !EqualNoCase(names[m], local)) continue;
    for (const std::vector<std::string>& levels : paths) {
      SubkeysRequest request;
      request.base = lookup.roots.hklm;
      request.components = levels;
      requests.push_back(std::move(request));
      machine_of.push_back(m);
    }
    if (performance) {
      requests.push_back(PerformanceObjectsRequest(lookup.roots.hklm));
      machine_of.push_back(m);
    }
  }
  if (requests.empty()) return ERROR_SUCCESS;
  std::vector<SubkeysResult> results;
  if (DWORD e = store->ReadSubkeys(requests, &results)) return e;

  std::vector<std::pair<std::string, std::pair<DWORD, PrefetchedKey>>> keys;
  std::vector<PrefetchedObjects> objects;
  for (size_t r = 0; r < requests.size(); ++r) {
    SubkeysResult& result = results[r];
    // VALUES marks the performance requests. Their results are passed on by pointer, so RESULTS
    // must stay alive and unmoved until KeepPerformanceObjects returns.
    if (requests[r].values) {
      objects.push_back({found[machine_of[r]].roots.info.name, &result});
      continue;
    }
    // A missing key is an answer worth keeping; after another error nothing is filed for this
    // path.
    if (result.error != ERROR_SUCCESS && result.error != ERROR_FILE_NOT_FOUND) continue;
    PrefetchedKey key;
    key.key = result.key;
    key.names = std::move(result.names);
    keys.push_back(
        {KeyOf(requests[r].base, requests[r].components), {result.error, std::move(key)}});
  }
  Keys().KeepAll(*store, counter, std::move(keys));
  KeepPerformanceObjects(*store, counter, objects);
  return ERROR_SUCCESS;
}

bool FindPrefetchedKey(KeyId base, const std::vector<std::string_view>& levels, DWORD* error,
                       PrefetchedKey* key, uint64_t* counter) {
  if (levels.empty()) return false;
  return Keys().Find(KeyOf(base, levels), error, key, counter);
}

}  // namespace zarvel::host
