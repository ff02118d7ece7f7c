/*
 * Turns the outcome of ReadQuotaUsages into console messages and passes each usage on to the sink.
 * The two callbacks share server_root: the connection callback fills it and the usage callback
 * reads it, so the sink gets a key only once the former has run. The stage in the result then
 * selects the closing message.
 */
#include "report/counter_reader.h"

#include <cstdio>
#include <string>

#include "platform/registry/scoped_key.h"
#include "report/quota_counters.h"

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

}  // namespace

void ReadQuotaCounters(const char* server, const QuotaSink& sink) {
  std::string machine = std::string("\\\\") + server;
  host::ScopedKey server_root;
  auto connected = [&] {
    if (!kForReport) return;
    std::printf(kConnected, server);
    if (RegConnectRegistryA(machine.c_str(), HKEY_LOCAL_MACHINE, server_root.out()) !=
        ERROR_SUCCESS)
      *server_root.out() = nullptr;
  };
  CounterRead read = ReadQuotaUsages(
      server, connected, [&](const QuotaUsage& usage) { sink(usage, server_root.get()); });
  // The messages format the code with %d, which needs an int.
  int error = static_cast<int>(read.error);
  switch (read.stage) {
    case CounterRead::Stage::kConnect:
      std::printf(kConnectFailed, server, error);
      return;
    case CounterRead::Stage::kCounterNames:
      std::printf(kCounterNamesFailed, server, error);
      return;
    case CounterRead::Stage::kNoQuotas:
      std::printf(kNoQuotas, server);
      return;
    case CounterRead::Stage::kData:
      std::printf(kDataFailed, server, error);
      return;
    case CounterRead::Stage::kDone:
      // The other build ends silently on success.
      if (kForReport) std::printf("%s", kDone);
      return;
  }
}

}  // namespace zarvel::report
