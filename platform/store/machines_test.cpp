/*
 * Runs the machine functions against a temporary store: adding, finding and listing machines,
 * refusing bad names, creating the store file and rejecting files that cannot be used. The tests
 * about files point ZARVEL_STORE at another path and rely on CurrentStore to notice the change at
 * the next call.
 */
#include "platform/store/machines.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>

#include "platform/registry/registry.h"
#include "platform/store/store_schema.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

std::vector<std::string> Names() {
  std::vector<MachineInfo> machines;
  EXPECT_EQ(ListMachines(&machines), 0u);
  std::vector<std::string> names;
  for (const MachineInfo& m : machines) names.push_back(m.name);
  return names;
}

TEST(MachinesTest, LocalComputerAlwaysExistsAndOthersAreAdded) {
  TempStore store("STORE1");
  EXPECT_EQ(Names(), std::vector<std::string>{"STORE1"});
  ASSERT_EQ(AddMachine("store3", "TARNWICK"), 0u);
  ASSERT_EQ(AddMachine("Store2", ""), 0u);
  // store3 was added before Store2, so the list must follow the names and not the order of adding.
  EXPECT_EQ(Names(), (std::vector<std::string>{"STORE1", "Store2", "store3"}));
  MachineInfo info;
  ASSERT_EQ(FindMachine("\\\\STORE3", &info), 0u);
  EXPECT_EQ(info.name, "store3");
  EXPECT_EQ(info.domain, "TARNWICK");
  EXPECT_TRUE(info.online);
  // The lookup above may have cached store3 as online, so the next one also checks that this write
  // moves the store's change counter.
  ASSERT_EQ(SetMachineOnline("STORE3", false), 0u);
  EXPECT_EQ(FindMachine("store3", &info), static_cast<DWORD>(ERROR_BAD_NETPATH));
  EXPECT_FALSE(info.online);
  ASSERT_EQ(SetMachineOnline("STORE1", false), 0u);
  EXPECT_EQ(FindMachine(nullptr, &info), 0u);  // reachable from itself
  EXPECT_EQ(info.name, "STORE1");
}

TEST(MachinesTest, BadNamesAndDuplicatesAreRefused) {
  TempStore store;
  // The sixteen and fifteen character names stand on either side of the length limit, and localpc
  // differs from the existing local computer only in case.
  const struct {
    const char* name;
    DWORD result;
  } cases[] = {
      {"", ERROR_INVALID_NAME},
      {"SIXTEEN_CHARS_XX", ERROR_INVALID_NAME},
      {"A\\B", ERROR_INVALID_NAME},
      {"A/B", ERROR_INVALID_NAME},
      {"TAB\tNAME", ERROR_INVALID_NAME},
      {"localpc", ERROR_ALREADY_EXISTS},
      {"FIFTEEN_CHARS_X", ERROR_SUCCESS},
  };
  for (const auto& c : cases) EXPECT_EQ(AddMachine(c.name, ""), c.result) << c.name;
  EXPECT_EQ(RemoveMachine("LOCALPC"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RemoveMachine("NOSUCH"), static_cast<DWORD>(ERROR_BAD_NETPATH));
  EXPECT_EQ(SetMachineOnline("NOSUCH", true), static_cast<DWORD>(ERROR_BAD_NETPATH));
}

TEST(MachinesTest, StoreIsMadeWithItsDirectoryOnFirstUse) {
  ZARVEL_SKIP_ON_POSTGRES("about store files");
  TempStore store;
  std::string nested = store.dir() + "/a/b/store.db";
  // The path no longer matches the open store's, so the next call opens this file, whose parent
  // directories do not exist yet.
  setenv("ZARVEL_STORE", nested.c_str(), 1);
  EXPECT_EQ(StorePath(), nested);
  EXPECT_EQ(Names(), std::vector<std::string>{"LOCALPC"});
  EXPECT_TRUE(std::ifstream(nested).good());
  CloseCurrentStore();
}

TEST(MachinesTest, BrokenOrNewerStoreFilesAreRefused) {
  ZARVEL_SKIP_ON_POSTGRES("about store files");
  TempStore store;
  std::ofstream(store.path()) << "this is not a database, just text that is long enough......";
  HKEY key = nullptr;
  EXPECT_EQ(RegConnectRegistryA(nullptr, HKEY_LOCAL_MACHINE, &key), static_cast<LONG>(ERROR_BADDB));
  std::vector<MachineInfo> machines;
  // A failed open is not remembered as a store, so this call tries the file again and must meet
  // the same error.
  EXPECT_EQ(ListMachines(&machines), static_cast<DWORD>(ERROR_BADDB));

  std::string newer = store.dir() + "/newer.db";
  setenv("ZARVEL_STORE", newer.c_str(), 1);
  // This first use creates a valid store at the current schema version, which is then altered
  // through SQLite directly.
  ASSERT_EQ(ListMachines(&machines), 0u);
  // With the connection still open the path would match and the file would not be opened again, so
  // the changed version would go unnoticed.
  CloseCurrentStore();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(newer.c_str(), &db), SQLITE_OK);
  // One above the current version is the nearest that counts as newer.
  const std::string newer_version = "UPDATE meta SET value = " +
                                    std::to_string(kStoreSchemaVersion + 1) +
                                    " WHERE name = 'schema_version'";
  ASSERT_EQ(sqlite3_exec(db, newer_version.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(ListMachines(&machines), static_cast<DWORD>(ERROR_BADDB));
  CloseCurrentStore();
}

}  // namespace
}  // namespace zarvel::host
