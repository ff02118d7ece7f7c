// The change stamps behind Store::Signature and Store::SubkeyStamps, on either
// engine: which changes move which signature of a watched key, concurrent
// writers on connections of their own, and a PostgreSQL database of schema 1
// upgraded in place.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/store/change_stamps.h"
#include "platform/registry/registry.h"
#include "platform/store/postgres_schema.h"
#include "platform/store/store.h"
#include "platform/text/text.h"
#include "tests/support/machine_store_test.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

using Path = std::vector<std::string_view>;

class ChangeStampsTest : public test::MachineStoreTest {
 protected:
  uint64_t Signature(KeyId key, bool subtree, unsigned parts) {
    uint64_t hash = 0;
    EXPECT_EQ(db_->Signature(key, subtree, parts, &hash), 0u);
    return hash;
  }
  // The four signatures a watch of KEY can ask: names, values; alone, subtree.
  std::vector<uint64_t> Signatures(KeyId key) {
    return {Signature(key, false, kSignatureNames), Signature(key, false, kSignatureValues),
            Signature(key, true, kSignatureNames), Signature(key, true, kSignatureValues)};
  }
};

// The tree of each case: W (value w) with a (value v) holding b (value v), and
// e (no values); S is W's sibling.
struct Tree {
  KeyId w, a, b, e, s;
};

TEST_F(ChangeStampsTest, EveryKindOfChangeMovesTheSignaturesThatWatchIt) {
  struct Case {
    const char* change;
    void (*apply)(Store& db, const Tree& t);
    // Which of names, values, subtree names, subtree values of W move.
    bool names, values, tree_names, tree_values;
  } const cases[] = {
      {"value of W set", [](Store& db, const Tree& t) { db.SetValue(t.w, "w", REG_SZ, "2"); },
       false, true, false, true},
      {"value of W added", [](Store& db, const Tree& t) { db.SetValue(t.w, "new", REG_SZ, ""); },
       false, true, false, true},
      {"value of W deleted", [](Store& db, const Tree& t) { db.DeleteValue(t.w, "w"); },
       false, true, false, true},
      {"value of a child set", [](Store& db, const Tree& t) { db.SetValue(t.a, "v", REG_SZ, "2"); },
       false, false, false, true},
      {"value set again to its type and data",
       [](Store& db, const Tree& t) { db.SetValue(t.b, "v", REG_SZ, "1"); }, false, false, false,
       false},
      {"value set again with another type",
       [](Store& db, const Tree& t) { db.SetValue(t.b, "v", REG_BINARY, "1"); }, false, false,
       false, true},
      {"value of a grandchild deleted", [](Store& db, const Tree& t) { db.DeleteValue(t.b, "v"); },
       false, false, false, true},
      {"value set by a path write",
       [](Store& db, const Tree& t) {
         KeyId key = 0;
         db.WritePathValue(t.w, {"a", "b"}, false, "v", REG_SZ, "3", &key, nullptr);
       },
       false, false, false, true},
      {"subkey made",
       [](Store& db, const Tree& t) {
         KeyId key = 0;
         db.OpenPath(t.w, {"c"}, true, &key, nullptr);
       },
       true, false, true, false},
      {"key made two levels below",
       [](Store& db, const Tree& t) { db.CreateSubkeys(t.a, {"c"}); }, false, false, true, false},
      {"new key with its value below",
       [](Store& db, const Tree& t) {
         KeyId key = 0;
         db.WritePathValue(t.w, {"a", "n"}, true, "Data", REG_SZ, "1", &key, nullptr);
       },
       false, false, true, true},
      {"empty subkey deleted", [](Store& db, const Tree& t) { db.DeleteSubkey(t.w, "e"); }, true,
       false, true, false},
      {"grandchild with a value deleted", [](Store& db, const Tree& t) { db.DeleteSubkey(t.a, "b"); },
       false, false, true, true},
      {"tree below W deleted", [](Store& db, const Tree& t) { db.DeleteTree(t.a); }, true, false,
       true, true},
      {"sibling changed",
       [](Store& db, const Tree& t) {
         db.SetValue(t.s, "v", REG_SZ, "2");
         db.CreateSubkeys(t.s, {"x"});
         db.DeleteSubkey(t.s, "x");
       },
       false, false, false, false},
      {"usage history below W",
       [](Store& db, const Tree& t) { db.AppendUsage(t.w, {{"a", 1000, 5}}); }, false, false,
       false, false},
      {"write undone",
       [](Store& db, const Tree& t) {
         db.BeginTransaction();
         db.SetValue(t.a, "v", REG_SZ, "undone");
         db.CreateSubkeys(t.w, {"undone"});
         db.EndTransaction(false);
       },
       false, false, false, false},
      {"nothing", [](Store&, const Tree&) {}, false, false, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    KeyId top = Make(root_, {"Case" + std::to_string(n++)});
    Tree t;
    t.w = Make(top, {"W"});
    t.a = Make(t.w, {"a"});
    t.b = Make(t.a, {"b"});
    t.e = Make(t.w, {"e"});
    t.s = Make(top, {"S"});
    ASSERT_EQ(db_->SetValue(t.w, "w", REG_SZ, "1"), 0u);
    ASSERT_EQ(db_->SetValue(t.a, "v", REG_SZ, "1"), 0u);
    ASSERT_EQ(db_->SetValue(t.b, "v", REG_SZ, "1"), 0u);
    ASSERT_EQ(db_->SetValue(t.s, "v", REG_SZ, "1"), 0u);
    const std::vector<uint64_t> before = Signatures(t.w);
    c.apply(*db_, t);
    const std::vector<uint64_t> after = Signatures(t.w);
    const bool expected[] = {c.names, c.values, c.tree_names, c.tree_values};
    const char* watch[] = {"names", "values", "subtree names", "subtree values"};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(after[i] != before[i], expected[i]) << c.change << ": " << watch[i];
  }
}

TEST_F(ChangeStampsTest, AKeyMadeWhereADeletedOneWasHasSignaturesOfItsOwn) {
  KeyId base = Make(root_, {"Base"});
  KeyId old_key = Make(base, {"k"});  // the newest key: SQLite may give its id again
  const std::vector<uint64_t> before = Signatures(old_key);
  ASSERT_EQ(db_->DeleteSubkey(base, "k"), 0u);
  KeyId new_key = Make(base, {"k"});
  const std::vector<uint64_t> after = Signatures(new_key);
  for (int i = 0; i < 4; ++i) EXPECT_NE(after[i], before[i]) << i;
  uint64_t ignored = 0;
  if (new_key != old_key) {
    EXPECT_EQ(db_->Signature(old_key, false, kSignatureNames, &ignored),
              static_cast<DWORD>(ERROR_KEY_DELETED));
  }
}

TEST_F(ChangeStampsTest, SubkeyStampsMoveForTheSubkeyThatChangedAlone) {
  KeyId quotas = Make(root_, {"Quotas"});
  for (const char* name : {"Ann", "bob", "Cy"}) Make(quotas, {name, "below"});
  std::vector<SubkeyStamp> before, after;
  ASSERT_EQ(db_->SubkeyStamps(quotas, &before), 0u);
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[0].name, "Ann");
  EXPECT_EQ(before[1].name, "bob");
  EXPECT_EQ(before[2].name, "Cy");
  ASSERT_EQ(db_->SubkeyStamps(quotas, &after), 0u);
  ASSERT_EQ(after.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i].stamp, before[i].stamp) << i;

  KeyId below = Make(quotas, {"bob", "below"});
  ASSERT_EQ(db_->SetValue(below, "Data", REG_SZ, "x"), 0u);
  Make(quotas, {"Dee"});
  ASSERT_EQ(db_->SubkeyStamps(quotas, &after), 0u);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0].stamp, before[0].stamp);
  EXPECT_NE(after[1].stamp, before[1].stamp);
  EXPECT_EQ(after[2].stamp, before[2].stamp);
  EXPECT_EQ(after[3].name, "Dee");
  EXPECT_EQ(db_->SubkeyStamps(quotas + 100000, &after), static_cast<DWORD>(ERROR_KEY_DELETED));
}

