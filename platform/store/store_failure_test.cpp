/*
 * Checks the kept failure report from end to end: each test puts a file in a known bad state,
 * points ZARVEL_STORE at it, lets CurrentStore fail and compares what LastStoreFailure returns.
 * The store is cached for the process, so CloseCurrentStore has to follow each change of the
 * variable before the next open can see the new path. The helpers build a real store through the
 * registry calls and then alter the closed file.
 */
#include "platform/store/store_failure.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/registry/registry.h"
#include "platform/store/store_schema.h"
#include "platform/store/machines.h"
#include "platform/store/store.h"
#include "platform/store/store_schema.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

// Makes a store at PATH with enough keys to span many pages, then closes it
// (the last connection folds the log into the file).
void MakeStore(const std::string& path) {
  setenv("ZARVEL_STORE", path.c_str(), 1);
  CloseCurrentStore();
  // 120 values of 501 bytes are about 60 KB of data, so cutting the file in half loses pages that
  // are in use.
  for (int i = 0; i < 120; ++i) {
    HKEY key = nullptr;
    std::string name = "SOFTWARE\\Filler\\Key" + std::to_string(i);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    std::string data(500, 'x');
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Data", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(data.c_str()),
                                            static_cast<DWORD>(data.size() + 1)));
    RegCloseKey(key);
  }
  CloseCurrentStore();
  // A log left beside the file would hold part of the store, and the callers go on to alter the
  // main file alone.
  ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
}

void SetSchemaVersion(const std::string& path, int version) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The journal mode is stored in the file; DELETE takes it out of write-ahead logging, so the
  // edited store is complete in one file.
  std::string sql = "UPDATE meta SET value=" + std::to_string(version) +
                    " WHERE name='schema_version'; PRAGMA journal_mode=DELETE;";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST(StoreFailureTest, TheReasonAStoreCannotBeOpenedIsKept) {
  TempStore store;
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    StoreFailure failure;
    std::string reason;
  } cases[] = {
      {"directory", [](const std::string& p) { std::filesystem::create_directory(p); },
       StoreFailure::kDirectory, "it is a directory"},
      {"garbage",
       [](const std::string& p) { std::ofstream(p) << std::string(5000, 'g'); },
       StoreFailure::kNotADatabase, "it is not a database"},
      {"short text", [](const std::string& p) { std::ofstream(p) << "store"; },
       StoreFailure::kNotADatabase, "it is not a database"},
      {"truncated",
       [](const std::string& p) {
         MakeStore(p);
         std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
       },
       StoreFailure::kDamaged, "it is damaged"},
      {"newer schema",
       [](const std::string& p) {
         MakeStore(p);
         // 99 stands for a version above kStoreSchemaVersion; the rest of the store stays intact,
         // so the version alone must cause the refusal.
         SetSchemaVersion(p, 99);
       },
       StoreFailure::kNewerSchema,
       "it was made by a newer version (store schema 99, this version reads up to " +
           std::to_string(kStoreSchemaVersion) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = store.dir() + "/" + c.name + ".db";
    c.make(path);
    setenv("ZARVEL_STORE", path.c_str(), 1);
    CloseCurrentStore();
    DWORD error = ERROR_SUCCESS;
    // This call has to come before LastStoreFailure: the failed open is what records the report.
    EXPECT_EQ(nullptr, CurrentStore(&error));
    EXPECT_NE(ERROR_SUCCESS, error);
    StoreFailureReport report = LastStoreFailure();
    EXPECT_EQ(c.failure, report.failure);
    EXPECT_EQ(c.reason, report.reason);
    EXPECT_EQ(path, report.path);
    EXPECT_EQ("zvhost: cannot use the store " + path + ": " + c.reason,
              StoreFailureLine("zvhost", report));
  }
  // Naming a usable store after the bad ones shows that a successful open clears the report of the
  // last case.
  setenv("ZARVEL_STORE", store.path().c_str(), 1);
  CloseCurrentStore();
  DWORD error = ERROR_SUCCESS;
  EXPECT_NE(nullptr, CurrentStore(&error));
  EXPECT_EQ(StoreFailure::kNone, LastStoreFailure().failure);  // forgotten once it opens
}

TEST(StoreFailureTest, AStoreThatMayNotBeReadIsNamedSo) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file: no permission can be denied";
  TempStore store;
  std::string path = store.dir() + "/locked.db";
  MakeStore(path);
  // Mode 0 denies reading but not stat, which needs only search permission on the directory. The
  // diagnosis therefore finds a regular file and stops at the access check, with the plain
  // "permission denied" and not the text for a file that cannot be made.
  ASSERT_EQ(0, chmod(path.c_str(), 0));
  setenv("ZARVEL_STORE", path.c_str(), 1);
  CloseCurrentStore();
  DWORD error = ERROR_SUCCESS;
  EXPECT_EQ(nullptr, CurrentStore(&error));
  EXPECT_EQ(StoreFailure::kNoPermission, LastStoreFailure().failure);
  EXPECT_EQ("permission denied", LastStoreFailure().reason);
  CloseCurrentStore();
}

}  // namespace
}  // namespace zarvel::host
