// Benchmark of the definition store on the registry path, each side against
// its baseline in the same run, alternating (bench/support/comparison.h):
//
//   get           ZVGetQuota of 456-byte definitions / raw SQLite reading the
//                 same values with the store's schema and settings
//   set-new       ZVSetQuota of new definitions / raw SQLite writing each (its
//                 key and its "Data" value) in one transaction
//   set-existing  ZVSetQuota of those definitions again, with other data / raw
//                 SQLite writing such a value again (one autocommit upsert)
//   count-scale   ZVGetQuotaCount on a machine of 1,000,000 quotas / on one of 1,000
//   first-scale   ZVFirstQuota (a fresh enumeration) at 1,000,000 / at 1,000
//   next-step     a ZVFirstQuota/ZVNextQuota walk / a RegEnumKeyExA walk of
//                 the same key (100,000 quotas)
//
//   definitions_bench [SETS [LARGE]]   (defaults 1,000 sets and gets per run,
//                                       1,000,000 quotas on the large machine)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/definition_store.h"
#include "api/quota_fields.h"
#include "api/test_machines.h"
#include "bench/support/comparison.h"
#include "bench/support/sqlite_baseline.h"
#include "platform/registry/registry.h"
#include "tests/support/test_store.h"
#include "zarvel_names.h"
#include "zvapi.h"

namespace {

using zarvel::bench::Alternate;
using zarvel::bench::Figures;
using zarvel::bench::Report;
using zarvel::bench::Seconds;

constexpr int kRuns = 5;
constexpr int kSmall = 1000;
constexpr int kWalk = 100000;
constexpr int kCountCalls = 10000;
constexpr int kFirstCalls = 20;
constexpr int kGetPasses = 10;  // gets are cheap: each run reads its names this often

std::string QuotaName(const char* prefix, int run, int i) {
  char name[48];
  std::snprintf(name, sizeof name, "%sR%02dU%06d", prefix, run, i);
  return name;
}

[[noreturn]] void Fail(const char* what, long code) {
  std::fprintf(stderr, "definitions_bench: %s: %ld\n", what, code);
  std::exit(1);
}

QuotaRecord DefaultRecord() {
  QuotaRecord record;
  std::memset(&record, 0, sizeof(QuotaRecord));
  zarvel::api::InitQuotaRecord(&record);
  return record;
}

ZVSession* InstalledSession(const char* machine) {
  if (long r = zarvel::api::testing::InstallProduct(machine)) Fail("install", r);
  ZVSession* session = nullptr;
  if (int32_t r = ZVInit(machine, &session)) Fail("ZVInit", r);
  return session;
}

// COUNT quota keys on MACHINE, made in one transaction.
void Populate(const char* machine, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(QuotaName("D:/USERS/", 0, i));
  long error = zarvel::api::testing::WithKey(machine, zarvel::kQuotasKey, [&](HKEY key) {
    return zarvel::host::CreateSubkeys(key, names);
  });
  if (error != 0) Fail("CreateSubkeys", error);
}

// Sets, gets and sets again: the suite's side and raw SQLite's, run by run.
void SetsAndGets(int count) {
  ZVSession* session = InstalledSession("STORE1");
  auto raw = zarvel::host::SqliteBaseline::Create(
      std::string(std::getenv("ZARVEL_STORE")) + "-baseline.db");
  if (!raw) Fail("baseline", 0);
  QuotaRecord record = DefaultRecord();
  QuotaRecord other = DefaultRecord();
  other.Quota = 90000;
  const std::string data = zarvel::api::RenderDefinition(record, "STORE1");
  const std::string other_data = zarvel::api::RenderDefinition(other, "STORE1");
  if (data.size() != 456) Fail("value size", static_cast<long>(data.size()));

  // Each pair of runs writes names of its own, so that "new" stays new.
  int api_run = 0, raw_run = 0;
  auto api_names = [&](int run) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(QuotaName("D:\\Users\\", run, i));
    return names;
  };
  auto raw_names = [&](int run) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(QuotaName("D:/USERS/", run, i));
    return names;
  };
  auto api_set = [&](int run, const QuotaRecord& r) {
    auto names = api_names(run);
    return Seconds([&] {
      for (const std::string& n : names)
        if (int32_t e = ZVSetQuota(session, n.c_str(), &r)) Fail("ZVSetQuota", e);
    });
  };
  auto raw_set = [&](int run, const std::string& d) {
    auto names = raw_names(run);
    return Seconds([&] {
      for (const std::string& n : names)
        if (DWORD e = raw->SetValue(n, REG_MULTI_SZ, d)) Fail("baseline SetValue", e);
    });
  };
  auto raw_new = [&](int run, const std::string& d) {
    auto names = raw_names(run);
    return Seconds([&] {
      for (const std::string& n : names)
        if (DWORD e = raw->WriteDefinition(n, REG_MULTI_SZ, d)) Fail("baseline WriteDefinition", e);
    });
  };
  auto fresh = Alternate(kRuns, [&] { return api_set(api_run++, record); },
                         [&] { return raw_new(raw_run++, data); });
  // The raw side writes and reads again values of one key (its upsert and
  // lookup of a value), made here untimed.
  for (int run = 0; run < raw_run; ++run)
    for (const std::string& n : raw_names(run))
      if (DWORD e = raw->SetValue(n, REG_MULTI_SZ, data)) Fail("baseline SetValue", e);
  api_run = raw_run = 0;
  auto again = Alternate(kRuns, [&] { return api_set(api_run++, other); },
                         [&] { return raw_set(raw_run++, other_data); });
  std::vector<char> buffer(data.size());
  api_run = raw_run = 0;
  auto gets = Alternate(
      kRuns,
      [&] {
        auto names = api_names(api_run++);
        QuotaRecord read;
        double s = Seconds([&] {
          for (int pass = 0; pass < kGetPasses; ++pass)
            for (const std::string& n : names)
              if (int32_t e = ZVGetQuota(session, n.c_str(), &read)) Fail("ZVGetQuota", e);
        });
        if (read.Quota != 90000) Fail("read back", static_cast<long>(read.Quota));
        return s;
      },
      [&] {
        auto names = raw_names(raw_run++);
        return Seconds([&] {
          for (int pass = 0; pass < kGetPasses; ++pass)
            for (const std::string& n : names) {
              DWORD type = 0, size = static_cast<DWORD>(buffer.size());
              if (DWORD e = raw->GetValue(n, &type, buffer.data(), &size))
                Fail("baseline GetValue", e);
            }
        });
      });
  ZVExit(session);
  auto raw_over_api = [](double api, double raw_time) { return raw_time / api; };
  std::string per = std::to_string(count) + " calls per run";
  Report("get", Figures(gets, raw_over_api), std::to_string(count * kGetPasses) + " calls per run");
  Report("set-new", Figures(fresh, raw_over_api), per);
  Report("set-existing", Figures(again, raw_over_api), per);
}

