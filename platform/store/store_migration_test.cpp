// Stores made by earlier versions (tests/fixtures: schema 1, and schema 3 of the
// release before names folded by UTF-8; both folded names by Windows-1252 rules;
// schema 4 of the release before change stamps) opened by this one.
#include "platform/store/store_migration.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/store/machines.h"
#include "platform/store/store.h"
#include "platform/store/store_failure.h"
#include "platform/store/store_schema.h"
#include "platform/text/text.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

constexpr char kQuotas[] = "SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas";

// One row of a table with a fold: the table, its identity, its fold and its name.
using Row = std::tuple<std::string, std::string, std::string, std::string>;

std::string Column(sqlite3_stmt* s, int col) {
  const void* p = sqlite3_column_blob(s, col);
  return p ? std::string(static_cast<const char*>(p), sqlite3_column_bytes(s, col)) : "";
}

// Every row of the three tables with folds, and the schema version.
std::vector<Row> Rows(const std::string& path, int* version) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::vector<Row> rows;
  const char* queries[][2] = {
      {"keys", "SELECT id || '/' || coalesce(parent, ''), fold, name FROM keys ORDER BY id"},
      {"values", "SELECT key || '/' || type || '/' || hex(data), fold, name FROM reg_values ORDER BY 1, 2"},
      {"machines", "SELECT id || '/' || hklm || '/' || users || domain, fold, name FROM machines ORDER BY id"},
  };
  for (auto& q : queries) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, q[1], -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(s) == SQLITE_ROW) rows.emplace_back(q[0], Column(s, 0), Column(s, 1), Column(s, 2));
    sqlite3_finalize(s);
  }
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE name='schema_version'", -1, &s, nullptr);
  *version = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// A copy of the fixture NAME in a fresh store's directory, named by ZARVEL_STORE.
std::string CopyFixture(const TempStore& store, const std::string& name) {
  CloseCurrentStore();
  std::string copy = store.dir() + "/" + name;
  std::filesystem::copy_file(std::string(ZARVEL_FIXTURES_DIR) + "/" + name, copy);
  setenv("ZARVEL_STORE", copy.c_str(), 1);
  return copy;
}

// The schema version of the fixtures store_vN.db and store_vN_conflict.db.
class StoreMigrationTest : public ::testing::TestWithParam<int> {
 protected:
  std::string Fixture(const char* suffix = "") const {
    return "store_v" + std::to_string(GetParam()) + suffix + ".db";
  }
  std::string OlderVersion() const {
    return "it was made by an older version (store schema " + std::to_string(GetParam()) + ") ";
  }
};

INSTANTIATE_TEST_SUITE_P(Versions, StoreMigrationTest, ::testing::Values(1, 3));

TEST_P(StoreMigrationTest, AStoreOfAnEarlierReleaseIsUpgradedInPlace) {
  TempStore store;
  const std::string path = CopyFixture(store, Fixture());
  int version = 0;
  const std::vector<Row> before = Rows(path, &version);
  ASSERT_EQ(version, GetParam());

  HKEY quotas = nullptr;
  ASSERT_EQ(RegConnectRegistryA("STORE1", HKEY_LOCAL_MACHINE, &quotas), 0L);
  RegCloseKey(quotas);
  CloseCurrentStore();
  const std::vector<Row> after = Rows(path, &version);
  EXPECT_EQ(version, kStoreSchemaVersion);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    const auto& [table, id, fold, name] = after[i];
    EXPECT_EQ(fold, FoldKey(name)) << table << " " << name;
    EXPECT_EQ(name, std::get<3>(before[i]));
    EXPECT_EQ(id, std::get<1>(before[i]));
    if (IsAscii(name)) {
      EXPECT_EQ(after[i], before[i]) << "an ASCII row is unchanged: " << name;
    }
  }

  // The names of either code page are found in any letter case.
  struct Case {
    std::string key, value;
  } const found[] = {
      {"D:/USERS/ZO\xC3\x8B", "Data"},           // made as "Zoë"
      {"d:/users/JOS\xC3\x89", "DATA"},          // made as "Jos" and 1252 é
      {"D:/Users/\xCF\x89", "GR\xC3\x96\xC3\x9F" "E"},  // ω opens Ω; GRÖßE
      {"D:/Users/\xCF\x89", "gr\xC3\xB6\xC3\x9F" "e2"},  // made in 1252
  };
  for (const Case& c : found) {
    HKEY machine = nullptr, key = nullptr;
    ASSERT_EQ(RegConnectRegistryA("STORE1", HKEY_LOCAL_MACHINE, &machine), 0L);
    EXPECT_EQ(RegOpenKeyExA(machine, (std::string(kQuotas) + "\\" + c.key).c_str(), 0, KEY_READ, &key), 0L)
        << c.key;
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(key, c.value.c_str(), nullptr, &type, nullptr, &size), 0L) << c.value;
    RegCloseKey(key);
    RegCloseKey(machine);
  }
  HKEY zurich = nullptr;
  EXPECT_EQ(RegConnectRegistryA("z\xC3\xBCrich", HKEY_LOCAL_MACHINE, &zurich), 0L);
  RegCloseKey(zurich);
  CloseCurrentStore();
}

