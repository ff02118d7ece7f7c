// Each store engine through its interface (SQLite, or PostgreSQL when the tests
// run on a test cluster): counts kept with each key, the SQLite schema upgrade,
// path reads and writes of one round trip, batched reads, transaction scopes,
// signatures and the change signal between connections.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/store/store.h"
#include "platform/registry/registry.h"
#include "platform/store/store_schema.h"
#include "tests/support/machine_store_test.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

using Path = std::vector<std::string_view>;

class StoreEngineTest : public test::MachineStoreTest {
 protected:
  // The counts of KEY, checked against a full listing of it.
  KeyInfo Info(KeyId key) {
    KeyInfo info;
    EXPECT_EQ(db_->QueryKeyInfo(key, &info), 0u);
    std::vector<std::string> names;
    std::vector<StoredValue> values;
    EXPECT_EQ(db_->ListSubkeys(key, &names), 0u);
    EXPECT_EQ(db_->ListValues(key, &values), 0u);
    EXPECT_EQ(info.subkeys, names.size());
    EXPECT_EQ(info.values, values.size());
    return info;
  }
  std::string Value(KeyId key, std::string_view name) {
    DWORD type = 0;
    std::string data;
    DWORD e = db_->GetValue(key, name, &type, &data);
    return e ? "error " + std::to_string(e) : data;
  }
};

TEST_F(StoreEngineTest, CountsAndLongestLengthsFollowEveryInsertAndDelete) {
  KeyId key = Make(root_, {"Counted"});
  EXPECT_EQ(Info(key).subkeys, 0u);
  Make(key, {"abc"});
  Make(key, {"abcdefgh", "below"});
  ASSERT_EQ(db_->SetValue(key, "v", REG_SZ, "12345"), 0u);
  ASSERT_EQ(db_->SetValue(key, "longer name", REG_SZ, "1"), 0u);
  KeyInfo info = Info(key);
  EXPECT_EQ(info.subkeys, 2u);
  EXPECT_EQ(info.max_subkey_length, 8u);
  EXPECT_EQ(info.values, 2u);
  EXPECT_EQ(info.max_value_name_length, 11u);
  EXPECT_EQ(info.max_value_length, 5u);
  // Longest lengths are high-water marks while anything is left...
  ASSERT_EQ(db_->DeleteTree(Make(key, {"abcdefgh"})), 0u);
  ASSERT_EQ(db_->DeleteValue(key, "v"), 0u);
  info = Info(key);
  EXPECT_EQ(info.subkeys, 1u);
  EXPECT_EQ(info.max_subkey_length, 8u);
  EXPECT_EQ(info.max_value_length, 5u);
  // ...and 0 when nothing is.
  ASSERT_EQ(db_->DeleteSubkey(key, "ABC"), 0u);
  ASSERT_EQ(db_->DeleteValue(key, "LONGER NAME"), 0u);
  info = Info(key);
  EXPECT_EQ(info.max_subkey_length, 0u);
  EXPECT_EQ(info.max_value_name_length, 0u);
  EXPECT_EQ(info.max_value_length, 0u);
  // A whole tree made in one transaction is counted too.
  ASSERT_EQ(db_->CreateSubkeys(key, {"a", "b", "c"}), 0u);
  EXPECT_EQ(Info(key).subkeys, 3u);
  ASSERT_EQ(db_->DeleteTree(key), 0u);
  EXPECT_EQ(db_->QueryKeyInfo(key, &info), static_cast<DWORD>(ERROR_KEY_DELETED));
}

TEST_F(StoreEngineTest, AVersionOneFileIsUpgradedWithItsCounts) {
  const std::string path = store_.dir() + "/old.db";
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, kStoreSchemaV1, nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw,
                         "INSERT INTO keys(id, parent, fold, name) VALUES(1, NULL, 'R', 'R'),"
                         " (2, 1, 'ALPHA', 'alpha'), (3, 1, 'B', 'b'), (4, 2, 'C', 'c');"
                         "INSERT INTO reg_values VALUES(1, 'V', 'v', 1, x'000102');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  std::shared_ptr<Store> old;
  ASSERT_EQ(OpenSqliteStore(path, &old), 0u);
  KeyInfo info;
  ASSERT_EQ(old->QueryKeyInfo(1, &info), 0u);
  EXPECT_EQ(info.subkeys, 2u);
  EXPECT_EQ(info.max_subkey_length, 5u);
  EXPECT_EQ(info.values, 1u);
  EXPECT_EQ(info.max_value_length, 3u);
  ASSERT_EQ(old->QueryKeyInfo(2, &info), 0u);
  EXPECT_EQ(info.subkeys, 1u);
  // The upgraded file counts from then on, and says its version.
  KeyId made = 0;
  ASSERT_EQ(old->OpenPath(1, Path{"d"}, true, &made, nullptr), 0u);
  ASSERT_EQ(old->QueryKeyInfo(1, &info), 0u);
  EXPECT_EQ(info.subkeys, 3u);
  old.reset();
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT value FROM meta WHERE name='schema_version'", -1,
                               &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), kStoreSchemaVersion);
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
}

