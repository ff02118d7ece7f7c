#include "report/quota_counters.h"

#include <string>
#include <vector>

#include "platform/registry/scoped_key.h"

namespace zarvel::report {
namespace {

constexpr const char* kCounterTableValue = "Counter 009";
constexpr const char* kGlobalValue = "Global";
constexpr DWORD kCounterTableSize = 200000;
constexpr DWORD kInitialDataSize = 8192;
constexpr DWORD kDataGrowth = 1024;
// The growth loop gives up (as a failed read) rather than ask for more than this.
constexpr DWORD kMaxDataSize = DWORD{1} << 30;

// Reads "Global" into *BUFFER, growing it from its first size as long as the
// answer is ERROR_MORE_DATA. *SIZE receives the bytes read.
LONG ReadGlobal(HKEY performance, std::vector<BYTE>* buffer, DWORD* size) {
  DWORD capacity = static_cast<DWORD>(buffer->size());
  for (;;) {
    DWORD type = 0;
    *size = capacity;
    LONG error = RegQueryValueExA(performance, kGlobalValue, nullptr, &type, buffer->data(), size);
    if (error != ERROR_MORE_DATA) return error;
    // The next size is what the read left in the size variable, plus a step.
    if (*size > kMaxDataSize - kDataGrowth) return ERROR_MORE_DATA;
    capacity = *size + kDataGrowth;
    buffer->resize(capacity);
  }
}

}  // namespace

CounterRead ReadQuotaUsages(const char* server, const std::function<void()>& on_connected,
                            const QuotaUsageSink& sink) {
  using Stage = CounterRead::Stage;
  std::string machine = std::string("\\\\") + server;
  host::ScopedKey performance;
  LONG error = RegConnectRegistryA(machine.c_str(), HKEY_PERFORMANCE_DATA, performance.out());
  if (error != ERROR_SUCCESS) return {Stage::kConnect, error};
  if (on_connected) on_connected();

  std::vector<BYTE> table(kCounterTableSize);
  DWORD table_size = kCounterTableSize;
  DWORD type = 0;
  error = RegQueryValueExA(performance.get(), kCounterTableValue, nullptr, &type, table.data(),
                           &table_size);
  if (error != ERROR_SUCCESS) return {Stage::kCounterNames, error};
  if (table_size > kCounterTableSize) table_size = kCounterTableSize;
  CounterIndexes indexes = FindCounterIndexes(table.data(), table_size);
  if (!indexes.quotas_seen) return {Stage::kNoQuotas, 0};

  std::vector<BYTE> data(kInitialDataSize);
  DWORD data_size = 0;
  error = ReadGlobal(performance.get(), &data, &data_size);
  if (error != ERROR_SUCCESS) return {Stage::kData, error};
  if (data_size > data.size()) data_size = static_cast<DWORD>(data.size());
  WalkQuotaInstances(data.data(), data_size, indexes, sink);
  return {};
}

}  // namespace zarvel::report
