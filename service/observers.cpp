#include "service/quota_counters.h"
#include "service/quota_observer.h"

namespace zarvel::service {
namespace {

// The performance object "Quotas": published at the start, refreshed by its own
// worker at the interval and after every change, withdrawn at the stop.
class CountersObserver : public QuotaObserver {
 public:
  CountersObserver(const std::string& machine, uint32_t interval_ms)
      : counters_(machine, interval_ms) {}
  void Started(const std::string&) override { counters_.Start(); }
  void DefinitionChanged(const std::string&) override { counters_.RequestRefresh(); }
  void Stopping() override { counters_.Stop(); }

 private:
  QuotaCounters counters_;
};

}  // namespace

std::vector<std::unique_ptr<QuotaObserver>> MakeObservers(const std::string& machine,
                                                          uint32_t interval_ms) {
  std::vector<std::unique_ptr<QuotaObserver>> observers;
  observers.push_back(std::make_unique<CountersObserver>(machine, interval_ms));
  return observers;
}

}  // namespace zarvel::service
