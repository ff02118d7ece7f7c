// The "Quotas" performance object of the quota service: one instance per quota
// object of the machine, named by the object's path, with its current size
// ("Current Size", title index + 2) and its quota limit (+ 4), both 64-bit
// counters (PERF_COUNTER_LARGE_RAWCOUNT, CounterSize 8), so that every size and
// limit publishes in full.
//
// The current size is measured from the machine's disk roots and shares: a path
// with a drive letter is a path on the service's own machine (its administrative
// share X$), a UNC path is resolved as it stands (platform/files/host_paths.h). A path
// that does not resolve, or a directory that cannot be read, measures as 0.
#pragma once

#include <atomic>
#include <string>
#include <thread>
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

// The quota limit and the IncludeSubs switch of a "Data" value (REG_MULTI_SZ
// name:value entries); defaults for entries that are missing.
void ParseDefinition(const std::string& data, ULONGLONG* quota, bool* include_subs);

// The posix directory of the quota object PATH of MACHINE, or "" when it does
// not resolve.
std::string LocateObject(const std::string& machine, const std::string& path);

// Bytes of the regular files below DIR (only those directly in it unless
// INCLUDE_SUBS); symbolic links are not followed.
ULONGLONG MeasureTree(const std::string& dir, bool include_subs);

// Every quota object of MACHINE (in the registry's enumeration order) with its
// limit and measured size.
DWORD MeasureQuotaObjects(const std::string& machine, std::vector<QuotaObjectUsage>* objects);

// The publisher of one machine. Start() registers the object and publishes at
// once; a worker thread then publishes again every INTERVAL_MS milliseconds,
// when the machine's quota definitions change in the registry, and when
// RequestRefresh() is called. Stop() (or destruction) ends the thread and
// withdraws the instances. Thread safety: RequestRefresh may be called from any
// thread.
class QuotaCounters {
 public:
  QuotaCounters(std::string machine, DWORD interval_ms);
  ~QuotaCounters();
  QuotaCounters(const QuotaCounters&) = delete;
  QuotaCounters& operator=(const QuotaCounters&) = delete;

  // ERROR_SUCCESS, or the registry's error when the object cannot be registered.
  DWORD Start();
  void RequestRefresh();
  void Stop();

  // Measures and publishes once, on the calling thread.
  DWORD PublishNow();

 private:
  void Run();
  // Arms the one-shot notification of changes below the Quotas key.
  void WatchDefinitions();
  void Release();

  std::string machine_;
  DWORD interval_ms_;
  DWORD object_index_ = 0;
  HANDLE wake_ = nullptr;  // an auto-reset event: refresh, change or stop
  HKEY quotas_key_ = nullptr;
  std::thread worker_;
  std::atomic<bool> stopping_{false};
};

}  // namespace zarvel::service
