// What zvservice tells the modules that follow its definitions (the publisher of
// the performance object "Quotas" is one): the seam for such modules.
//
// The service calls an observer from two threads (the pipe's worker after each
// change, the main thread at the interval) but never from both at once, so an
// observer needs no lock of its own. Calls should be quick: requests wait
// while an observer runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zarvel::service {

class QuotaObserver {
 public:
  virtual ~QuotaObserver() = default;
  // The service serves MACHINE from now on.
  virtual void Started(const std::string& /*machine*/) {}
  // Called every --interval milliseconds while the service runs.
  virtual void Tick() {}
  // The quota definition stored under KEY_NAME (D:/USERS/X) was set, deleted or
  // announced (request 7) as changed.
  virtual void DefinitionChanged(const std::string& /*key_name*/) {}
  // The service stops; no call follows.
  virtual void Stopping() {}
};

class ServiceLog;

// The observers zvservice runs for MACHINE, which it calls every INTERVAL_MS
// milliseconds; they write their events to LOG (not owned, outlives them) and
// call MEASURED (may be empty) once the first round has measured every
// definition, with their number. A module that follows the definitions adds its
// own here (service/observers.cpp).
std::vector<std::unique_ptr<QuotaObserver>> MakeObservers(const std::string& machine,
                                                          uint32_t interval_ms, ServiceLog* log,
                                                          std::function<void(size_t)> measured);

// Several observers behind one, each call made under one lock.
class ObserverSet : public QuotaObserver {
 public:
  explicit ObserverSet(std::vector<std::unique_ptr<QuotaObserver>> observers)
      : observers_(std::move(observers)) {}
  void Started(const std::string& machine) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& o : observers_) o->Started(machine);
  }
  void Tick() override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& o : observers_) o->Tick();
  }
  void DefinitionChanged(const std::string& key_name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& o : observers_) o->DefinitionChanged(key_name);
  }
  void Stopping() override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& o : observers_) o->Stopping();
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<QuotaObserver>> observers_;
};

}  // namespace zarvel::service
