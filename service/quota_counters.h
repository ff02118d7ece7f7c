// The "Quotas" performance object of the quota service: one instance per quota
// object of the machine, named by the object's path, with its current size
// ("Current Size", title index + 2) and its quota limit (+ 4), both 64-bit
// counters (PERF_COUNTER_LARGE_RAWCOUNT, CounterSize 8), so that every size and
// limit publishes in full.
//
// The sizes are measured by the service's monitor (service/usage_monitor.h) from
// the machine's disk roots and shares: a path with a drive letter is a path on
// the service's own machine (its administrative share X$), a UNC path is
// resolved as it stands (platform/files/host_paths.h). A path that does not
// resolve, or a directory that cannot be read, measures as 0.
#pragma once

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/kernel/win32_types.h"

namespace zarvel::service {

constexpr DWORD kDefaultQuotaLimit = 80000;  // a definition without a Quota entry

// What one instance publishes.
struct QuotaObjectUsage {
  std::string path;  // the object's path, backslashes as defined
  ULONGLONG quota = 0;
  ULONGLONG current_size = 0;
};

// The posix directory of the quota object PATH of MACHINE, or "" when it does
// not resolve.
std::string LocateObject(const std::string& machine, const std::string& path);

// The publisher of one machine: Start() registers the object, Publish() puts
// the instances given (in that order) in place of those published before,
// Stop() (or destruction) withdraws them. Used by one thread at a time.
class QuotaCounters {
 public:
  explicit QuotaCounters(std::string machine);
  ~QuotaCounters();
  QuotaCounters(const QuotaCounters&) = delete;
  QuotaCounters& operator=(const QuotaCounters&) = delete;

  // ERROR_SUCCESS, or the registry's error when the object cannot be registered.
  DWORD Start();
  DWORD Publish(const std::vector<QuotaObjectUsage>& objects);
  void Stop();

 private:
  std::string machine_;
  DWORD object_index_ = 0;
  bool started_ = false;
};

}  // namespace zarvel::service
