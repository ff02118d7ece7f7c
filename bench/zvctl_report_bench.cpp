// zvctl report --html against the library calls it needs, each a process of
// its own on the registry path of the same store, in alternating runs
// (bench/support/comparison.h):
// 100 servers x 100 definitions, each with 30 days of hourly usage history,
// against getquota_loop's 10,000 ZVGetQuota calls of the same definitions, one
// session a server. The report also reads every server's counters (no service
// runs here, so each finds none, as the library's calls do not try) and every
// server's history in one statement, forecasts and draws. Goal: history-report.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/comparison.h"
#include "bench/support/timed_command.h"
#include "include/zarvel_names.h"
#include "platform/history/usage_history.h"
#include "platform/kernel/clock.h"
#include "platform/registry/registry.h"
#include "platform/registry/scoped_key.h"
#include "platform/store/store_schema.h"

namespace {

constexpr int kServers = 100;
constexpr int kQuotasPerServer = 100;
constexpr int kHistoryHours = 30 * 24;
constexpr int kRounds = zarvel::bench::kMinimumRuns;

using zarvel::bench::Bin;

std::string ServerName(int s) { return zarvel::bench::FleetServerName(s); }

int Fail(const std::string& what) {
  std::fprintf(stderr, "zvctl_report_bench: %s\n", what.c_str());
  return 1;
}

// The key ids of the definitions of SERVER (the subkeys of its Quotas key).
bool DefinitionIds(const std::string& server, sqlite3* db, std::vector<int64_t>* ids) {
  zarvel::host::ScopedKey root, quotas;
  if (RegConnectRegistryA(server.c_str(), HKEY_LOCAL_MACHINE, root.out()) != ERROR_SUCCESS ||
      RegOpenKeyExA(root.get(), zarvel::kQuotasKey, 0, KEY_READ, quotas.out()) != ERROR_SUCCESS)
    return false;
  std::shared_ptr<zarvel::host::Store> store;
  int64_t parent = 0;
  if (zarvel::host::StoreKeyOf(quotas.get(), 0, &store, &parent) != ERROR_SUCCESS) return false;
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE parent = ?1", -1, &select, nullptr) != SQLITE_OK)
    return false;
  sqlite3_bind_int64(select, 1, parent);
  while (sqlite3_step(select) == SQLITE_ROW) ids->push_back(sqlite3_column_int64(select, 0));
  sqlite3_finalize(select);
  return true;
}

// An hourly sample of every definition over the last 30 days, growing, in one
// transaction of raw SQLite on the store file.
bool FillHistory(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  sqlite3_busy_timeout(db, 30000);
  sqlite3_exec(db, zarvel::host::kSqlPragmas, nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO usage_history(key, resolution, time, bytes) VALUES(?1, ?2, ?3, ?4)",
                     -1, &insert, nullptr);
  const int64_t now = zarvel::host::UnixTimeMillis() / 1000;
  bool ok = insert != nullptr && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (int s = 0; ok && s < kServers; ++s) {
    std::vector<int64_t> ids;
    ok = DefinitionIds(ServerName(s), db, &ids) && ids.size() == kQuotasPerServer;
    for (size_t i = 0; ok && i < ids.size(); ++i) {
      for (int h = kHistoryHours; ok && h >= 0; --h) {
        int64_t t = now - int64_t{h} * 3600;
        bool raw = h < 48;
        sqlite3_bind_int64(insert, 1, ids[i]);
        sqlite3_bind_int(insert, 2, raw ? 0 : 1);
        sqlite3_bind_int64(insert, 3, raw ? t : t - t % 3600);
        sqlite3_bind_int64(insert, 4, 1000000 + static_cast<int64_t>(i) * 1000 + (kHistoryHours - h) * 100);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
      }
    }
  }
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return ok;
}

}  // namespace

int main() {
  std::string base = (std::filesystem::temp_directory_path() / "zarvel-report-bench").string();
  zarvel::host::ProcessOptions options = zarvel::bench::EmptyStoreOptions(base);
  for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
  std::string servers;
  for (int s = 0; s < kServers; ++s) {
    zarvel::bench::MakeServer(ServerName(s), kQuotasPerServer, options);
    servers += ' ' + ServerName(s);
  }
  if (!FillHistory(options.env["ZARVEL_STORE"])) return Fail("the history could not be written");

  const std::string report = Bin("zvctl") + " report --html " + base + "/report.html" + servers;
  const std::string calls =
      Bin("getquota_loop") + " names " + std::to_string(kQuotasPerServer) + servers;
  zarvel::bench::PairedTimes times = zarvel::bench::Alternate(
      kRounds, [&] { return zarvel::bench::CommandSeconds(report, options); },
      [&] { return zarvel::bench::CommandSeconds(calls, options); });
  zarvel::bench::Report(
      "history-report", zarvel::bench::Figures(times, [](double a, double b) { return a / b; }),
      std::to_string(kServers) + " servers x " + std::to_string(kQuotasPerServer) + " quotas, " +
          std::to_string(kHistoryHours / 24) + " days of history");
  if (std::getenv("ZARVEL_BENCH_KEEP") == nullptr) std::filesystem::remove_all(base);
  return 0;
}
