// The read transaction the SQLite engine keeps between reads: reads share it
// while nothing is written, see every write of another connection at once, see
// a scope's own writes, and let the WAL checkpoint when the counter moves or
// the reads stop.
#include "platform/store/read_snapshot.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/store/store.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

using Path = std::vector<std::string_view>;

class ReadSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZARVEL_SKIP_ON_POSTGRES("the kept snapshot is the SQLite engine's");
    path_ = store_.dir() + "/snapshot.db";
    ASSERT_EQ(OpenSqliteStore(path_, &db_), 0u);
    ASSERT_EQ(OpenSqliteStore(path_, &other_), 0u);
    ASSERT_EQ(db_->AddMachine("M", "WORKGROUP"), 0u);
    MachineRoots roots;
    ASSERT_EQ(db_->FindMachine("M", &roots), 0u);
    ASSERT_EQ(db_->OpenPath(roots.hklm, {"Parent", "Child"}, true, &child_, nullptr), 0u);
    ASSERT_EQ(db_->OpenPath(roots.hklm, {"Parent"}, false, &parent_, nullptr), 0u);
    root_ = roots.hklm;
  }
  void TearDown() override {
    if (raw_ != nullptr) sqlite3_close(raw_);
  }

  // Lets the counter stand long enough and reads twice, so that the next reads
  // run in a kept snapshot; checks that they do (no BEGIN or COMMIT of their own).
  void KeepSnapshot() {
    std::this_thread::sleep_for(ReadSnapshot::kQuiet + std::chrono::milliseconds(5));
    std::vector<StoredValue> values;
    ASSERT_EQ(db_->ListValues(child_, &values), 0u);
    const uint64_t before = db_->Statistics(false).statements;
    ASSERT_EQ(db_->ListValues(child_, &values), 0u);
    ASSERT_EQ(db_->Statistics(false).statements - before, 2u) << "the key's check and the list";
  }
  std::string Read(KeyId key, std::string_view name) {
    DWORD type = 0;
    std::string data;
    DWORD e = db_->GetValue(key, name, &type, &data);
    return e ? "error " + std::to_string(e) : data;
  }
  // The "busy" column of a TRUNCATE checkpoint asked by a connection that does
  // not wait: 1 while a reader's transaction keeps the WAL from starting over.
  int CheckpointBusy() {
    if (raw_ == nullptr) {
      EXPECT_EQ(sqlite3_open(path_.c_str(), &raw_), SQLITE_OK);
    }
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw_, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &stmt, nullptr),
              SQLITE_OK);
    int busy = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return busy;
  }
  // Whether a TRUNCATE checkpoint succeeds within 2 s, without a call on db_.
  bool CheckpointSucceedsSoon() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (CheckpointBusy() != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  TempStore store_;
  std::string path_;
  std::shared_ptr<Store> db_, other_;  // two connections, as two processes have
  KeyId root_ = 0, parent_ = 0, child_ = 0;
  sqlite3* raw_ = nullptr;
};

TEST_F(ReadSnapshotTest, EveryKindOfReadSeesAnotherConnectionsWriteAtOnce) {
  struct Case {
    const char* read;
    std::function<std::string()> value;  // "Data" of the child, as this read sees it
  };
  const Case cases[] = {
      {"GetValue", [&] { return Read(child_, "Data"); }},
      {"ReadPathValue, one level",
       [&] {
         KeyId key = 0;
         DWORD type = 0;
         std::string data;
         return db_->ReadPathValue(parent_, Path{"child"}, "Data", &key, &type, &data) ? "error"
                                                                                      : data;
       }},
      {"ReadPathValue, two levels",
       [&] {
         KeyId key = 0;
         DWORD type = 0;
         std::string data;
         return db_->ReadPathValue(root_, Path{"Parent", "Child"}, "Data", &key, &type, &data)
                    ? "error"
                    : data;
       }},
      {"ReadValues",
       [&] {
         std::vector<ValueResult> results;
         EXPECT_EQ(db_->ReadValues({{parent_, {"Child"}, "Data"}}, &results), 0u);
         return results.at(0).error ? "error" : results[0].data;
       }},
      {"ListValues",
       [&] {
         std::vector<StoredValue> values;
         EXPECT_EQ(db_->ListValues(child_, &values), 0u);
         return values.empty() ? "none" : values[0].data;
       }},
  };
  int round = 0;
  for (const Case& c : cases) {
    const std::string before = std::string("before ").append(std::to_string(round));
    const std::string after = std::string("after ").append(std::to_string(round++));
    ASSERT_EQ(other_->SetValue(child_, "Data", REG_SZ, before), 0u);
    KeepSnapshot();
    EXPECT_EQ(c.value(), before) << c.read;
    ASSERT_EQ(other_->SetValue(child_, "Data", REG_SZ, after), 0u);
    EXPECT_EQ(c.value(), after) << c.read;
  }
  // New keys and deleted ones too.
  KeepSnapshot();
  KeyId made = 0;
  ASSERT_EQ(other_->OpenPath(parent_, {"New"}, true, &made, nullptr), 0u);
  KeyInfo info;
  ASSERT_EQ(db_->QueryKeyInfo(parent_, &info), 0u);
  EXPECT_EQ(info.subkeys, 2u);
  KeepSnapshot();
  ASSERT_EQ(other_->OpenPath(parent_, {"Newer"}, true, &made, nullptr), 0u);
  std::vector<std::string> names;
  ASSERT_EQ(db_->ListSubkeysPage(parent_, "", 0, 10, &names), 0u);
  EXPECT_EQ(names, (std::vector<std::string>{"Child", "New", "Newer"}));
  ASSERT_EQ(other_->DeleteSubkey(parent_, "Newer"), 0u);
  KeepSnapshot();
  ASSERT_EQ(other_->DeleteSubkey(parent_, "New"), 0u);
  EXPECT_EQ(db_->KeyExists(made), static_cast<DWORD>(ERROR_KEY_DELETED));
}

