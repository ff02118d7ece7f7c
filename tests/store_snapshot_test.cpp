// The read transaction the SQLite engine keeps between reads, across processes:
// another process's write is seen by this process's very next read, and the WAL
// still starts over while a service and this process read and another process
// writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/process/background_process.h"
#include "platform/registry/registry.h"
#include "platform/store/read_snapshot.h"
#include "tests/e2e_support.h"

namespace zarvel::e2e {
namespace {

constexpr char kQuotas[] = "SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas";

class StoreSnapshotTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ZARVEL_SKIP_ON_POSTGRES("the kept snapshot is the SQLite engine's");
    Host({"machine", "add", "STORE1"});
    Host({"install", "STORE1"});
    ASSERT_EQ(RegConnectRegistryA("STORE1", HKEY_LOCAL_MACHINE, &root_), 0L);
    ASSERT_EQ(RegOpenKeyExA(root_, kQuotas, 0, KEY_READ, &quotas_), 0L);
  }
  void TearDown() override {
    if (quotas_ != nullptr) RegCloseKey(quotas_);
    if (root_ != nullptr) RegCloseKey(root_);
    StoreTest::TearDown();
  }
  // The "Data" of the quota key NAME, read as the definition store reads it.
  std::string Data(const char* name) {
    char buffer[64];
    DWORD size = sizeof buffer, type = 0;
    LONG e = host::QuerySubkeyValue(quotas_, name, "Data", &type, reinterpret_cast<BYTE*>(buffer),
                                    &size);
    return e ? "error " + std::to_string(e) : std::string(buffer, size > 0 ? size - 1 : 0);
  }
  void SetData(const char* name, const std::string& data) {
    Host({"reg", "set", "STORE1", std::string("HKLM\\") + kQuotas + "\\" + name, "Data", "REG_SZ",
          data});
  }
  // Waits (at most 10 s) until nothing was written for 50 ms.
  void WaitUntilQuiet() {
    uint64_t before = 0, after = 1;
    for (int i = 0; i < 200 && before != after; ++i) {
      ASSERT_EQ(host::RegistryChangeCounter(quotas_, &before), 0L);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_EQ(host::RegistryChangeCounter(quotas_, &after), 0L);
    }
    ASSERT_EQ(before, after);
  }
  uintmax_t WalSize() {
    std::error_code ignored;
    uintmax_t size = std::filesystem::file_size(store_ + "-wal", ignored);
    return size == static_cast<uintmax_t>(-1) ? 0 : size;
  }

  HKEY root_ = nullptr, quotas_ = nullptr;
};

TEST_F(StoreSnapshotTest, AnotherProcesssWriteIsReadByTheVeryNextRead) {
  for (const char* data : {"first", "second", "third"}) {
    SetData("D:/USERS/STAFF", data);
    EXPECT_EQ(Data("D:/USERS/STAFF"), data);
    // Reads after the counter stood still run in a kept snapshot.
    std::this_thread::sleep_for(host::ReadSnapshot::kQuiet * 2);
    EXPECT_EQ(Data("D:/USERS/STAFF"), data);
    EXPECT_EQ(Data("D:/USERS/STAFF"), data);
  }
  SetData("D:/USERS/STAFF", "last");
  EXPECT_EQ(Data("D:/USERS/STAFF"), "last");
}

TEST_F(StoreSnapshotTest, ThisProcesssWritesAreReadAtOnceInsideAndOutsideATransactionScope) {
  HKEY writable = nullptr;
  ASSERT_EQ(RegOpenKeyExA(root_, kQuotas, 0, KEY_ALL_ACCESS, &writable), 0L);
  auto set = [&](const std::string& data) {
    return host::SetSubkeyValue(writable, "D:/USERS/STAFF", "Data", REG_SZ,
                                reinterpret_cast<const BYTE*>(data.c_str()),
                                static_cast<DWORD>(data.size() + 1));
  };
  auto keep_snapshot = [&](const char* expected) {
    std::this_thread::sleep_for(host::ReadSnapshot::kQuiet * 2);
    EXPECT_EQ(Data("D:/USERS/STAFF"), expected);
    EXPECT_EQ(Data("D:/USERS/STAFF"), expected);
  };
  ASSERT_EQ(set("outside"), 0L);
  EXPECT_EQ(Data("D:/USERS/STAFF"), "outside");
  keep_snapshot("outside");
  {
    host::RegistryTransaction scope(writable);
    ASSERT_EQ(scope.error(), 0L);
    ASSERT_EQ(set("undone"), 0L);
    EXPECT_EQ(Data("D:/USERS/STAFF"), "undone");
  }  // ended without a commit
  EXPECT_EQ(Data("D:/USERS/STAFF"), "outside");
  keep_snapshot("outside");
  {
    host::RegistryTransaction scope(writable);
    ASSERT_EQ(set("committed"), 0L);
    EXPECT_EQ(Data("D:/USERS/STAFF"), "committed");
    ASSERT_EQ(scope.Commit(), 0L);
  }
  EXPECT_EQ(Data("D:/USERS/STAFF"), "committed");
  keep_snapshot("committed");
  ASSERT_EQ(set("again outside"), 0L);
  EXPECT_EQ(Data("D:/USERS/STAFF"), "again outside");
  RegCloseKey(writable);
}

// Without the snapshot given up when another process writes, the WAL grows
// by every commit of the writer (to about 10 MB here); with it, SQLite's
// checkpoints start it over at about 1,000 pages (4 MB). First this process
// holds a snapshot and stays idle, then it reads in a loop; a service runs its
// rounds every 5 ms all along.
TEST_F(StoreSnapshotTest, TheWalStartsOverWhileAServiceAndThisProcessReadAndAnotherProcessWrites) {
  SetData("D:/USERS/STAFF", "read");
  auto service = host::BackgroundProcess::Start(
      {BinDir() + "/zvservice", "--machine", "STORE1", "--interval", "5"}, options_,
      (dir_ / "service.out").string(), (dir_ / "service.err").string());
  ASSERT_NE(service, nullptr);
  // The largest the WAL grew while registry_writer made its keys.
  auto largest_while_written = [&](const char* prefix) {
    auto writer = host::BackgroundProcess::Start({BinDir() + "/registry_writer", prefix, "400"},
                                                 options_, (dir_ / "writer.out").string(),
                                                 (dir_ / "writer.err").string());
    EXPECT_NE(writer, nullptr);
    uintmax_t largest = 0;
    int status = -1;
    for (int i = 0; i < 6000 && writer && (status = writer->Wait(0)) < 0; ++i) {
      largest = std::max(largest, WalSize());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(status, 0) << ReadFile((dir_ / "writer.err").string());
    return largest;
  };
  // Once the service has started (its writes done), this process keeps a snapshot.
  WaitUntilQuiet();
  EXPECT_EQ(Data("D:/USERS/STAFF"), "read");
  EXPECT_LT(largest_while_written("Idle"), uintmax_t{7} << 20);

  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::thread reader([&] {
    while (!stop)
      if (Data("D:/USERS/STAFF") == "read") ++reads;
  });
  EXPECT_LT(largest_while_written("Loop"), uintmax_t{7} << 20);
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 100);
  EXPECT_EQ(service->Wait(0), -1) << ReadFile((dir_ / "service.err").string());
}

}  // namespace
}  // namespace zarvel::e2e