// Eight connections (as eight processes have) write below one key at once:
// afterwards, its signature is the one of exactly the changes they committed.
TEST_F(ChangeStampsTest, ConcurrentWritersEachCountOnce) {
  constexpr int kWriters = 8, kWrites = 25;
  KeyId watched = Make(root_, {"Watched"});
  const uint64_t names = Signature(watched, true, kSignatureNames);
  std::vector<std::thread> writers;
  std::vector<DWORD> errors(kWriters, 0);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      std::shared_ptr<Store> own = test::OtherConnection(*db_);
      if (own == nullptr) {
        errors[w] = ERROR_CANTOPEN;
        return;
      }
      std::string child = "w";
      child += std::to_string(w);
      for (int i = 0; i < kWrites && errors[w] == 0; ++i) {
        KeyId key = 0;
        std::string name = "k";
        name += std::to_string(i);
        // A new key with its value, then the value set again: three changes.
        errors[w] = own->WritePathValue(watched, {child, name}, true, "Data", REG_SZ, "1", &key,
                                        nullptr);
        if (errors[w] == 0) errors[w] = own->SetValue(key, "Data", REG_SZ, "2");
      }
    });
  }
  for (auto& t : writers) t.join();
  for (int w = 0; w < kWriters; ++w) ASSERT_EQ(errors[w], 0u) << w;
  EXPECT_NE(Signature(watched, true, kSignatureNames), names);
  // Watched's own subkeys: one per writer; below them, kWrites each; every
  // write of a value below counts once.
  ChangeStamps counted;
  std::vector<SubkeyStamp> children;
  ASSERT_EQ(db_->SubkeyStamps(watched, &children), 0u);
  ASSERT_EQ(children.size(), static_cast<size_t>(kWriters));
  counted.names = kWriters;
  counted.below_names = kWriters * kWrites;
  counted.below_values = 2 * kWriters * kWrites;
  counted.born = watched;  // PostgreSQL never uses an id again: the id tells keys apart
  if (!test::TestsOnPostgres()) {
    sqlite3* file = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db_->path().c_str(), &file, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(file, "SELECT born FROM keys WHERE id = ?1", -1, &s, nullptr),
              SQLITE_OK);
    sqlite3_bind_int64(s, 1, watched);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    counted.born = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(file);
  }
  EXPECT_EQ(Signature(watched, true, kSignatureNames | kSignatureValues),
            StampSignature(watched, counted, true, kSignatureNames | kSignatureValues));
}

