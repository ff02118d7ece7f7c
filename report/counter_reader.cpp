#include "report/counter_reader.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry/scoped_key.h"

namespace zarvel::report {
namespace {

#ifdef ZARVEL_READER_FOR_REPORT
constexpr bool kForReport = true;
#else
constexpr bool kForReport = false;
#endif

// The reader's messages, in the order it may print them.
constexpr const char* kConnectFailed = "ERROR: COULD NOT CONNECT TO %s (NTERR %d).";
constexpr const char* kConnected = "\nConnected OK to %s.";
constexpr const char* kCounterNamesFailed =
    "ERROR: COULD NOT RETRIEVE COUNTER NAMES FROM %s (ERROR %d).";
constexpr const char* kNoQuotas = "ERROR: NO QUOTAS AVAILABLE ON %s.";
constexpr const char* kDataFailed =
    "ERROR: COULD NOT RETRIEVE PERFORMANCE DATA FROM %s (ERROR %d).";
constexpr const char* kDone = "done.";

constexpr const char* kCounterTableValue = "Counter 009";
constexpr const char* kGlobalValue = "Global";
constexpr DWORD kCounterTableSize = 200000;
constexpr DWORD kInitialDataSize = 8192;
constexpr DWORD kDataGrowth = 1024;
// The growth loop gives up (as a failed read) rather than ask for more than this.
constexpr DWORD kMaxDataSize = DWORD{1} << 30;

using Connection = zarvel::host::ScopedKey;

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

void ReadQuotaCounters(const char* server, const QuotaSink& sink) {
  std::vector<BYTE> data(kInitialDataSize);
  std::string machine = std::string("\\\\") + server;

  Connection performance;
  LONG error = RegConnectRegistryA(machine.c_str(), HKEY_PERFORMANCE_DATA, performance.out());
  if (error != ERROR_SUCCESS) {
    std::printf(kConnectFailed, server, static_cast<int>(error));
    return;
  }
  Connection server_root;
  if (kForReport) {
    std::printf(kConnected, server);
    if (RegConnectRegistryA(machine.c_str(), HKEY_LOCAL_MACHINE, server_root.out()) !=
        ERROR_SUCCESS)
      *server_root.out() = nullptr;
  }

  std::vector<BYTE> table(kCounterTableSize);
  DWORD table_size = kCounterTableSize;
  DWORD type = 0;
  error = RegQueryValueExA(performance.get(), kCounterTableValue, nullptr, &type, table.data(),
                           &table_size);
  if (error != ERROR_SUCCESS) {
    std::printf(kCounterNamesFailed, server, static_cast<int>(error));
    return;
  }
  if (table_size > kCounterTableSize) table_size = kCounterTableSize;
  CounterIndexes indexes = FindCounterIndexes(table.data(), table_size);
  if (!indexes.quotas_seen) {
    std::printf(kNoQuotas, server);
    return;
  }

  DWORD data_size = 0;
  error = ReadGlobal(performance.get(), &data, &data_size);
  if (error != ERROR_SUCCESS) {
    std::printf(kDataFailed, server, static_cast<int>(error));
    return;
  }
  if (data_size > data.size()) data_size = static_cast<DWORD>(data.size());
  WalkQuotaInstances(data.data(), data_size, indexes,
                     [&](const QuotaUsage& usage) { sink(usage, server_root.get()); });
  if (kForReport) std::printf("%s", kDone);
}

}  // namespace zarvel::report