// Count and first on a small and a large machine of the same store.
void Scale(int large) {
  ZVSession* small = InstalledSession("SMALL");
  ZVSession* big = InstalledSession("LARGE");
  Populate("SMALL", kSmall);
  Populate("LARGE", large);
  auto counts = [](ZVSession* session, uint32_t expected) {
    return Seconds([&] {
      uint32_t count = 0;
      for (int i = 0; i < kCountCalls; ++i)
        if (int32_t e = ZVGetQuotaCount(session, &count)) Fail("ZVGetQuotaCount", e);
      if (count != expected) Fail("count", static_cast<long>(count));
    });
  };
  // Each first follows a write elsewhere in the store (not timed), so that it
  // cannot reuse the names read before.
  DWORD bump = 0;
  auto firsts = [&](ZVSession* session) {
    double total = 0;
    const char* name = nullptr;
    for (int i = 0; i < kFirstCalls; ++i) {
      ++bump;
      if (LONG e = RegSetValueExA(HKEY_LOCAL_MACHINE, "BenchChange", 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&bump), sizeof bump))
        Fail("RegSetValueExA", e);
      total += Seconds([&] {
        if (int32_t e = ZVFirstQuota(session, &name)) Fail("ZVFirstQuota", e);
      });
    }
    return total;
  };
  auto count_times = Alternate(kRuns, [&] { return counts(big, large); },
                               [&] { return counts(small, kSmall); });
  auto first_times = Alternate(kRuns, [&] { return firsts(big); }, [&] { return firsts(small); });
  ZVExit(small);
  ZVExit(big);
  auto ratio = [](double a, double b) { return a / b; };
  Report("count-scale", Figures(count_times, ratio),
         std::to_string(kCountCalls) + " calls per run, " + std::to_string(large) + " / " +
             std::to_string(kSmall) + " quotas");
  Report("first-scale", Figures(first_times, ratio),
         std::to_string(kFirstCalls) + " calls per run, each after a change");
}

// A ZVFirstQuota/ZVNextQuota walk against a RegEnumKeyExA walk of the same key
// on a handle kept open: both read the names once and then step through them.
void Walks() {
  ZVSession* session = InstalledSession("WALK");
  Populate("WALK", kWalk);
  HKEY root = nullptr, quotas = nullptr;
  if (LONG e = RegConnectRegistryA("WALK", HKEY_LOCAL_MACHINE, &root)) Fail("connect", e);
  if (LONG e = RegOpenKeyExA(root, zarvel::kQuotasKey, 0, KEY_READ, &quotas)) Fail("open", e);
  auto api_walk = [&] {
    return Seconds([&] {
      const char* name = nullptr;
      int seen = 0;
      for (int32_t r = ZVFirstQuota(session, &name); r == ZV_OK; r = ZVNextQuota(session, &name))
        ++seen;
      if (seen != kWalk) Fail("quotas enumerated", seen);
    });
  };
  auto registry_walk = [&] {
    return Seconds([&] {
      char name[300];
      DWORD seen = 0;
      for (;; ++seen) {
        DWORD length = sizeof name;
        LONG e = RegEnumKeyExA(quotas, seen, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS) break;
        if (e) Fail("RegEnumKeyExA", e);
      }
      if (seen != kWalk) Fail("subkeys enumerated", static_cast<long>(seen));
    });
  };
  auto times = Alternate(kRuns, api_walk, registry_walk);
  RegCloseKey(quotas);
  RegCloseKey(root);
  ZVExit(session);
  Report("next-step", Figures(times, [](double a, double b) { return a / b; }),
         "walks of " + std::to_string(kWalk) + " quotas");
  auto per_step = [](const std::vector<double>& walks) {
    std::vector<double> ns;
    for (double seconds : walks) ns.push_back(seconds * 1e9 / kWalk);
    return ns;
  };
  zarvel::bench::Note("  a ZVNextQuota step", per_step(times.a), "ns");
  zarvel::bench::Note("  a RegEnumKeyExA step", per_step(times.b), "ns");
}

}  // namespace

int main(int argc, char** argv) {
  const int sets = argc > 1 ? std::atoi(argv[1]) : kSmall;
  const int large = argc > 2 ? std::atoi(argv[2]) : 1000000;
  zarvel::host::TempStore store;
  SetsAndGets(sets);
  Walks();
  Scale(large);
  return 0;
}