TEST_F(StoreEngineTest, PathReadsAndWritesInOneCall) {
  KeyId quotas = Make(root_, {"Quotas"});
  KeyId key = 0;
  bool created = false;
  ASSERT_EQ(db_->WritePathValue(quotas, Path{"D:/A"}, true, "Data", REG_MULTI_SZ, "x", &key,
                                &created),
            0u);
  EXPECT_TRUE(created);
  KeyId again = 0;
  ASSERT_EQ(db_->WritePathValue(quotas, Path{"d:/a"}, true, "Data", REG_MULTI_SZ, "y", &again,
                                &created),
            0u);
  EXPECT_FALSE(created);
  EXPECT_EQ(again, key);
  EXPECT_EQ(Value(key, "data"), "y");
  ASSERT_EQ(db_->WritePathValue(quotas, Path{"L1", "L2"}, true, "v", REG_SZ, "deep", &key,
                                &created),
            0u);
  EXPECT_EQ(db_->WritePathValue(quotas, Path{"Missing"}, false, "v", REG_SZ, "", &key, nullptr),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Info(quotas).subkeys, 2u);

  struct Case {
    Path path;
    const char* name;
    DWORD error;
    bool key_found;
    const char* data;
  } const cases[] = {
      {{"D:/A"}, "Data", 0, true, "y"},
      {{"D:/A"}, "Other", ERROR_FILE_NOT_FOUND, true, ""},
      {{"D:/B"}, "Data", ERROR_FILE_NOT_FOUND, false, ""},
      {{"l1", "l2"}, "V", 0, true, "deep"},
      {{"L1", "none"}, "v", ERROR_FILE_NOT_FOUND, false, ""},
  };
  for (const Case& c : cases) {
    KeyId found = 0;
    DWORD type = 0;
    std::string data;
    EXPECT_EQ(db_->ReadPathValue(quotas, c.path, c.name, &found, &type, &data), c.error)
        << c.path[0] << "\\" << c.name;
    EXPECT_EQ(found != 0, c.key_found) << c.path[0];
    EXPECT_EQ(data, c.data) << c.path[0];
  }
  // A base that is gone says so, for reads and writes.
  KeyId gone = Make(root_, {"Gone"});
  Make(root_, {"Later"});  // so that the id of "Gone" is not handed out again
  ASSERT_EQ(db_->DeleteTree(gone), 0u);
  KeyId found = 0;
  DWORD type = 0;
  std::string data;
  EXPECT_EQ(db_->ReadPathValue(gone, Path{"x"}, "v", &found, &type, &data),
            static_cast<DWORD>(ERROR_KEY_DELETED));
  EXPECT_EQ(db_->WritePathValue(gone, Path{"x"}, true, "v", REG_SZ, "", &found, nullptr),
            static_cast<DWORD>(ERROR_KEY_DELETED));
  EXPECT_EQ(db_->WritePathValue(gone, Path{}, true, "v", REG_SZ, "", &found, nullptr),
            static_cast<DWORD>(ERROR_KEY_DELETED));
}

