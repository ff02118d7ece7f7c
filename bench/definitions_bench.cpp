// Benchmark of the definition store on the registry path.
//
//   set / get   10,000 ZVSetQuota and 10,000 ZVGetQuota of default records
//               (456-byte "Data" values), against raw SQLite writing and
//               reading the same values with the store's schema and settings,
//               in the same run. A new definition costs two durable writes (its
//               key is created, then "Data" written), so the set of existing
//               definitions is shown too;
//   enumerate   a ZVFirstQuota/ZVNextQuota walk over 100,000 quotas against
//               one over 10,000.
//
// Prints each figure and ratio. Goals: set and get at least 0.5 of raw SQLite
// (the ratio is raw time / API time); the enumeration linear in the count
// (100,000 within 12x of 10,000).
//
//   definitions_bench [DEFINITIONS [LARGE_ENUMERATION]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/connected_api.h"
#include "api/definition_store.h"
#include "zarvel_names.h"
#include "api/quota_fields.h"
#include "api/test_machines.h"
#include "platform/registry/registry.h"
#include "bench/support/sqlite_baseline.h"
#include "tests/support/test_store.h"
#include "zvapi.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string QuotaName(const char* prefix, int i) {
  char name[40];
  std::snprintf(name, sizeof name, "%s%06d", prefix, i);
  return name;
}

[[noreturn]] void Fail(const char* what, long code) {
  std::fprintf(stderr, "definitions_bench: %s: %ld\n", what, code);
  std::exit(1);
}

std::unique_ptr<QuotaRecord> DefaultRecord() {
  auto record = std::make_unique<QuotaRecord>();
  std::memset(record.get(), 0, sizeof(QuotaRecord));
  zarvel::api::InitQuotaRecord(record.get());
  return record;
}

ZVSession* InstalledSession() {
  if (long r = zarvel::api::testing::InstallProduct("STORE1")) Fail("install", r);
  ZVSession* session = nullptr;
  if (int32_t r = ZVInit("STORE1", &session)) Fail("ZVInit", r);
  return session;
}

struct Times {
  double set = 0, get = 0;
  double reset = 0;    // setting the same definitions again, with other data
  double binding = 0;  // as many "ConnectedAPI" checks as calls of one kind
};

Times ApiSetGet(int count) {
  zarvel::host::TempStore store;
  ZVSession* session = InstalledSession();
  auto record = DefaultRecord();
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(QuotaName("D:\\Users\\U", i));
  Times t;
  Clock::time_point start = Clock::now();
  for (const std::string& name : names) {
    if (int32_t r = ZVSetQuota(session, name.c_str(), record.get())) Fail("ZVSetQuota", r);
  }
  t.set = SecondsSince(start);
  start = Clock::now();
  for (const std::string& name : names) {
    if (int32_t r = ZVGetQuota(session, name.c_str(), record.get())) Fail("ZVGetQuota", r);
  }
  t.get = SecondsSince(start);
  if (record->Quota != 80000) Fail("read back", static_cast<long>(record->Quota));
  record->Quota = 90000;
  start = Clock::now();
  for (const std::string& name : names) {
    if (int32_t r = ZVSetQuota(session, name.c_str(), record.get())) Fail("ZVSetQuota", r);
  }
  t.reset = SecondsSince(start);
  // Every quota call without a service connection first asks whether the
  // service takes requests: that part of the cost, measured alone.
  zarvel::api::ConnectedApiReader reader;  // as a session keeps it
  start = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (reader.ServiceTakesRequests("STORE1")) Fail("ConnectedAPI", 1);
  }
  t.binding = SecondsSince(start);
  ZVExit(session);
  return t;
}

Times RawSetGet(int count) {
  zarvel::host::TempStore store;
  auto raw = zarvel::host::SqliteBaseline::Create(store.dir() + "/baseline.db");
  if (!raw) Fail("baseline", 0);
  const std::string data = zarvel::api::RenderDefinition(*DefaultRecord(), "STORE1");
  if (data.size() != 456) Fail("value size", static_cast<long>(data.size()));
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(QuotaName("D:/Users/U", i));
  Times t;
  Clock::time_point start = Clock::now();
  for (const std::string& name : names) {
    if (DWORD e = raw->SetValue(name, REG_MULTI_SZ, data)) Fail("baseline SetValue", e);
  }
  t.set = SecondsSince(start);
  std::vector<char> buffer(data.size());
  start = Clock::now();
  for (const std::string& name : names) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size());
    if (DWORD e = raw->GetValue(name, &type, buffer.data(), &size)) Fail("baseline GetValue", e);
  }
  t.get = SecondsSince(start);
  return t;
}

// Seconds of a ZVFirstQuota/ZVNextQuota walk over COUNT quotas of a fresh
// machine: the best of several walks, as the machine is shared with others.
double EnumerationSeconds(int count) {
  zarvel::host::TempStore store;
  ZVSession* session = InstalledSession();
  // The keys are made in one transaction: the walk is what is measured.
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(QuotaName("D:/Users/U", i));
  long error = zarvel::api::testing::WithKey("STORE1", zarvel::kQuotasKey, [&](HKEY key) {
    return zarvel::host::CreateSubkeys(key, names);
  });
  if (error != 0) Fail("CreateSubkeys", error);
  double best = 1e9;
  for (int walk = 0; walk < 10; ++walk) {
    const char* name = nullptr;
    int seen = 0;
    Clock::time_point start = Clock::now();
    for (int32_t r = ZVFirstQuota(session, &name); r == ZV_OK; r = ZVNextQuota(session, &name)) {
      ++seen;
    }
    best = std::min(best, SecondsSince(start));
    if (seen != count) Fail("quotas enumerated", seen);
  }
  ZVExit(session);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int definitions = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int large = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int small = large / 10;
  Times raw = RawSetGet(definitions);
  Times api = ApiSetGet(definitions);
  std::printf("set  %6d: ZVSetQuota %.3f s, raw SQLite %.3f s, raw/api %.2f (goal >= 0.5)\n",
              definitions, api.set, raw.set, raw.set / api.set);
  std::printf("set  %6d existing: ZVSetQuota %.3f s, raw/api %.2f\n", definitions, api.reset,
              raw.set / api.reset);
  std::printf("get  %6d: ZVGetQuota %.3f s, raw SQLite %.3f s, raw/api %.2f (goal >= 0.5)\n",
              definitions, api.get, raw.get, raw.get / api.get);
  std::printf("     of which the \"ConnectedAPI\" check of each call: %.3f s; without it "
              "raw/api set %.2f, get %.2f\n",
              api.binding, raw.set / (api.set - api.binding), raw.get / (api.get - api.binding));
  double small_walk = EnumerationSeconds(small);
  double large_walk = EnumerationSeconds(large);
  std::printf("enum %6d: %.1f ms, %d: %.1f ms, ratio %.2f (goal <= 12)\n", small,
              small_walk * 1e3, large, large_walk * 1e3, large_walk / small_walk);
  return 0;
}
