// Benchmark of service mode, each figure against its baseline in the same run,
// alternating (bench/support/comparison.h):
//
//   service-round-trip       ZVGetQuotaCount through a running zvservice, on a
//                            machine of 100 quotas and on one of 100,000, against
//                            round trips of a 12-byte request and a 16-byte
//                            reply over a raw Unix socket pair between two
//                            processes (after the service's first round)
//   service-idle             store statements per second of every process of
//                            the store while zvservice --interval 500 idles
//                            after its first round (the store's shared
//                            statement counter)
//   service-start            seconds from starting zvservice on the machine of
//                            100,000 quotas until a ZVGetQuotaCount is answered
//                            through its pipe
//   service-new-definitions  500 new definitions set through the service on a
//                            machine with 20,000 stored / on one with none (each
//                            run's definitions are deleted again, not timed)
//
//   service_bench [LARGE [PARTS]]   (default 100,000 quotas on the large machine;
//                                    PARTS: any of "rsni", the parts to run, all by default)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/connected_api.h"
#include "api/definition_store.h"
#include "api/quota_fields.h"
#include "api/test_machines.h"
#include "bench/support/comparison.h"
#include "bench/support/socket_baseline.h"
#include "platform/process/background_process.h"
#include "platform/registry/registry.h"
#include "platform/store/store.h"
#include "tests/support/test_store.h"
#include "zarvel_names.h"
#include "zvapi.h"

