#include "service/quota_observer.h"
#include "service/usage_monitor.h"

namespace zarvel::service {
namespace {

// The monitor: measures, publishes the performance object "Quotas" and enforces
// the levels on its own worker, started with the service and stopped with it.
class MonitorObserver : public QuotaObserver {
 public:
  explicit MonitorObserver(const UsageMonitorOptions& options) : monitor_(options) {}
  void Started(const std::string&) override { monitor_.Start(); }
  void DefinitionChanged(const std::string& key_name) override { monitor_.Changed(key_name); }
  void Stopping() override { monitor_.Stop(); }

 private:
  UsageMonitor monitor_;
};

}  // namespace

std::vector<std::unique_ptr<QuotaObserver>> MakeObservers(const std::string& machine,
                                                          uint32_t interval_ms, ServiceLog* log,
                                                          std::function<void(size_t)> measured) {
  UsageMonitorOptions options;
  options.log = log;
  options.first_round_done = std::move(measured);
  options.machine = machine;
  options.interval_ms = interval_ms;
  std::vector<std::unique_ptr<QuotaObserver>> observers;
  observers.push_back(std::make_unique<MonitorObserver>(options));
  return observers;
}

}  // namespace zarvel::service