// A subtree asked for the first time while a write transaction is open (on
// PostgreSQL, its counting below the key must wait for that transaction) is
// answered all the same, and its next signature after the commit differs.
TEST_F(ChangeStampsTest, AFirstSubtreeSignatureDuringAnOpenWriteIsAnswered) {
  KeyId watched = Make(root_, {"Late"});
  KeyId below = Make(watched, {"k"});
  ASSERT_EQ(db_->BeginTransaction(), 0u);
  ASSERT_EQ(db_->SetValue(below, "Data", REG_SZ, "uncommitted"), 0u);
  uint64_t during = 0;
  DWORD error = 1;
  std::thread reader([&] { error = db_->Signature(watched, true, kSignatureValues, &during); });
  reader.join();
  EXPECT_EQ(error, 0u);
  ASSERT_EQ(db_->EndTransaction(true), 0u);
  EXPECT_NE(Signature(watched, true, kSignatureValues), during);
}

// Runs SQL on LOCATOR's database; empty, or the error.
std::string Exec(const std::string& locator, const std::string& sql) {
  PGconn* conn = PQconnectdb(locator.c_str());
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
  } else {
    PGresult* r = PQexec(conn, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
      error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(conn);
  return error;
}

TEST(ChangeStampsPostgresTest, ADatabaseOfSchemaOneIsUpgradedInPlace) {
  if (!test::TestsOnPostgres()) GTEST_SKIP() << "a PostgreSQL schema";
  TempStore store;
  const std::string locator = store.path();
  const std::string schema = locator.substr(locator.rfind("%3D") + 3);
  std::string grants = kPostgresGrants;
  for (size_t at; (at = grants.find("@SCHEMA@")) != std::string::npos;)
    grants.replace(at, 8, schema);
  // Schema 1 as the release before made it, with a machine and a value.
  std::string made = "CREATE SCHEMA " + schema + ";";
  made += kPostgresSchemaV1;
  made += grants;
  // Folds as the client makes them; paths as hex text.
  auto hex = [](const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) text += {kDigits[c >> 4], kDigits[c & 15]};
    return text;
  };
  made += "SELECT zv_add_machine('\\x" + hex(FoldKey("M")) + "', 'M', 'W');";
  made += " SELECT zv_write_path_value((SELECT hklm FROM machines), '{" + hex(FoldKey("K")) +
          "}', '{4b}', true, '\\x" + hex(FoldKey("v")) + "', 'v', 1, 'kept');";
  ASSERT_EQ(Exec(locator, made), "");
  std::shared_ptr<Store> db;
  ASSERT_EQ(OpenStore(locator, &db), 0u);
  MachineRoots roots;
  ASSERT_EQ(db->FindMachine("M", &roots), 0u);
  KeyId key = 0;
  DWORD type = 0;
  std::string data;
  ASSERT_EQ(db->ReadPathValue(roots.hklm, {"K"}, "v", &key, &type, &data), 0u);
  EXPECT_EQ(data, "kept");
  std::string check = "DO $$ BEGIN IF (SELECT value FROM meta WHERE name = 'schema_version') <> '";
  check += std::to_string(kPostgresSchemaVersion);
  check += "' THEN RAISE 'not upgraded'; END IF; END $$";
  EXPECT_EQ(Exec(locator, check), "");
  // The stamps work from the start: a change below moves the subtree's.
  uint64_t before = 0, unchanged = 0, after = 0;
  ASSERT_EQ(db->Signature(roots.hklm, true, kSignatureValues, &before), 0u);
  ASSERT_EQ(db->Signature(roots.hklm, true, kSignatureValues, &unchanged), 0u);
  ASSERT_EQ(db->SetValue(key, "v", REG_SZ, "new"), 0u);
  ASSERT_EQ(db->Signature(roots.hklm, true, kSignatureValues, &after), 0u);
  EXPECT_EQ(unchanged, before);
  EXPECT_NE(after, before);
  // A second process finds it upgraded.
  std::shared_ptr<Store> other;
  EXPECT_EQ(OpenStore(locator, &other), 0u);
}

}  // namespace
}  // namespace zarvel::host
