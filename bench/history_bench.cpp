// The usage history against raw SQLite doing the same work on the same file, in
// one run, with a history of DEFINITIONS definitions over DAYS days (hourly
// maxima, and a sample every ten minutes over the last 48 hours):
//   write  one measuring round: a sample of every definition, appended by name
//          in one transaction (AppendUsageHistory), against one batched insert
//          of the same rows by key id on a second connection
//   read   one definition's samples since DAYS days ago (ReadUsageHistory, what
//          zvctl history reads), against one query of the same rows by key id
// Goals: history-write and history-read (bench/support/goals.cpp), over ROUNDS
// alternating runs (bench/support/comparison.h).
// Usage: history_bench [DEFINITIONS [DAYS [ROUNDS]]]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/comparison.h"
#include "include/zarvel_names.h"
#include "platform/history/usage_history.h"
#include "platform/registry/registry.h"
#include "platform/store/machines.h"
#include "platform/store/store_schema.h"
#include "tests/support/test_store.h"

namespace {

using zarvel::host::UsageRecord;
using zarvel::host::UsageSample;

int Fail(const char* what, long error) {
  std::fprintf(stderr, "history_bench: %s failed: %ld\n", what, error);
  return 1;
}

std::string DefinitionName(int i) { return "D:/USERS/USER" + std::to_string(i); }

// Raw SQLite on the store's own file, with the store's settings: the rows of
// usage_history by key id.
class RawHistory {
 public:
  ~RawHistory() {
    for (sqlite3_stmt* s : {insert_, select_}) sqlite3_finalize(s);
    sqlite3_close_v2(db_);
  }

  bool Open(const std::string& path) {
    return sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                           nullptr) == SQLITE_OK &&
           sqlite3_busy_timeout(db_, 30000) == SQLITE_OK &&
           Exec(zarvel::host::kSqlPragmas) &&
           Prepare("INSERT INTO usage_history(key, resolution, time, bytes) VALUES(?1, ?2, ?3, ?4)"
                   " ON CONFLICT(key, resolution, time) DO UPDATE SET bytes = excluded.bytes",
                   &insert_) &&
           Prepare("SELECT resolution, time, bytes FROM usage_history"
                   " WHERE key = ?1 AND time >= ?2 ORDER BY time",
                   &select_);
  }

  // The key ids of PARENT's subkeys, in the order they were made.
  bool SubkeyIds(int64_t parent, std::vector<sqlite3_int64>* ids) {
    sqlite3_stmt* s = nullptr;
    if (!Prepare("SELECT id FROM keys WHERE parent = ?1 ORDER BY id", &s)) return false;
    sqlite3_bind_int64(s, 1, parent);
    while (sqlite3_step(s) == SQLITE_ROW) ids->push_back(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    return true;
  }

  // ROWS (key id, resolution, time, bytes) in one transaction.
  bool Insert(const std::vector<sqlite3_int64>& ids, int resolution, int64_t time,
              const std::function<int64_t(size_t)>& bytes) {
    if (!Exec("BEGIN IMMEDIATE")) return false;
    for (size_t i = 0; i < ids.size(); ++i) {
      sqlite3_bind_int64(insert_, 1, ids[i]);
      sqlite3_bind_int(insert_, 2, resolution);
      sqlite3_bind_int64(insert_, 3, time);
      sqlite3_bind_int64(insert_, 4, bytes(i));
      int rc = sqlite3_step(insert_);
      sqlite3_reset(insert_);
      if (rc != SQLITE_DONE) {
        Exec("ROLLBACK");
        return false;
      }
    }
    return Exec("COMMIT");
  }

  bool Begin() { return Exec("BEGIN IMMEDIATE"); }
  bool Commit() { return Exec("COMMIT"); }

  // One row without a transaction of its own (between Begin and Commit).
  bool InsertOne(sqlite3_int64 id, int resolution, int64_t time, int64_t bytes) {
    sqlite3_bind_int64(insert_, 1, id);
    sqlite3_bind_int(insert_, 2, resolution);
    sqlite3_bind_int64(insert_, 3, time);
    sqlite3_bind_int64(insert_, 4, bytes);
    int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    return rc == SQLITE_DONE;
  }

  // The samples of ID at or after SINCE, as the store hands them out.
  size_t Read(sqlite3_int64 id, int64_t since, std::vector<UsageSample>* samples) {
    samples->clear();
    sqlite3_bind_int64(select_, 1, id);
    sqlite3_bind_int64(select_, 2, since);
    while (sqlite3_step(select_) == SQLITE_ROW)
      samples->push_back({sqlite3_column_int64(select_, 1),
                          static_cast<uint64_t>(sqlite3_column_int64(select_, 2)),
                          static_cast<zarvel::host::UsageResolution>(sqlite3_column_int(select_, 0))});
    sqlite3_reset(select_);
    return samples->size();
  }

 private:
  bool Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  bool Prepare(const char* sql, sqlite3_stmt** s) {
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, s, nullptr) == SQLITE_OK) return true;
    std::fprintf(stderr, "history_bench: %s\n", sqlite3_errmsg(db_));
    return false;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  const int definitions = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int days = argc > 2 ? std::atoi(argv[2]) : 90;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 21;  // at least kMinimumRuns
  if (definitions < 1 || days < 3 || rounds < 1) {
    std::fprintf(stderr, "usage: history_bench [DEFINITIONS [DAYS [ROUNDS]]]\n");
    return 1;
  }
  zarvel::host::TempStore store;
  if (LONG e = zarvel::host::AddMachine("BENCH", "")) return Fail("AddMachine", e);
  HKEY root = nullptr, quotas = nullptr;
  if (LONG e = RegConnectRegistryA("BENCH", HKEY_LOCAL_MACHINE, &root)) return Fail("connect", e);
  if (LONG e = RegCreateKeyExA(root, zarvel::kQuotasKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               &quotas, nullptr))
    return Fail("creating the Quotas key", e);
  std::vector<std::string> names;
  for (int i = 0; i < definitions; ++i) {
    names.push_back(DefinitionName(i));
    HKEY key = nullptr;
    if (LONG e = RegCreateKeyExA(quotas, names.back().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr))
      return Fail("creating a definition", e);
    RegCloseKey(key);
  }