TEST_P(StoreMigrationTest, NamesThatNowFoldEqualFailTheOpenAndChangeNothing) {
  TempStore store;
  const std::string path = CopyFixture(store, Fixture("_conflict"));
  int version = 0;
  const std::vector<Row> before = Rows(path, &version);

  std::shared_ptr<Store> opened;
  std::string message;
  EXPECT_EQ(OpenSqliteStore(path, &opened, &message), static_cast<DWORD>(ERROR_BADDB));
  EXPECT_EQ(message.find(OlderVersion() + "and cannot be upgraded: "), 0u)
      << message;
  EXPECT_NE(message.find("\"D:/Users/Zo\xC3\xAB\""), std::string::npos) << message;
  EXPECT_NE(message.find("\"D:/Users/ZO\xC3\x8B\""), std::string::npos) << message;
  EXPECT_NE(message.find("STORE1\\HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas"),
            std::string::npos)
      << message;
  EXPECT_EQ(Rows(path, &version), before);
  EXPECT_EQ(version, GetParam());

  // Every call of a program fails, and the program can say why.
  HKEY key = nullptr;
  EXPECT_EQ(RegConnectRegistryA("STORE1", HKEY_LOCAL_MACHINE, &key), static_cast<LONG>(ERROR_BADDB));
  EXPECT_EQ(RegConnectRegistryA("STORE1", HKEY_LOCAL_MACHINE, &key), static_cast<LONG>(ERROR_BADDB));
  const StoreFailureReport report = LastStoreFailure();
  EXPECT_EQ(report.failure, StoreFailure::kCannotUpgrade);
  EXPECT_EQ(StoreFailureLine("zvquery", report),
            "zvquery: cannot use the store " + path + ": " + message);
  EXPECT_EQ(Rows(path, &version), before);
  CloseCurrentStore();
}

TEST_P(StoreMigrationTest, AnOlderStoreThisProcessMayOnlyReadIsRefused) {
  TempStore store;
  const std::string path = CopyFixture(store, Fixture());
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  std::shared_ptr<Store> opened;
  std::string message;
  EXPECT_EQ(OpenSqliteStore(path, &opened, &message), static_cast<DWORD>(ERROR_BADDB));
  EXPECT_EQ(message, OlderVersion() + "and this process may not upgrade it");
  int version = 0;
  Rows(path, &version);
  EXPECT_EQ(version, GetParam());
}

// The store of the release before change stamps: its rows stay as they were,
// and its keys' signatures follow changes at once.
TEST(StoreStampsMigrationTest, AStoreOfSchemaFourKeepsItsRowsAndGetsWorkingStamps) {
  TempStore store;
  const std::string path = CopyFixture(store, "store_v4.db");
  int version = 0;
  const std::vector<Row> before = Rows(path, &version);
  ASSERT_EQ(version, 4);
  std::shared_ptr<Store> db;
  ASSERT_EQ(OpenSqliteStore(path, &db), 0u);
  EXPECT_EQ(Rows(path, &version), before);
  EXPECT_EQ(version, kStoreSchemaVersion);

  MachineRoots roots;
  ASSERT_EQ(db->FindMachine("STORE1", &roots), 0u);
  KeyId quotas = 0;
  ASSERT_EQ(db->OpenPath(roots.hklm, {"SOFTWARE", "Tarnwick", "Zarvel", "Server", "Quotas"}, false,
                         &quotas, nullptr),
            0u);
  std::vector<SubkeyStamp> stamps;
  ASSERT_EQ(db->SubkeyStamps(quotas, &stamps), 0u);
  EXPECT_EQ(stamps.size(), 5u);
  uint64_t at_start = 0, again = 0, after = 0, names = 0, names_after = 0;
  ASSERT_EQ(db->Signature(roots.hklm, true, kSignatureValues, &at_start), 0u);
  ASSERT_EQ(db->Signature(roots.hklm, true, kSignatureNames, &names), 0u);
  ASSERT_EQ(db->Signature(roots.hklm, true, kSignatureValues, &again), 0u);
  EXPECT_EQ(again, at_start);
  KeyId ann = 0;
  ASSERT_EQ(db->OpenPath(quotas, {"D:/USERS/ANN"}, false, &ann, nullptr), 0u);
  ASSERT_EQ(db->SetValue(ann, "Data", REG_BINARY, "new"), 0u);
  ASSERT_EQ(db->Signature(roots.hklm, true, kSignatureValues, &after), 0u);
  ASSERT_EQ(db->Signature(roots.hklm, true, kSignatureNames, &names_after), 0u);
  EXPECT_NE(after, at_start);
  EXPECT_EQ(names_after, names);
  // A key made after the upgrade is told apart from every key made before it.
  KeyId made = 0;
  ASSERT_EQ(db->OpenPath(quotas, {"New"}, true, &made, nullptr), 0u);
  ASSERT_EQ(db->Signature(roots.hklm, true, kSignatureNames, &names_after), 0u);
  EXPECT_NE(names_after, names);
  db.reset();
  CloseCurrentStore();
}

}  // namespace
}  // namespace zarvel::host