TEST_F(ReadSnapshotTest, AScopeReadsItsOwnWritesAndAfterItWhatItLeft) {
  ASSERT_EQ(db_->SetValue(child_, "Data", REG_SZ, "first"), 0u);
  KeepSnapshot();
  ASSERT_EQ(db_->BeginTransaction(), 0u);
  ASSERT_EQ(db_->SetValue(child_, "Data", REG_SZ, "undone"), 0u);
  EXPECT_EQ(Read(child_, "Data"), "undone");
  ASSERT_EQ(db_->EndTransaction(false), 0u);
  EXPECT_EQ(Read(child_, "Data"), "first");
  KeepSnapshot();
  ASSERT_EQ(db_->BeginTransaction(), 0u);
  ASSERT_EQ(db_->SetValue(child_, "Data", REG_SZ, "kept"), 0u);
  ASSERT_EQ(db_->EndTransaction(true), 0u);
  EXPECT_EQ(Read(child_, "Data"), "kept");
  EXPECT_EQ(Read(child_, "Data"), "kept");
  // Outside a scope, this connection's own write ends the snapshot first.
  KeepSnapshot();
  ASSERT_EQ(db_->SetValue(child_, "Data", REG_SZ, "again"), 0u);
  EXPECT_EQ(Read(child_, "Data"), "again");
}

TEST_F(ReadSnapshotTest, TheWalCanStartOverOnceAnotherConnectionWritesWithoutAReadHere) {
  ASSERT_EQ(other_->SetValue(child_, "Data", REG_SZ, "in the WAL"), 0u);
  KeepSnapshot();
  EXPECT_EQ(CheckpointBusy(), 1) << "the kept snapshot holds the WAL";
  ASSERT_EQ(other_->SetValue(child_, "Data", REG_SZ, "moved"), 0u);
  EXPECT_TRUE(CheckpointSucceedsSoon());
  EXPECT_EQ(Read(child_, "Data"), "moved");
}

TEST_F(ReadSnapshotTest, TheWalCanStartOverOnceReadsStop) {
  ASSERT_EQ(other_->SetValue(child_, "Data", REG_SZ, "in the WAL"), 0u);
  KeepSnapshot();
  EXPECT_EQ(CheckpointBusy(), 1) << "the kept snapshot holds the WAL";
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(CheckpointSucceedsSoon());
  EXPECT_GE(std::chrono::steady_clock::now() - start, ReadSnapshot::kIdle / 2);
  EXPECT_EQ(Read(child_, "Data"), "in the WAL");
}

// A process that may only read maps the change signal read-only: its waits
// (and so its snapshot's thread) are woken by the writers all the same.
TEST_F(ReadSnapshotTest, AConnectionThatMayOnlyReadIsWokenAndGivesUpItsSnapshot) {
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  std::shared_ptr<Store> reader;
  ASSERT_EQ(OpenSqliteStore(path_, &reader), 0u);
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  ASSERT_TRUE(reader->read_only());
  db_ = reader;  // KeepSnapshot and Read use it
  ASSERT_EQ(other_->SetValue(child_, "Data", REG_SZ, "in the WAL"), 0u);
  KeepSnapshot();
  EXPECT_EQ(CheckpointBusy(), 1) << "the kept snapshot holds the WAL";
  const uint64_t seen = reader->ChangeCounter();
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(other_->SetValue(child_, "Data", REG_SZ, "moved"), 0u);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_NE(reader->WaitForChange(seen, 5000), seen);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  writer.join();
  EXPECT_TRUE(CheckpointSucceedsSoon());
  EXPECT_EQ(Read(child_, "Data"), "moved");
}

TEST_F(ReadSnapshotTest, ThreadsShareTheSnapshotAndEachSeesEveryWrite) {
  constexpr int kWrites = 200;
  std::atomic<int> written{0};
  std::atomic<bool> stale{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (written.load() < kWrites) {
        // Every write done before this read began must be in it.
        const int done = written.load();
        const std::string data = Read(child_, "Data");
        if (done > 0 && (data.rfind("w", 0) != 0 || std::stoi(data.substr(1)) < done)) stale = true;
      }
    });
  for (int i = 1; i <= kWrites; ++i) {
    ASSERT_EQ(other_->SetValue(child_, "Data", REG_SZ, std::string("w").append(std::to_string(i))), 0u);
    written = i;
    if (i % 50 == 0) std::this_thread::sleep_for(ReadSnapshot::kQuiet * 2);  // snapshots are kept
  }
  for (std::thread& t : readers) t.join();
  EXPECT_FALSE(stale);
}

}  // namespace
}  // namespace zarvel::host
