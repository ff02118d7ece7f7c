// Benchmark of the definitions on a PostgreSQL store (a throwaway cluster of
// its own, bench/support/postgres_cluster.h), each side against raw libpq in
// the same run, alternating (bench/support/comparison.h):
//
//   pg-get           ZVGetQuota of 456-byte definitions / raw libpq sending the
//                    store's read of them (one read_path_value)
//   pg-set-new       ZVSetQuota of new definitions / raw libpq sending the
//                    store's write (write_path_value, then its NOTIFY)
//   pg-set-existing  ZVSetQuota of those definitions again, with other data
//
// "The same statements" are the statements the store sends for the definition
// itself, prepared from the same texts (platform/store/postgres_statements.h)
// with the same parameter and result formats, on a connection of their own to
// the same database over the same Unix socket. Whatever else the library sends
// for a call counts against it; the statements per call of the library's side
// are printed beside the figures (the store's own counter).
// Without PostgreSQL it prints "skipped: " and why, and exits 0.
//
//   postgres_definitions_bench [CALLS]   (default 1,000 sets and gets per run)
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
#include "bench/support/postgres_baseline.h"
#include "bench/support/postgres_cluster.h"
#include "platform/store/store.h"
#include "tests/support/test_store.h"
#include "zarvel_names.h"
#include "zvapi.h"

namespace {

using namespace zarvel;
using bench::Alternate;
using bench::Figures;
using bench::Report;
using bench::Seconds;

constexpr int kRuns = 9;
constexpr int kGetPasses = 2;  // each run reads its names this often
constexpr char kMachine[] = "STORE1";

[[noreturn]] void Fail(const std::string& what, long code) {
  std::fprintf(stderr, "postgres_definitions_bench: %s: %ld\n", what.c_str(), code);
  std::exit(1);
}

// The names of one run: the library's ("D:\Users\AR00U000000", ...) and the
// baseline's key names ("D:/Users/BR00U000000", ...), of the same length.
std::vector<std::string> Names(const char* prefix, int run, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "%sR%02dU%06d", prefix, run, i);
    names.push_back(name);
  }
  return names;
}

std::shared_ptr<host::Store> TheStore() {
  DWORD error = 0;
  std::shared_ptr<host::Store> store = host::CurrentStore(&error);
  if (!store) Fail("no store", static_cast<long>(error));
  return store;
}

// The id of the machine's quota key, where the definitions live.
host::KeyId QuotaKey(host::Store& store) {
  host::MachineRoots roots;
  if (DWORD e = store.FindMachine(kMachine, &roots)) Fail("FindMachine", static_cast<long>(e));
  std::vector<std::string_view> components;
  std::string_view path = kQuotasKey;
  for (size_t at; (at = path.find('\\')) != std::string_view::npos; path.remove_prefix(at + 1))
    components.push_back(path.substr(0, at));
  components.push_back(path);
  host::KeyId key = 0;
  if (DWORD e = store.OpenPath(roots.hklm, components, false, &key, nullptr))
    Fail("OpenPath", static_cast<long>(e));
  return key;
}

QuotaRecord DefaultRecord() {
  QuotaRecord record;
  std::memset(&record, 0, sizeof(QuotaRecord));
  api::InitQuotaRecord(&record);
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  bench::PostgresCluster cluster;
  if (!cluster.ready()) bench::SkipPostgres(cluster);
  const std::string locator = cluster.SchemaLocator("definitions");
  test::SetTestEnvironment(locator, kMachine);
  if (long r = api::testing::InstallProduct(kMachine)) Fail("install", r);
  ZVSession* session = nullptr;
  if (int32_t r = ZVInit(kMachine, &session)) Fail("ZVInit", r);
  std::shared_ptr<host::Store> store = TheStore();
  const host::KeyId quotas = QuotaKey(*store);
  std::string why;
  auto raw = host::PostgresBaseline::Connect(locator, &why);
  if (!raw) Fail("baseline: " + why, 0);

  QuotaRecord record = DefaultRecord();
  QuotaRecord other = DefaultRecord();
  other.Quota = 90000;
  const std::string data = api::RenderDefinition(record, kMachine);
  const std::string other_data = api::RenderDefinition(other, kMachine);
  if (data.size() != 456) Fail("value size", static_cast<long>(data.size()));

  // Statements the library's side sent, and its calls, per figure.
  uint64_t statements = 0, calls = 0;
  auto counted = [&](int n, const std::function<void()>& work) {
    uint64_t before = store->Statistics(false).statements;
    double s = Seconds(work);
    statements += store->Statistics(false).statements - before;
    calls += static_cast<uint64_t>(n);
    return s;
  };
  auto per_call = [&] {
    double figure = calls ? static_cast<double>(statements) / static_cast<double>(calls) : 0;
    statements = calls = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f statements per call", figure);
    return std::string(text);
  };

  // Each pair of runs writes names of its own, so that "new" stays new.
  int api_run = 0, raw_run = 0;
  auto api_set = [&](int run, const QuotaRecord& r) {
    auto names = Names("D:\\Users\\A", run, count);
    return counted(count, [&] {
      for (const std::string& n : names)
        if (int32_t e = ZVSetQuota(session, n.c_str(), &r)) Fail("ZVSetQuota", e);
    });
  };
  auto raw_set = [&](int run, const std::string& d) {
    auto names = Names("D:/Users/B", run, count);
    return Seconds([&] {
      for (const std::string& n : names)
        if (DWORD e = raw->WritePathValue(quotas, n, "Data", REG_MULTI_SZ, d))
          Fail("baseline write", static_cast<long>(e));
    });
  };
  auto fresh = Alternate(kRuns, [&] { return api_set(api_run++, record); },
                         [&] { return raw_set(raw_run++, data); });
  const std::string fresh_detail = per_call();
  api_run = raw_run = 0;
  auto again = Alternate(kRuns, [&] { return api_set(api_run++, other); },
                         [&] { return raw_set(raw_run++, other_data); });
  const std::string again_detail = per_call();

  api_run = raw_run = 0;
  auto gets = Alternate(
      kRuns,
      [&] {
        auto names = Names("D:\\Users\\A", api_run++, count);
        QuotaRecord read;
        double s = counted(count * kGetPasses, [&] {
          for (int pass = 0; pass < kGetPasses; ++pass)
            for (const std::string& n : names)
              if (int32_t e = ZVGetQuota(session, n.c_str(), &read)) Fail("ZVGetQuota", e);
        });
        if (read.Quota != 90000) Fail("read back", static_cast<long>(read.Quota));
        return s;
      },
      [&] {
        auto names = Names("D:/Users/B", raw_run++, count);
        std::string read;
        double s = Seconds([&] {
          for (int pass = 0; pass < kGetPasses; ++pass)
            for (const std::string& n : names)
              if (DWORD e = raw->ReadPathValue(quotas, n, "Data", &read))
                Fail("baseline read", static_cast<long>(e));
        });
        if (read != other_data) Fail("baseline read back", static_cast<long>(read.size()));
        return s;
      });
  const std::string get_detail = per_call();
  ZVExit(session);

  auto raw_over_api = [](double api, double raw_time) { return raw_time / api; };
  const std::string per = std::to_string(count) + " calls per run, ";
  Report("pg-get", Figures(gets, raw_over_api),
         std::to_string(count * kGetPasses) + " calls per run, " + get_detail);
  Report("pg-set-new", Figures(fresh, raw_over_api), per + fresh_detail);
  Report("pg-set-existing", Figures(again, raw_over_api), per + again_detail);
  return 0;
}
