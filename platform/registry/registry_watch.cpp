#include "platform/registry/registry_watch.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zarvel::host {
namespace {

// The watches of one store and the thread that checks them.
class StoreWatcher {
 public:
  explicit StoreWatcher(std::shared_ptr<Store> store) : store_(std::move(store)) {}

  // Adds WATCH; true when the thread must be started (it was not running).
  // Called with the Watcher's lock held.
  bool Add(uint64_t id, Watch watch) {
    std::lock_guard<std::mutex> lock(mutex_);
    watches_.emplace(id, std::move(watch));
    if (running_) return false;
    running_ = true;
    return true;
  }

  void TakeWatchesOf(uintptr_t handle, std::vector<std::function<void()>>* fire) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = watches_.begin(); it != watches_.end();) {
      if (it->second.handle == handle) {
        fire->push_back(std::move(it->second.signal));
        it = watches_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Ends the thread when no watch is left (called with the Watcher's lock held).
  bool Retire() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!watches_.empty()) return false;
    running_ = false;
    return true;
  }

  // The thread's work until no watch is left: waits for the store to change,
  // then compares the signature of every watch whose counter moved. A wait
  // ends after kIdleWaitMs at the latest, to notice closed handles.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t seen = Oldest();
    while (!watches_.empty()) {
      lock.unlock();
      uint64_t now = store_->WaitForChange(seen, kIdleWaitMs);
      lock.lock();
      if (now == seen) {
        seen = Oldest();
        continue;
      }
      std::vector<Check> checks;
      for (auto& [id, w] : watches_)
        if (w.counter != now)
          checks.push_back({id, w.key, w.subtree, w.parts, w.signature, false});
      lock.unlock();
      // The store is read without the lock, so that Add and HandleClosed never
      // wait for it; watches dropped meanwhile are skipped afterwards.
      for (Check& c : checks) {
        uint64_t signature = 0;
        c.fired = store_->Signature(c.key, c.subtree, c.parts, &signature) != ERROR_SUCCESS ||
                  signature != c.signature;
      }
      std::vector<std::function<void()>> fire;
      lock.lock();
      for (Check& c : checks) {
        auto it = watches_.find(c.id);
        if (it == watches_.end()) continue;
        if (c.fired) {
          fire.push_back(std::move(it->second.signal));
          watches_.erase(it);
        } else {
          it->second.counter = now;
        }
      }
      seen = now;
      lock.unlock();
      for (auto& f : fire) f();
      lock.lock();
    }
  }

 private:
  static constexpr uint32_t kIdleWaitMs = 1000;

  struct Check {
    uint64_t id;
    KeyId key;
    bool subtree;
    unsigned parts;
    uint64_t signature;
    bool fired;
  };

  // The counter the oldest watch was asked at, so that a change between that
  // and now is not slept through. Called with the lock held.
  uint64_t Oldest() const {
    uint64_t oldest = store_->ChangeCounter();
    for (const auto& [id, w] : watches_)
      if (w.counter != oldest) return w.counter;  // any stale one: check at once
    return oldest;
  }

  std::shared_ptr<Store> store_;
  std::mutex mutex_;
  std::map<uint64_t, Watch> watches_;
  bool running_ = false;
};

class Watcher {
 public:
  static Watcher& Get() {
    static Watcher* watcher = new Watcher;  // its threads may outlive static destructors
    return *watcher;
  }

  void Add(Watch watch) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Store* key = watch.store.get();
    auto& slot = stores_[key];
    if (!slot) slot = std::make_shared<StoreWatcher>(watch.store);
    std::shared_ptr<StoreWatcher> store_watcher = slot;
    if (!store_watcher->Add(next_id_++, std::move(watch))) return;
    std::thread([this, key, store_watcher] {
      do {
        store_watcher->Run();
      } while (!Retire(key, *store_watcher));
    }).detach();
  }

  // Fires and drops every watch of HANDLE.
  void HandleClosed(uintptr_t handle) {
    std::vector<std::shared_ptr<StoreWatcher>> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& [store, w] : stores_) all.push_back(w);
    }
    std::vector<std::function<void()>> fire;
    for (auto& w : all) w->TakeWatchesOf(handle, &fire);
    for (auto& f : fire) f();
  }

 private:
  // Drops the watcher of KEY (and so its hold on the store) when it has no
  // watches left; false when a watch came in meanwhile.
  bool Retire(const Store* key, StoreWatcher& store_watcher) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!store_watcher.Retire()) return false;
    auto it = stores_.find(key);
    if (it != stores_.end() && it->second.get() == &store_watcher) stores_.erase(it);
    return true;
  }

  std::mutex mutex_;
  // By store, while it has watches (its thread runs then).
  std::map<const Store*, std::shared_ptr<StoreWatcher>> stores_;
  uint64_t next_id_ = 1;
};

}  // namespace

void AddWatch(Watch watch) { Watcher::Get().Add(std::move(watch)); }
void ForgetWatches(uintptr_t handle) { Watcher::Get().HandleClosed(handle); }

}  // namespace zarvel::host
