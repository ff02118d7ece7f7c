#include "platform/registry/registry_watch.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zarvel::host {
namespace {

class Watcher {
 public:
  static Watcher& Get() {
    static Watcher* watcher = new Watcher;  // its thread may outlive static destructors
    return *watcher;
  }

  void Add(Watch watch) {
    std::lock_guard<std::mutex> lock(mutex_);
    watches_.emplace(next_id_++, std::move(watch));
    if (!running_) {
      running_ = true;
      std::thread([this] { Run(); }).detach();
    }
  }

  // Fires and drops every watch of HANDLE.
  void HandleClosed(uintptr_t handle) {
    std::vector<std::function<void()>> fire;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = watches_.begin(); it != watches_.end();) {
        if (it->second.handle == handle) {
          fire.push_back(std::move(it->second.signal));
          it = watches_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& f : fire) f();
  }

 private:
  static constexpr auto kPollInterval = std::chrono::milliseconds(20);

  struct Check {
    uint64_t id;
    std::shared_ptr<Store> store;
    KeyId key;
    bool subtree;
    unsigned parts;
    uint64_t counter;
    uint64_t signature;
    bool fired = false;
  };

  // The store is read without the lock, so that Add and HandleClosed never wait
  // for it; watches dropped meanwhile are skipped afterwards.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!watches_.empty()) {
      wake_.wait_for(lock, kPollInterval);
      std::vector<Check> checks;
      for (auto& [id, w] : watches_)
        checks.push_back({id, w.store, w.key, w.subtree, w.parts, w.counter, w.signature});
      lock.unlock();
      for (Check& c : checks) {
        uint64_t counter = c.store->ChangeCounter();
        if (counter == c.counter) continue;
        c.counter = counter;
        uint64_t signature = 0;
        c.fired = c.store->Signature(c.key, c.subtree, c.parts, &signature) != ERROR_SUCCESS ||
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
          it->second.counter = c.counter;
        }
      }
      lock.unlock();
      for (auto& f : fire) f();
      lock.lock();
    }
    running_ = false;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<uint64_t, Watch> watches_;
  uint64_t next_id_ = 1;
  bool running_ = false;
};

}  // namespace

void AddWatch(Watch watch) { Watcher::Get().Add(std::move(watch)); }
void ForgetWatches(uintptr_t handle) { Watcher::Get().HandleClosed(handle); }

}  // namespace zarvel::host