namespace {

using zarvel::bench::Alternate;
using zarvel::bench::Figures;
using zarvel::bench::Report;
using zarvel::bench::Seconds;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr int kCountCalls = 5000;
constexpr int kNewDefinitions = 500;
constexpr int kStored = 20000;

[[noreturn]] void Fail(const char* what, long code) {
  std::fprintf(stderr, "service_bench: %s: %ld\n", what, code);
  std::exit(1);
}

std::string QuotaName(const char* prefix, int run, int i) {
  char name[48];
  std::snprintf(name, sizeof name, "%sR%02dU%06d", prefix, run, i);
  return name;
}

QuotaRecord DefaultRecord() {
  QuotaRecord record;
  std::memset(&record, 0, sizeof(record));
  zarvel::api::InitQuotaRecord(&record);
  return record;
}

// MACHINE with the product and COUNT definitions, written in one transaction.
void Install(const char* machine, int count) {
  if (long r = zarvel::api::testing::InstallProduct(machine)) Fail("install", r);
  const std::string data = zarvel::api::RenderDefinition(DefaultRecord(), machine);
  long error = zarvel::api::testing::WithKey(machine, zarvel::kQuotasKey, [&](HKEY key) {
    zarvel::host::RegistryTransaction scope(key);
    if (scope.error()) return scope.error();
    for (int i = 0; i < count; ++i) {
      LONG e = zarvel::host::SetSubkeyValue(key, QuotaName("D:/USERS/", 99, i).c_str(), "Data",
                                            REG_MULTI_SZ,
                                            reinterpret_cast<const BYTE*>(data.data()),
                                            static_cast<DWORD>(data.size()));
      if (e) return e;
    }
    return scope.Commit();
  });
  if (error) Fail("populate", error);
}

std::string ServiceBinary() { return std::string(ZARVEL_BIN_DIR) + "/zvservice"; }

// The file zvservice on MACHINE writes its messages to.
std::string MessagesOf(const char* machine) {
  return std::string(std::getenv("ZARVEL_STORE")) + "-" + machine + ".out";
}

std::unique_ptr<zarvel::host::BackgroundProcess> StartService(const char* machine,
                                                              const char* interval) {
  std::remove(MessagesOf(machine).c_str());
  auto service = zarvel::host::BackgroundProcess::Start(
      {ServiceBinary(), "--machine", machine, "--interval", interval}, {}, MessagesOf(machine),
      "/dev/null");
  if (service == nullptr) Fail("zvservice", -1);
  return service;
}

// Waits until zvservice on MACHINE announces the end of its first round over
// every definition.
void WaitForFirstRound(const char* machine) {
  for (int i = 0; i < 12000; ++i) {
    std::string said;
    if (FILE* f = std::fopen(MessagesOf(machine).c_str(), "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, f)) said += line;
      std::fclose(f);
    }
    if (said.find("measured") != std::string::npos) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Fail("the first round did not end", 0);
}

// A session that reaches MACHINE's running service: waits until ZVGetQuotaCount
// is answered through the pipe. Seconds waited in *WAITED.
ZVSession* ServiceSession(const char* machine, double* waited = nullptr) {
  Clock::time_point start = Clock::now();
  for (int i = 0; i < 30000; ++i) {
    if (zarvel::api::ServiceTakesRequests(machine)) {
      ZVSession* session = nullptr;
      uint32_t count = 0;
      if (ZVInit(machine, &session) == ZV_OK && ZVGetQuotaCount(session, &count) == ZV_OK) {
        if (waited) *waited = std::chrono::duration<double>(Clock::now() - start).count();
        return session;
      }
      if (session) ZVExit(session);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  Fail("the service did not answer", 0);
}

void Stop(std::unique_ptr<zarvel::host::BackgroundProcess> service) {
  service->Terminate();
  if (int status = service->Wait(); status != 0) Fail("zvservice exit", status);
}

double Counts(ZVSession* session, uint32_t expected) {
  return Seconds([&] {
    uint32_t count = 0;
    for (int i = 0; i < kCountCalls; ++i)
      if (int32_t r = ZVGetQuotaCount(session, &count)) Fail("ZVGetQuotaCount", r);
    if (count != expected) Fail("count", static_cast<long>(count));
  });
}

void RoundTrips(int large) {
  auto small_service = StartService("SMALL", "10000");
  auto large_service = StartService("LARGE", "10000");
  ZVSession* small = ServiceSession("SMALL");
  ZVSession* big = ServiceSession("LARGE");
  // Round trips of a service at rest: after its first round (which the start
  // figure covers).
  WaitForFirstRound("SMALL");
  WaitForFirstRound("LARGE");
  auto raw = [] {
    double s = zarvel::host::MeasureSocketPairRoundTrips(kCountCalls, 12, 16);
    if (s < 0) Fail("raw socket pair", -1);
    return s;
  };
  auto at_small = Alternate(kRuns, [&] { return Counts(small, 100); }, raw);
  auto at_large = Alternate(kRuns, [&] { return Counts(big, static_cast<uint32_t>(large)); }, raw);
  ZVExit(small);
  ZVExit(big);
  Stop(std::move(small_service));
  Stop(std::move(large_service));
  auto ratio = [](double a, double b) { return a / b; };
  Report("service-round-trip", Figures(at_small, ratio), "100 quotas");
  Report("service-round-trip", Figures(at_large, ratio), std::to_string(large) + " quotas");
}

void Idle() {
  auto service = StartService("LARGE", "500");
  ZVExit(ServiceSession("LARGE"));
  WaitForFirstRound("LARGE");
  DWORD error = 0;
  std::shared_ptr<zarvel::host::Store> store = zarvel::host::CurrentStore(&error);
  if (store == nullptr) Fail("the store", static_cast<long>(error));
  std::vector<double> per_second;
  for (int run = 0; run < 2 * kRuns; ++run) {
    uint64_t start = store->Statistics(true).statements;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    per_second.push_back(static_cast<double>(store->Statistics(true).statements - start));
  }
  Stop(std::move(service));
  Report("service-idle", per_second, "1-second windows after the first round, --interval 500");
}

void Starts(int large) {
  std::vector<double> seconds;
  for (int run = 0; run < kRuns; ++run) {
    double waited = 0;
    auto service = StartService("LARGE", "10000");
    ZVExit(ServiceSession("LARGE", &waited));
    Stop(std::move(service));
    seconds.push_back(waited);
  }
  Report("service-start", seconds, std::to_string(large) + " quotas");
}

void NewDefinitions() {
  auto empty_service = StartService("EMPTY", "10000");
  auto full_service = StartService("FULL", "10000");
  ZVSession* empty = ServiceSession("EMPTY");
  ZVSession* full = ServiceSession("FULL");
  WaitForFirstRound("EMPTY");
  WaitForFirstRound("FULL");
  const QuotaRecord record = DefaultRecord();
  int empty_run = 0, full_run = 0;
  auto sets = [&](ZVSession* session, int run) {
    double s = Seconds([&] {
      for (int i = 0; i < kNewDefinitions; ++i)
        if (int32_t r = ZVSetQuota(session, QuotaName("D:\\Users\\", run, i).c_str(), &record))
          Fail("ZVSetQuota", r);
    });
    for (int i = 0; i < kNewDefinitions; ++i)
      if (int32_t r = ZVDeleteQuota(session, QuotaName("D:\\Users\\", run, i).c_str()))
        Fail("ZVDeleteQuota", r);
    return s;
  };
  auto times = Alternate(kRuns, [&] { return sets(full, full_run++); },
                         [&] { return sets(empty, empty_run++); });
  ZVExit(empty);
  ZVExit(full);
  Stop(std::move(empty_service));
  Stop(std::move(full_service));
  Report("service-new-definitions", Figures(times, [](double a, double b) { return a / b; }),
         std::to_string(kStored) + " stored");
  zarvel::bench::Note("  with " + std::to_string(kStored) + " stored", times.a, "s");
  zarvel::bench::Note("  with none stored", times.b, "s");
}

}  // namespace

int main(int argc, char** argv) {
  const int large = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::string parts = argc > 2 ? argv[2] : "rsni";
  auto runs = [&](char part) { return parts.find(part) != std::string::npos; };
  zarvel::host::TempStore store("STORE1");
  Install("SMALL", 100);
  Install("LARGE", large);
  Install("EMPTY", 0);
  Install("FULL", kStored);
  if (runs('r')) RoundTrips(large);
  if (runs('s')) Starts(large);
  if (runs('n')) NewDefinitions();
  if (runs('i')) Idle();
  return 0;
}
