#include "service/quota_counters.h"

#include <filesystem>
#include <limits>

#include "platform/kernel/events.h"
#include "platform/files/host_paths.h"
#include "platform/perf/perf_data.h"
#include "platform/perf/perf_layout.h"
#include "platform/registry/registry.h"
#include "platform/registry/scoped_key.h"

#include "zarvel_names.h"

namespace zarvel::service {
namespace {

constexpr const char* kDataValue = "Data";
const std::vector<std::string> kCounterNames = {kPerfCurrentSizeCounter, kPerfQuotaLimitCounter};
const std::vector<DWORD> kCounterSizes = {perf::kPerfCounterSize64, perf::kPerfCounterSize64};

using Key = zarvel::host::ScopedKey;

DWORD OpenQuotas(const std::string& machine, REGSAM access, Key* quotas) {
  Key root;
  DWORD error = RegConnectRegistryA(machine.c_str(), HKEY_LOCAL_MACHINE, root.out());
  if (error != ERROR_SUCCESS) return error;
  return RegOpenKeyExA(root.get(), kQuotasKey, 0, access, quotas->out());
}

// The text of VALUE of KEY ("" when it is missing or not REG_MULTI_SZ).
std::string ReadMultiString(HKEY key, const char* value) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ)
    return "";
  std::string data(size, '\0');
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size) !=
      ERROR_SUCCESS)
    return "";
  data.resize(size);
  return data;
}

// A field's decimal text as the record's unsigned parse takes it: leading
// digits, 0 when there are none, saturated.
ULONGLONG ParseUnsigned(const std::string& text) {
  ULONGLONG value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    ULONGLONG digit = static_cast<ULONGLONG>(c - '0');
    if (value > (std::numeric_limits<ULONGLONG>::max() - digit) / 10)
      return std::numeric_limits<ULONGLONG>::max();
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

void ParseDefinition(const std::string& data, ULONGLONG* quota, bool* include_subs) {
  *quota = kDefaultQuotaLimit;
  *include_subs = true;
  size_t start = 0;
  while (start < data.size() && data[start] != '\0') {
    size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    std::string entry = data.substr(start, end - start);
    size_t colon = entry.find(':');
    std::string name = entry.substr(0, colon);
    std::string text = colon == std::string::npos ? "" : entry.substr(colon + 1);
    if (name == "Quota") *quota = ParseUnsigned(text);
    if (name == "IncludeSubs") *include_subs = ParseUnsigned(text) != 0;
    start = end + 1;
  }
}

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

ULONGLONG MeasureTree(const std::string& dir, bool include_subs) {
  namespace fs = std::filesystem;
  std::error_code error;
  ULONGLONG total = 0;
  auto add = [&](const fs::directory_entry& entry) {
    std::error_code e;
    if (entry.is_regular_file(e) && !entry.is_symlink(e)) {
      auto size = entry.file_size(e);
      if (!e) total += size;
    }
  };
  if (include_subs) {
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, error);
    for (fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) add(*it);
  } else {
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, error);
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) add(*it);
  }
  return total;
}

DWORD MeasureQuotaObjects(const std::string& machine, std::vector<QuotaObjectUsage>* objects) {
  Key quotas;
  DWORD error = OpenQuotas(machine, KEY_READ, &quotas);
  if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // nothing installed, nothing to watch
  if (error != ERROR_SUCCESS) return error;
  for (DWORD i = 0;; ++i) {
    char name[kMaxKeyNameLength + 1];
    DWORD length = sizeof name;
    error = RegEnumKeyExA(quotas.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (error == ERROR_NO_MORE_ITEMS) break;
    if (error != ERROR_SUCCESS) return error;
    Key definition;
    if (RegOpenKeyExA(quotas.get(), name, 0, KEY_READ, definition.out()) != ERROR_SUCCESS) continue;
    QuotaObjectUsage usage;
    usage.path = name;
    for (char& c : usage.path)
      if (c == '/') c = '\\';
    bool include_subs = true;
    ParseDefinition(ReadMultiString(definition.get(), kDataValue), &usage.quota, &include_subs);
    std::string dir = LocateObject(machine, usage.path);
    usage.current_size = dir.empty() ? 0 : MeasureTree(dir, include_subs);
    objects->push_back(std::move(usage));
  }
  return ERROR_SUCCESS;
}

QuotaCounters::QuotaCounters(std::string machine, DWORD interval_ms)
    : machine_(std::move(machine)), interval_ms_(interval_ms) {}

QuotaCounters::~QuotaCounters() { Stop(); }

DWORD QuotaCounters::Start() {
  DWORD error =
      host::RegisterPerfObject(machine_, kPerfObjectName, kCounterNames, kCounterSizes, &object_index_);
  if (error != ERROR_SUCCESS) return error;
  wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (wake_ == nullptr) return GetLastError();
  // Watching starts before the first measurement, so that no change made after
  // it is missed. Without the Quotas key only the interval refreshes.
  Key root;
  if (RegConnectRegistryA(machine_.c_str(), HKEY_LOCAL_MACHINE, root.out()) == ERROR_SUCCESS)
    RegOpenKeyExA(root.get(), kQuotasKey, 0, KEY_READ | KEY_NOTIFY, &quotas_key_);
  WatchDefinitions();
  error = PublishNow();
  if (error != ERROR_SUCCESS) {
    Release();
    return error;
  }
  worker_ = std::thread([this] { Run(); });
  return ERROR_SUCCESS;
}

void QuotaCounters::WatchDefinitions() {
  if (quotas_key_ != nullptr)
    RegNotifyChangeKeyValue(quotas_key_, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                            wake_, TRUE);
}

void QuotaCounters::Release() {
  if (quotas_key_ != nullptr) RegCloseKey(quotas_key_);
  quotas_key_ = nullptr;
  if (wake_ != nullptr) CloseHandle(wake_);
  wake_ = nullptr;
}

void QuotaCounters::RequestRefresh() {
  if (wake_ != nullptr) SetEvent(wake_);
}

void QuotaCounters::Stop() {
  if (!worker_.joinable()) return;
  stopping_ = true;
  SetEvent(wake_);
  worker_.join();
  Release();
  host::WithdrawPerfInstances(machine_, object_index_);
}

DWORD QuotaCounters::PublishNow() {
  std::vector<QuotaObjectUsage> objects;
  DWORD error = MeasureQuotaObjects(machine_, &objects);
  if (error != ERROR_SUCCESS) return error;
  std::vector<host::PerfInstance> instances;
  instances.reserve(objects.size());
  // Counters in registration order: Current Size, then the limit.
  for (const QuotaObjectUsage& usage : objects)
    instances.push_back({usage.path, {usage.current_size, usage.quota}});
  return host::PublishPerfInstances(machine_, object_index_, instances);
}

void QuotaCounters::Run() {
  while (!stopping_) {
    WaitForSingleObject(wake_, interval_ms_);
    if (stopping_) break;
    WatchDefinitions();
    PublishNow();
  }
}

}  // namespace zarvel::service
