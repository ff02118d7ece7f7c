/*
 * Resolves quota object paths to directories and publishes their sizes and limits as performance
 * data. A publisher registers its object in Start, which yields the index that Publish and Stop
 * then use.
 */
#include "service/quota_counters.h"

#include "platform/files/host_paths.h"
#include "platform/perf/perf_data.h"
#include "platform/perf/perf_layout.h"

#include "zarvel_names.h"

namespace zarvel::service {
namespace {

// Names and sizes match by position, and Publish must give its two values in this same order.
const std::vector<std::string> kCounterNames = {kPerfCurrentSizeCounter, kPerfQuotaLimitCounter};
const std::vector<DWORD> kCounterSizes = {perf::kPerfCounterSize64, perf::kPerfCounterSize64};

}  // namespace

// For STORE1, D:\Users becomes \\STORE1\D$\Users, and a bare D: becomes \\STORE1\D$. Anything that
// is not a UNC path after this step gives "".
std::string LocateObject(const std::string& machine, const std::string& path) {
  std::string unc = path;
  // D:\X on the service's machine is its administrative share \\MACHINE\D$\X.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    unc = "\\\\" + machine + "\\" + path[0] + "$" + path.substr(2);
  if (host::ClassifyPath(unc.c_str()) != host::PathForm::kUnc) return "";
  std::string posix;
  if (host::ResolveHostPath(unc.c_str(), &posix) != ERROR_SUCCESS) return "";
  return posix;
}

QuotaCounters::QuotaCounters(std::string machine) : machine_(std::move(machine)) {}

QuotaCounters::~QuotaCounters() { Stop(); }

DWORD QuotaCounters::Start() {
  DWORD error =
      host::RegisterPerfObject(machine_, kPerfObjectName, kCounterNames, kCounterSizes, &object_index_);
  if (error != ERROR_SUCCESS) return error;
  // Set only after registration succeeds, so after a failed Start, Publish returns
  // ERROR_INVALID_HANDLE and Stop does nothing.
  started_ = true;
  return ERROR_SUCCESS;
}

DWORD QuotaCounters::Publish(const std::vector<QuotaObjectUsage>& objects) {
  if (!started_) return ERROR_INVALID_HANDLE;
  std::vector<host::PerfInstance> instances;
  instances.reserve(objects.size());
  // Counters in registration order: Current Size, then the limit.
  for (const QuotaObjectUsage& usage : objects)
    instances.push_back({usage.path, {usage.current_size, usage.quota}});
  return host::PublishPerfInstances(machine_, object_index_, instances);
}

void QuotaCounters::Stop() {
  if (!started_) return;
  // Cleared first, so the destructor's call after an explicit Stop does not withdraw again.
  started_ = false;
  host::WithdrawPerfInstances(machine_, object_index_);
}

}  // namespace zarvel::service
