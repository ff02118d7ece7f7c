// A cache for what a process reads from the store and asks for again and again
// (path roots, performance data): an answer is kept, by a key of the caller's,
// while the store's change counter (Store::ChangeCounter) stands, so that asking
// again costs no round trip until something is written to the store by any
// process. An answer read while the counter moved is not kept.
//
// Thread safety: every method may be called from several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/store/store.h"

namespace zarvel::host {

template <class Value>
class CounterCache {
 public:
  explicit CounterCache(size_t max_entries) : max_entries_(max_entries) {}

  // READ's answer (its error, and *VALUE when it is ERROR_SUCCESS) for KEY,
  // from the cache while it holds for the current store.
  DWORD Lookup(const std::string& key, Value* value, const std::function<DWORD(Value*)>& read) {
    DWORD error = ERROR_SUCCESS;
    std::shared_ptr<Store> store = CurrentStore(&error);
    const uint64_t counter = store ? store->ChangeCounter() : 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (store == nullptr || store->path() != path_ || counter != counter_) {
        entries_.clear();
        path_ = store ? store->path() : std::string();
        counter_ = counter;
      } else if (auto found = entries_.find(key); found != entries_.end()) {
        if (found->second.error == ERROR_SUCCESS) *value = found->second.value;
        return found->second.error;
      }
    }
    // Read outside the lock, so that callers of other keys need not wait.
    Entry entry;
    entry.error = read(&entry.value);
    if (entry.error == ERROR_SUCCESS) *value = entry.value;
    std::lock_guard<std::mutex> lock(mutex_);
    if (store != nullptr && store->path() == path_ && counter_ == counter &&
        store->ChangeCounter() == counter && entries_.size() < max_entries_)
      entries_.emplace(key, std::move(entry));
    return entry.error;
  }

 private:
  struct Entry {
    DWORD error = ERROR_SUCCESS;
    Value value{};
  };
  const size_t max_entries_;
  std::mutex mutex_;
  std::string path_;  // the store the entries were read from
  uint64_t counter_ = 0;
  std::map<std::string, Entry> entries_;
};

}  // namespace zarvel::host