  RawHistory raw;
  std::vector<sqlite3_int64> ids;
  std::shared_ptr<zarvel::host::Store> backing;
  int64_t quotas_id = 0;
  if (LONG e = zarvel::host::StoreKeyOf(quotas, 0, &backing, &quotas_id)) return Fail("StoreKeyOf", e);
  if (!raw.Open(store.path()) || !raw.SubkeyIds(quotas_id, &ids) || ids.size() != names.size())
    return Fail("opening the store file with SQLite", 0);

  // The history: hourly maxima up to 48 hours ago, then a sample every 10 minutes.
  const int64_t now = 1'800'000'000 - 1'800'000'000 % 3600;
  const int64_t start = now - int64_t{days} * 86400;
  auto grow = [&](size_t i, int64_t t) { return static_cast<int64_t>(i * 1'000'000 + (t - start)); };
  std::printf("history_bench: %d definitions x %d days ...\n", definitions, days);
  double fill = zarvel::bench::Seconds([&] {
    raw.Begin();
    for (size_t i = 0; i < ids.size(); ++i) {
      for (int64_t t = start; t < now - zarvel::host::kUsageRawSeconds; t += 3600)
        raw.InsertOne(ids[i], 1, t, grow(i, t));
      for (int64_t t = now - zarvel::host::kUsageRawSeconds; t < now; t += 600)
        raw.InsertOne(ids[i], 0, t, grow(i, t));
    }
    raw.Commit();
  });
  std::printf("  filled in %.1f s\n", fill);

  // Rounds at distinct seconds after NOW, one for each write of either side.
  namespace bench = zarvel::bench;
  long error = 0;
  int64_t next_time = now;
  std::vector<UsageRecord> records(names.size());
  bench::PairedTimes writes = bench::Alternate(
      rounds,
      [&] {
        int64_t t = next_time++;
        for (size_t i = 0; i < names.size(); ++i)
          records[i] = {names[i], t, static_cast<uint64_t>(grow(i, t))};
        return bench::Seconds([&] {
          if (LONG e = zarvel::host::AppendUsageHistory(quotas, records)) error = e;
        });
      },
      [&] {
        int64_t t = next_time++;
        return bench::Seconds([&] {
          if (!raw.Insert(ids, 0, t, [&](size_t i) { return grow(i, t); })) error = -1;
        });
      });
  if (error) return Fail("a round's write", error);

  const size_t middle = names.size() / 2;
  size_t suite_rows = 0, raw_rows = 0;
  std::vector<UsageSample> samples;
  bench::PairedTimes reads = bench::Alternate(
      rounds,
      [&] {
        double seconds = bench::Seconds([&] {
          if (LONG e = zarvel::host::ReadUsageHistory(quotas, names[middle], start, &samples))
            error = e;
        });
        suite_rows = samples.size();
        return seconds;
      },
      [&] { return bench::Seconds([&] { raw_rows = raw.Read(ids[middle], start, &samples); }); });
  if (error) return Fail("ReadUsageHistory", error);
  if (suite_rows != raw_rows) {
    std::fprintf(stderr, "history_bench: the two reads differ: %zu and %zu rows\n", suite_rows, raw_rows);
    return 1;
  }

  auto ratio = [](double a, double b) { return a / b; };
  bench::Report("history-write", bench::Figures(writes, ratio),
                std::to_string(names.size()) + " samples a round");
  bench::Report("history-read", bench::Figures(reads, ratio),
                std::to_string(suite_rows) + " samples");
  RegCloseKey(quotas);
  RegCloseKey(root);
  return 0;
}