TEST_F(StoreEngineTest, BatchedReadsAnswerEachRequest) {
  KeyId base = Make(root_, {"Batch"});
  KeyId a = Make(base, {"a"});
  ASSERT_EQ(db_->SetValue(a, "v", REG_SZ, "A"), 0u);
  ASSERT_EQ(db_->SetValue(base, "top", REG_SZ, "T"), 0u);
  std::vector<ValueRequest> requests = {
      {base, {"a"}, "v"}, {base, {}, "top"}, {base, {"b"}, "v"}, {base, {"a"}, "w"}};
  std::vector<ValueResult> results;
  ASSERT_EQ(db_->ReadValues(requests, &results), 0u);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].data, "A");
  EXPECT_EQ(results[1].data, "T");
  EXPECT_EQ(results[2].error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(results[3].error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Far fewer statements than one read each would take, with BEGIN and COMMIT.
  uint64_t before = db_->Statistics(false).statements;
  ASSERT_EQ(db_->ReadValues({{base, {}, "top"}}, &results), 0u);
  // SQLite: BEGIN, the value, COMMIT; PostgreSQL: one statement.
  EXPECT_EQ(db_->Statistics(false).statements - before, test::TestsOnPostgres() ? 1u : 3u);
}

TEST_F(StoreEngineTest, SubkeyPagesAddUpToTheFullListingAfterAnyNameAndPastSkippedOnes) {
  KeyId key = Make(root_, {"Paged"});
  // Names that differ in case only from what a page is asked after, and
  // non-ASCII ones (UTF-8, and a Windows-1252 byte) that fold.
  const std::string ete = "\xc3\xa9t\xc3\xa9", ETE = "\xc3\x89T\xc3\x89";
  for (std::string name : {"beta", "Alpha", "ALPHA2", "\xc3\x89tage", "_under", "\xe9t", "Zeta"})
    Make(key, {name});
  Make(key, {ete});
  std::vector<std::string> all;
  ASSERT_EQ(db_->ListSubkeys(key, &all), 0u);
  ASSERT_EQ(all.size(), 8u);
  // Pages of any size, each read on from the last name, give the full listing;
  // a page that takes exactly what is left is followed by an empty one.
  for (size_t limit : {1, 3, 4, 8, 9}) {
    std::vector<std::string> walked, page;
    std::string after;
    do {
      ASSERT_EQ(db_->ListSubkeysPage(key, after, 0, limit, &page), 0u);
      ASSERT_LE(page.size(), limit);
      walked.insert(walked.end(), page.begin(), page.end());
      if (!page.empty()) after = page.back();
    } while (page.size() == limit);
    EXPECT_EQ(walked, all) << "pages of " << limit;
  }
  auto from = [&](size_t at, size_t count) {
    return std::vector<std::string>(all.begin() + std::min(at, all.size()),
                                    all.begin() + std::min(at + count, all.size()));
  };
  const size_t ete_at = std::find(all.begin(), all.end(), ete) - all.begin();
  struct Case {
    std::string after;
    uint64_t skip;
    size_t limit;
    std::vector<std::string> expected;
  } cases[] = {
      {"", 0, 2, from(0, 2)},
      {"", 5, 2, from(5, 2)},
      {"", 7, 5, from(7, 1)},
      {"", 8, 5, {}},
      {"", uint64_t{1} << 40, 5, {}},
      {"alpha", 0, 1, {"ALPHA2"}},  // after "Alpha", named in another case
      {"ALPHA", 1, 2, from(2, 2)},
      {"Alpha1", 0, 1, {"ALPHA2"}},  // not a stored name: what sorts after it
      {ETE, 0, 1, from(ete_at + 1, 1)},
      {ETE, 1, 100, from(ete_at + 2, 100)},
      {all.back(), 0, 3, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> page{"left over"};
    ASSERT_EQ(db_->ListSubkeysPage(key, c.after, c.skip, c.limit, &page), 0u);
    EXPECT_EQ(page, c.expected) << "after '" << c.after << "' skipping " << c.skip;
  }
  // A key without subkeys has empty pages; a deleted key is told, however far
  // the page would have started.
  KeyId empty = Make(root_, {"Empty"});
  std::vector<std::string> page;
  for (uint64_t skip : {0, 3}) {
    EXPECT_EQ(db_->ListSubkeysPage(empty, "", skip, 10, &page), 0u);
    EXPECT_TRUE(page.empty());
  }
  ASSERT_EQ(db_->DeleteTree(empty), 0u);
  for (uint64_t skip : {0, 3})
    EXPECT_EQ(db_->ListSubkeysPage(empty, "", skip, 10, &page),
              static_cast<DWORD>(ERROR_KEY_DELETED));
}

TEST_F(StoreEngineTest, TransactionScopesCommitOrUndoEverything) {
  KeyId base = Make(root_, {"Scoped"});
  std::shared_ptr<Store> other;
  ASSERT_EQ(OpenStore(db_->path(), &other), 0u);
  KeyId key = 0;
  ASSERT_EQ(db_->BeginTransaction(), 0u);
  ASSERT_EQ(db_->OpenPath(base, Path{"k"}, true, &key, nullptr), 0u);
  ASSERT_EQ(db_->SetValue(key, "Data", REG_SZ, "1"), 0u);
  // A failed call undoes only its own part.
  EXPECT_EQ(db_->SetValue(key + 1000, "Data", REG_SZ, "x"), static_cast<DWORD>(ERROR_KEY_DELETED));
  EXPECT_EQ(Value(key, "Data"), "1");
  // Another connection sees nothing before the commit.
  std::vector<std::string> seen;
  ASSERT_EQ(other->ListSubkeys(base, &seen), 0u);
  EXPECT_TRUE(seen.empty());
  ASSERT_EQ(db_->EndTransaction(true), 0u);
  ASSERT_EQ(other->ListSubkeys(base, &seen), 0u);
  EXPECT_EQ(seen, std::vector<std::string>{"k"});

  // Undone: by the outer scope, or by an inner one that does not commit.
  for (bool inner_commits : {true, false}) {
    ASSERT_EQ(db_->BeginTransaction(), 0u);
    ASSERT_EQ(db_->SetValue(key, "Data", REG_SZ, "2"), 0u);
    ASSERT_EQ(db_->BeginTransaction(), 0u);
    KeyId inner = 0;
    ASSERT_EQ(db_->OpenPath(base, Path{"j"}, true, &inner, nullptr), 0u);
    EXPECT_EQ(db_->EndTransaction(inner_commits), 0u);
    EXPECT_EQ(db_->EndTransaction(inner_commits ? false : true),
              inner_commits ? 0u : static_cast<DWORD>(ERROR_CANCELLED));
    ASSERT_EQ(other->ListSubkeys(base, &seen), 0u);
    EXPECT_EQ(seen, std::vector<std::string>{"k"}) << inner_commits;
    EXPECT_EQ(Value(key, "Data"), "1");
  }
  EXPECT_EQ(db_->EndTransaction(true), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(StoreEngineTest, SignaturesReadWhatIsCommittedWithoutWaitingForOtherThreads) {
  KeyId base = Make(root_, {"Watched"});
  KeyId key = Make(base, {"k"});
  ASSERT_EQ(db_->SetValue(key, "Data", REG_SZ, "1"), 0u);
  uint64_t committed = 0;
  ASSERT_EQ(db_->Signature(base, true, kSignatureNames | kSignatureValues, &committed), 0u);
  // Another thread's open scope (which holds the connection) does not hold up
  // a signature, and what it has not committed is not in it.
  ASSERT_EQ(db_->BeginTransaction(), 0u);
  ASSERT_EQ(db_->SetValue(key, "Data", REG_SZ, "2"), 0u);
  uint64_t during = 0;
  DWORD error = 1;
  std::thread reader([&] {
    error = db_->Signature(base, true, kSignatureNames | kSignatureValues, &during);
  });
  reader.join();  // would never end if the signature waited for the scope
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(during, committed);
  ASSERT_EQ(db_->EndTransaction(true), 0u);
  uint64_t after = 0;
  ASSERT_EQ(db_->Signature(base, true, kSignatureNames | kSignatureValues, &after), 0u);
  EXPECT_NE(after, committed);
  EXPECT_EQ(db_->Signature(key + 1000, false, kSignatureNames, &after),
            static_cast<DWORD>(ERROR_KEY_DELETED));
}

// A write the database refuses (its key was deleted) undoes only itself: the
// connection goes on serving, and its next write is announced to the others.
TEST_F(StoreEngineTest, ARefusedWriteLeavesTheConnectionServing) {
  KeyId gone = Make(root_, {"Gone"});
  Make(root_, {"Later"});  // so that the id of "Gone" is not handed out again
  ASSERT_EQ(db_->DeleteTree(gone), 0u);
  std::shared_ptr<Store> other = test::OtherConnection(*db_);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(db_->SetValue(gone, "v", REG_SZ, "x"), static_cast<DWORD>(ERROR_KEY_DELETED));
  uint64_t seen = other->ChangeCounter();
  ASSERT_EQ(db_->SetValue(root_, "v", REG_SZ, "after"), 0u);
  EXPECT_EQ(Value(root_, "v"), "after");
  test::HearOtherConnection(*other, seen);
  EXPECT_NE(other->ChangeCounter(), seen);
  DWORD type = 0;
  std::string data;
  EXPECT_EQ(other->GetValue(root_, "v", &type, &data), 0u);
  EXPECT_EQ(data, "after");
}

TEST_F(StoreEngineTest, ChangeSignalIsSharedAndWakesWaiters) {
  std::shared_ptr<Store> other;  // another connection, as another process has
  ASSERT_EQ(OpenStore(db_->path(), &other), 0u);
  uint64_t seen = other->ChangeCounter();
  uint64_t statements = other->Statistics(false).statements;
  EXPECT_EQ(other->ChangeCounter(), seen);
  EXPECT_EQ(other->Statistics(false).statements, statements);  // asking is free
  EXPECT_EQ(other->WaitForChange(seen, 0), seen);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    db_->SetValue(root_, "v", REG_SZ, "x");
  });
  auto start = std::chrono::steady_clock::now();
  uint64_t now = other->WaitForChange(seen, 30000);
  writer.join();
  EXPECT_NE(now, seen);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // Statistics of every process include the writes of both connections
  // (PostgreSQL counts no other process's statements: its own alone).
  if (test::TestsOnPostgres()) return;
  EXPECT_GE(other->Statistics(true).commits, db_->Statistics(false).commits);
  EXPECT_GE(other->Statistics(true).statements,
            db_->Statistics(false).statements + other->Statistics(false).statements);
}

// Many connections (as many processes have) create the same path at once: one
// key each level, made once, and every caller gets its id.
TEST_F(StoreEngineTest, PathCreationRacingFromManyConnectionsMakesEachKeyOnce) {
  constexpr int kConnections = 8;
  constexpr int kRounds = 10;
  std::vector<std::shared_ptr<Store>> stores(kConnections);
  for (auto& s : stores) ASSERT_EQ(OpenStore(db_->path(), &s), 0u);
  for (int round = 0; round < kRounds; ++round) {
    std::string level = "Level" + std::to_string(round);
    std::vector<KeyId> keys(kConnections);
    std::vector<int> made(kConnections);
    std::vector<DWORD> errors(kConnections);
    std::vector<std::thread> threads;
    for (int i = 0; i < kConnections; ++i)
      threads.emplace_back([&, i] {
        bool created = false;
        errors[i] = stores[i]->OpenPath(root_, Path{"Race", level, "Leaf"}, true, &keys[i], &created);
        made[i] = created ? 1 : 0;
      });
    for (auto& t : threads) t.join();
    int total_made = 0;
    for (int i = 0; i < kConnections; ++i) {
      EXPECT_EQ(errors[i], 0u) << round << " " << i;
      EXPECT_EQ(keys[i], keys[0]) << round << " " << i;
      total_made += made[i];
    }
    EXPECT_EQ(total_made, 1) << round;
  }
  KeyId race = Make(root_, {"Race"});
  EXPECT_EQ(Info(race).subkeys, static_cast<DWORD>(kRounds));
}

// A delete racing an insert below the key it deletes: either the delete wins
// (the insert finds the key gone, 1018) or the insert does (the delete finds a
// subkey, 5); never a subkey below a deleted key.
TEST_F(StoreEngineTest, ADeleteRacingAnInsertBelowTheKeyLeavesNoOrphan) {
  std::shared_ptr<Store> other;
  ASSERT_EQ(OpenStore(db_->path(), &other), 0u);
  KeyId parent = Make(root_, {"Parent"});
  int deletes_won = 0, inserts_won = 0;
  for (int round = 0; round < 40; ++round) {
    KeyId doomed = Make(parent, {"Doomed"});
    DWORD deleted = 1, inserted = 1;
    KeyId child = 0;
    std::thread deleter([&] { deleted = db_->DeleteSubkey(parent, "doomed"); });
    std::thread inserter(
        [&] { inserted = other->OpenPath(doomed, Path{"Child"}, true, &child, nullptr); });
    deleter.join();
    inserter.join();
    if (deleted == ERROR_SUCCESS) {
      ++deletes_won;
      EXPECT_EQ(inserted, static_cast<DWORD>(ERROR_KEY_DELETED)) << round;
      EXPECT_EQ(db_->KeyExists(doomed), static_cast<DWORD>(ERROR_KEY_DELETED));
    } else {
      ++inserts_won;
      EXPECT_EQ(deleted, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << round;
      EXPECT_EQ(inserted, 0u) << round;
      EXPECT_EQ(Info(doomed).subkeys, 1u) << round;
      ASSERT_EQ(db_->DeleteTree(doomed), 0u);
    }
    if (deleted == ERROR_SUCCESS && child != 0) {
      EXPECT_EQ(db_->KeyExists(child), static_cast<DWORD>(ERROR_KEY_DELETED)) << round;
    }
  }
  EXPECT_EQ(deletes_won + inserts_won, 40);
  EXPECT_EQ(Info(parent).subkeys, 0u);
}

}  // namespace
}  // namespace zarvel::host
