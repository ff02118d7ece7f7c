// Benchmark of service mode, in one run:
//
//   count   20,000 ZVGetQuotaCount through a running zvservice, against 20,000
//           round trips of a 12-byte request and a 16-byte reply over a raw Unix
//           socket pair between two processes, and against 20,000
//           ZVGetQuotaCount on the registry path (the service's own registry
//           read, measured separately);
//   get     10,000 ZVGetQuota through the service against the registry path.
//
// Goal: a service round trip within 2x of the raw round trip plus the service's
// own registry read. Prints every figure and the ratios.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "api/connected_api.h"
#include "api/quota_fields.h"
#include "api/test_machines.h"
#include "platform/process/background_process.h"
#include "bench/support/socket_baseline.h"
#include "tests/support/test_store.h"
#include "zvapi.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCountCalls = 20000;
constexpr int kGetCalls = 10000;
constexpr int kQuotas = 100;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const char* what, long code) {
  std::fprintf(stderr, "service_bench: %s: %ld\n", what, code);
  std::exit(1);
}

double CountSeconds(ZVSession* session) {
  uint32_t count = 0;
  auto start = Clock::now();
  for (int i = 0; i < kCountCalls; ++i)
    if (int32_t r = ZVGetQuotaCount(session, &count)) Fail("ZVGetQuotaCount", r);
  if (count != kQuotas) Fail("count", count);
  return SecondsSince(start);
}

double GetSeconds(ZVSession* session) {
  QuotaRecord record;
  auto start = Clock::now();
  for (int i = 0; i < kGetCalls; ++i)
    if (int32_t r = ZVGetQuota(session, "D:\\Users\\U0042", &record)) Fail("ZVGetQuota", r);
  if (record.Quota != 42000) Fail("record", static_cast<long>(record.Quota));
  return SecondsSince(start);
}

double Micro(double seconds, int calls) { return seconds * 1e6 / calls; }

}  // namespace

int main() {
  zarvel::host::TempStore store("STORE1");
  if (long r = zarvel::api::testing::InstallProduct("STORE1")) Fail("install", r);
  ZVSession* session = nullptr;
  if (int32_t r = ZVInit("STORE1", &session)) Fail("ZVInit", r);
  QuotaRecord record;
  std::memset(&record, 0, sizeof(record));
  zarvel::api::InitQuotaRecord(&record);
  for (int i = 0; i < kQuotas; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "D:\\Users\\U%04d", i);
    record.Quota = static_cast<uint64_t>(i) * 1000;
    if (int32_t r = ZVSetQuota(session, name, &record)) Fail("ZVSetQuota", r);
  }

  const double registry_count = CountSeconds(session);
  const double registry_get = GetSeconds(session);
  ZVExit(session);

  const double raw = zarvel::host::MeasureSocketPairRoundTrips(kCountCalls, 12, 16);
  if (raw < 0) Fail("raw socket pair", -1);

  const std::string errors = store.dir() + "/zvservice.err";
  auto service = zarvel::host::BackgroundProcess::Start(
      {std::string(ZARVEL_BIN_DIR) + "/zvservice", "--machine", "STORE1"}, {}, "", errors);
  if (service == nullptr) Fail("zvservice", -1);
  for (int i = 0; i < 3000 && !zarvel::api::ServiceTakesRequests("STORE1"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!zarvel::api::ServiceTakesRequests("STORE1")) {
    std::string command = "cat " + errors + " >&2";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "no output\n");
    Fail("zvservice did not start", service->Wait(0));
  }
  if (int32_t r = ZVInit("STORE1", &session)) Fail("ZVInit", r);
  const double service_count = CountSeconds(session);
  const double service_get = GetSeconds(session);
  ZVExit(session);
  service->Terminate();
  if (int status = service->Wait(); status != 0) Fail("zvservice exit", status);

  std::printf("count: raw socket pair %.2f us, service %.2f us, registry read %.2f us\n",
              Micro(raw, kCountCalls), Micro(service_count, kCountCalls),
              Micro(registry_count, kCountCalls));
  std::printf("count: service / raw = %.2f\n", service_count / raw);
  std::printf("count: service / (raw + registry read) = %.2f (goal <= 2)\n",
              service_count / (raw + registry_count));
  std::printf("get: service %.2f us, registry %.2f us, service / registry = %.2f\n",
              Micro(service_get, kGetCalls), Micro(registry_get, kGetCalls),
              service_get / registry_get);
  return 0;
}
