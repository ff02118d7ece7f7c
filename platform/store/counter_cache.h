// A cache for what a process reads from the store and asks for again and again
// (machines, path roots, performance data, prefetched listings): an answer is
// kept, by a key of the caller's, while the store's change counter
// (Store::ChangeCounter) stands, so that asking again costs no round trip until
// something is written to the store by any process. An answer read while the
// counter moved is not kept. While the calling thread holds a transaction
// scope (OpenTransactionScopes), nothing is answered from the cache nor kept:
// writes inside a scope move the counter only at the commit, and the thread
// must see its own writes.
//
// Thread safety: every method may be called from several threads at once.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/store/store.h"

namespace zarvel::host {

// The transaction scopes (RegistryTransaction) the calling thread holds open.
inline int& OpenTransactionScopes() {
  static thread_local int scopes = 0;
  return scopes;
}

template <class Value>
class CounterCache {
 public:
  // MAX_ENTRIES bounds what is kept: Lookup keeps nothing more once it is
  // reached; KeepAll makes room.
  explicit CounterCache(size_t max_entries) : max_entries_(max_entries) {}

  // READ's answer (its error, and *VALUE when it is ERROR_SUCCESS) for KEY,
  // from the cache while it holds for the current store.
  DWORD Lookup(const std::string& key, Value* value, const std::function<DWORD(Value*)>& read) {
    if (OpenTransactionScopes() > 0) return read(value);
    DWORD error = ERROR_SUCCESS;
    std::shared_ptr<Store> store = CurrentStore(&error);
    const uint64_t counter = store ? store->ChangeCounter() : 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!Holds(store.get(), counter)) {
        Restart(store.get(), counter);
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

  // True with *ERROR (and *VALUE when it is ERROR_SUCCESS) and *COUNTER (the
  // counter it holds at) when an answer for KEY is kept for the current store;
  // nothing is read.
  bool Find(const std::string& key, DWORD* error, Value* value, uint64_t* counter) {
    if (OpenTransactionScopes() > 0) return false;
    DWORD open_error = ERROR_SUCCESS;
    std::shared_ptr<Store> store = CurrentStore(&open_error);
    if (store == nullptr) return false;
    const uint64_t now = store->ChangeCounter();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Holds(store.get(), now)) return false;
    auto found = entries_.find(key);
    if (found == entries_.end()) return false;
    *error = found->second.error;
    if (*error == ERROR_SUCCESS) *value = found->second.value;
    *counter = now;
    return true;
  }

  // Keeps ANSWERS (key, error, value), read by one read of STORE that began
  // when its counter was COUNTER, unless the counter has moved since. When
  // they would not fit beside what is kept, the answers of the oldest KeepAll
  // calls are dropped first (a caller reading ahead keeps the batch in use).
  void KeepAll(Store& store, uint64_t counter,
               std::vector<std::pair<std::string, std::pair<DWORD, Value>>> answers) {
    if (OpenTransactionScopes() > 0 || answers.size() > max_entries_) return;
    DWORD error = ERROR_SUCCESS;
    std::shared_ptr<Store> current = CurrentStore(&error);
    if (current == nullptr || current->path() != store.path()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (store.ChangeCounter() != counter) return;
    if (!Holds(&store, counter)) Restart(&store, counter);
    while (entries_.size() + answers.size() > max_entries_ && !batches_.empty()) {
      for (const std::string& key : batches_.front()) entries_.erase(key);
      batches_.pop_front();
    }
    if (entries_.size() + answers.size() > max_entries_) Restart(&store, counter);
    std::vector<std::string> keys;
    for (auto& [key, answer] : answers) {
      Entry& entry = entries_[key];
      entry.error = answer.first;
      entry.value = std::move(answer.second);
      keys.push_back(key);
    }
    batches_.push_back(std::move(keys));
  }

 private:
  struct Entry {
    DWORD error = ERROR_SUCCESS;
    Value value{};
  };

  // Under mutex_: whether the entries are of STORE at COUNTER.
  bool Holds(Store* store, uint64_t counter) const {
    return store != nullptr && store->path() == path_ && counter == counter_;
  }
  void Restart(Store* store, uint64_t counter) {
    entries_.clear();
    batches_.clear();
    path_ = store ? store->path() : std::string();
    counter_ = counter;
  }

  const size_t max_entries_;
  std::mutex mutex_;
  std::string path_;  // the store the entries were read from
  uint64_t counter_ = 0;
  std::map<std::string, Entry> entries_;
  std::deque<std::vector<std::string>> batches_;  // the keys of each KeepAll, oldest first
};

}  // namespace zarvel::host
