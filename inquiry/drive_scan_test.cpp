/*
 * Checks the cutting of server names on a table of strings, and the drive scan on drives set up
 * through an InquiryStore. The fixture diverts message boxes into a list of "caption: text"
 * strings, so a test can compare the boxes a scan raised. Each scan test sets up its drives first,
 * scans once and then reads entries by the letter's distance from A.
 */
#include "inquiry/drive_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inquiry/testing/inquiry_store.h"
#include "platform/desktop/message_box.h"

namespace zarvel::inquiry {
namespace {

using testing::InquiryStore;

TEST(ServerOfRemoteName, Table) {
  struct Case {
    const char* remote;
    const char* server;
  } cases[] = {{"\\\\STORE1\\HOME", "STORE1"},
               {"\\\\store2\\users\\staff", "store2"},
               {"\\\\LONELY", "LONELY"},
               {"\\\\", ""},
               {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(ServerOfRemoteName(c.remote), c.server) << c.remote;
}

class ScanDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The presenter captures this fixture, so TearDown must take it out before the fixture is
    // gone.
    host::SetMessageBoxPresenter([this](const char* text, const char* caption) {
      boxes_.push_back(std::string(caption) + ": " + text);
    });
  }
  void TearDown() override { host::SetMessageBoxPresenter(nullptr); }

  InquiryStore store_;
  std::vector<std::string> boxes_;
};

TEST_F(ScanDrivesTest, ListsOnlyNetworkDrivesWithTheirServers) {
  ASSERT_EQ(store_.Machine("STORE1"), 0u);
  ASSERT_EQ(store_.Disk(testing::kComputer, 'C', "local-c"), 0u);
  ASSERT_EQ(store_.MapDrive('H', "\\\\STORE1\\HOME"), 0u);
  ASSERT_EQ(store_.MapDrive('F', "\\\\STORE1\\users\\staff"), 0u);
  DriveTable table;
  // Z: is not mapped, so this leftover must vanish when the scan resets the entry.
  table[25].root = "stale";
  ScanDrives(&table, "quota");
  EXPECT_TRUE(boxes_.empty());
  for (int i = 0; i < 26; ++i) {
    const DriveEntry& e = table[static_cast<size_t>(i)];
    char letter = static_cast<char>('A' + i);
    if (letter == 'F' || letter == 'H') {
      EXPECT_EQ(e.driveType, kRemoteDriveType) << letter;
      EXPECT_EQ(e.root, std::string(1, letter) + ":");
      EXPECT_EQ(e.server, "STORE1");
    } else {
      EXPECT_TRUE(e.root.empty()) << letter;
      EXPECT_TRUE(e.remoteName.empty()) << letter;
      // C: keeps its type, 3 for a fixed disk, because the scan stores the type before it passes
      // over drives that are not remote.
      EXPECT_EQ(e.driveType, letter == 'C' ? 3 : 0) << letter;
    }
  }
  EXPECT_EQ(table[7].remoteName, "\\\\STORE1\\HOME");
  EXPECT_EQ(table[5].remoteName, "\\\\STORE1\\users\\staff");
}

TEST_F(ScanDrivesTest, AConnectionThatCannotBeReadIsReportedAndListedWithoutServer) {
  ASSERT_EQ(store_.BrokenDrive('K'), 0u);
  // The name has 9 + 500 = 509 characters, above the 400 of the first buffer, so the scan has to
  // ask twice.
  ASSERT_EQ(store_.MapDrive('L', "\\\\STORE1\\" + std::string(500, 'p')), 0u);
  DriveTable table;
  ScanDrives(&table, "quota");
  // One box only: K: fails, while the second request for L: succeeds.
  EXPECT_EQ(boxes_, std::vector<std::string>{"quota: Error WNet"});
  EXPECT_EQ(table[10].driveType, kRemoteDriveType);
  EXPECT_EQ(table[10].root, "K:");
  EXPECT_EQ(table[10].remoteName, "");
  EXPECT_EQ(table[10].server, "");
  // A remote name longer than the usual buffer is read in full.
  EXPECT_EQ(table[11].remoteName.size(), 9u + 500u);
  EXPECT_EQ(table[11].server, "STORE1");
}

}  // namespace
}  // namespace zarvel::inquiry
