/*
 * Checks the drive queries against registry entries that each test writes into its own store. The
 * fixture's helpers add a disk root or a network mapping, with or without a remote path, and the
 * tests compare the mask, the types and the connection results. One letter gets both kinds of
 * entry, to show which one wins.
 */
#include "platform/files/drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "tests/support/test_store.h"

namespace fs = std::filesystem;

namespace {

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = store_.dir(); }

  void Set(HKEY root, const std::string& key, const char* value, const std::string& text) {
    HKEY handle = nullptr;
    // A failed ASSERT returns from this helper only; the test that called it goes on and reports
    // its own failures too.
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                              nullptr),
              ERROR_SUCCESS);
    // A null value name leaves just the key, which is how a mapping without a remote path is made.
    if (value != nullptr) {
      ASSERT_EQ(RegSetValueExA(handle, value, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>(text.size() + 1)),
                ERROR_SUCCESS);
    }
    RegCloseKey(handle);
  }
  void Disk(char letter) {
    HKEY local = nullptr;
    ASSERT_EQ(RegConnectRegistryA(nullptr, HKEY_LOCAL_MACHINE, &local), ERROR_SUCCESS);
    // The data is the store's directory, but the queries tested here look only for the value's
    // name.
    Set(local, "SYSTEM\\ZarvelHost\\Disks", std::string(1, letter).c_str(), dir_.string());
    RegCloseKey(local);
  }
  void Map(char letter, const char* remote) {
    Set(HKEY_CURRENT_USER, std::string("Network\\") + letter, remote ? "RemotePath" : nullptr,
        remote ? remote : "");
  }

  zarvel::host::TempStore store_;  // a store of its own in a fresh directory
  fs::path dir_;
};

TEST_F(DrivesTest, NoDrivesInUse) {
  EXPECT_EQ(GetLogicalDrives(), 0u);
  EXPECT_EQ(GetDriveTypeA("C:"), DRIVE_NO_ROOT_DIR);
}

TEST_F(DrivesTest, DiskRootsAndTheUsersNetworkDrives) {
  Disk('C');
  Map('H', "\\\\STORE1\\home");
  Map('K', nullptr);
  Map('C', "\\\\STORE1\\hidden");  // the disk root wins
  // C, H and K are bits 2, 7 and 10, so the mask is 4 + 128 + 1024 = 1156. C has two entries but
  // one bit, and K counts without a remote path.
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 7) | (1u << 10));

  struct TypeCase {
    const char* root;
    UINT type;
  } types[] = {{"C:", DRIVE_FIXED},        {"c:\\", DRIVE_FIXED},      {"H:", DRIVE_REMOTE},
               {"h:/", DRIVE_REMOTE},      {"K:", DRIVE_REMOTE},       {"Q:", DRIVE_NO_ROOT_DIR},
               {"H:\\x", DRIVE_NO_ROOT_DIR}, {"H", DRIVE_NO_ROOT_DIR}, {nullptr, DRIVE_NO_ROOT_DIR}};
  for (const TypeCase& c : types) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << (c.root ? c.root : "null");
}

TEST_F(DrivesTest, ConnectionOfANetworkDrive) {
  Disk('C');
  Map('H', "\\\\STORE1\\home");
  Map('K', nullptr);
  char remote[400];
  DWORD length = sizeof(remote);
  ASSERT_EQ(WNetGetConnectionA("H:", remote, &length), ERROR_SUCCESS);
  EXPECT_STREQ(remote, "\\\\STORE1\\home");
  // length still holds the full buffer size, because a successful call does not change it.
  ASSERT_EQ(WNetGetConnectionA("h:", remote, &length), ERROR_SUCCESS);

  DWORD small = 5;
  EXPECT_EQ(WNetGetConnectionA("H:", remote, &small), ERROR_MORE_DATA);
  // The remote name has 13 characters, and the NUL makes 14.
  EXPECT_EQ(small, 14u);

  struct ErrorCase {
    const char* local;
    DWORD error;
  } errors[] = {{"C:", ERROR_NOT_CONNECTED},       {"Q:", ERROR_NOT_CONNECTED},
                {"K:", ERROR_CONNECTION_UNAVAIL},  {"H", ERROR_BAD_DEVICE},
                {"H:\\", ERROR_BAD_DEVICE},        {nullptr, ERROR_INVALID_PARAMETER}};
  for (const ErrorCase& c : errors) {
    // Gives each case the full buffer, so that a wrong result cannot come from a size left by an
    // earlier call.
    length = sizeof(remote);
    EXPECT_EQ(WNetGetConnectionA(c.local, remote, &length), c.error) << (c.local ? c.local : "null");
  }
}

}  // namespace
