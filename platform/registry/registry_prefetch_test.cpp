/*
 * Checks that a prefetch changes the cost of later registry reads but not their answers. The
 * fixture builds four machines in different states, and Read gathers what a report would see of
 * one machine into a Reading that can be compared whole. The tests compare readings and statement
 * counts with and without a prefetch, then write after one, from this connection, from another and
 * inside a transaction scope, to see that no outdated answer comes back.
 */
#include "platform/registry/registry_prefetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/perf/perf_data.h"
#include "platform/registry/registry.h"
#include "platform/store/machines.h"
#include "platform/store/store.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

constexpr const char* kListed = "SOFTWARE\\Vendor\\Listed";

// What a report over one machine reads: its connection, its counter names and
// performance data, and the subkeys of kListed; "" parts for what fails.
struct Reading {
  LONG connect = 0;
  std::string counters, global;
  LONG open = 0;
  std::vector<std::string> names;
  bool operator==(const Reading&) const = default;
};

std::string PerformanceValue(HKEY performance, const char* value) {
  DWORD size = 0;
  // The first call passes no buffer and only learns the size; the second fetches the data. A
  // failure of either gives "".
  if (RegQueryValueExA(performance, value, nullptr, nullptr, nullptr, &size) != 0) return "";
  std::string data(size, '\0');
  if (RegQueryValueExA(performance, value, nullptr, nullptr,
                       reinterpret_cast<LPBYTE>(data.data()), &size) != 0)
    return "";
  data.resize(size);
  return data;
}

Reading Read(const std::string& machine) {
  Reading r;
  HKEY performance = nullptr;
  r.connect = RegConnectRegistryA(("\\\\" + machine).c_str(), HKEY_PERFORMANCE_DATA, &performance);
  if (r.connect != 0) return r;
  r.counters = PerformanceValue(performance, "Counter 009");
  r.global = PerformanceValue(performance, "Global");
  RegCloseKey(performance);
  // The data is stamped with the machine's name and a time: its size stands for it.
  r.global = std::to_string(r.global.size());
  HKEY root = nullptr;
  EXPECT_EQ(RegConnectRegistryA(machine.c_str(), HKEY_LOCAL_MACHINE, &root), 0);
  HKEY listed = nullptr;
  r.open = RegOpenKeyExA(root, kListed, 0, KEY_READ, &listed);
  // The opened key has its own handle, so the root can be closed before the walk.
  RegCloseKey(root);
  if (r.open != 0) return r;
  for (DWORD i = 0;; ++i) {
    // One more than the longest name, for the closing NUL.
    char name[kMaxKeyNameLength + 1];
    DWORD length = sizeof name;
    if (RegEnumKeyExA(listed, i, name, &length, nullptr, nullptr, nullptr, nullptr) != 0) break;
    r.names.emplace_back(name, length);
  }
  RegCloseKey(listed);
  return r;
}

class RegistryPrefetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD error = 0;
    db_ = CurrentStore(&error);
    ASSERT_NE(db_, nullptr);
    // S0 and S1 with data and listed keys, S2 without either, S3 offline.
    for (const char* name : {"S0", "S1", "S2", "S3"}) ASSERT_EQ(AddMachine(name, ""), 0u);
    for (const char* name : {"S0", "S1"}) {
      DWORD index = 0;
      ASSERT_EQ(RegisterPerfObject(name, "Quotas", {"Current Size", "Quota Limit"}, &index), 0u);
      ASSERT_EQ(PublishPerfInstances(name, index, {{"D:\\A", {1, 2}}, {"D:\\B", {3, 4}}}), 0u);
      for (const char* key : {"one", "Two", "three"}) Create(name, std::string(kListed) + "\\" + key);
    }
    ASSERT_EQ(SetMachineOnline("S3", false), 0u);
  }
  void Create(const std::string& machine, const std::string& path) {
    HKEY root = nullptr, key = nullptr;
    ASSERT_EQ(RegConnectRegistryA(machine.c_str(), HKEY_LOCAL_MACHINE, &root), 0);
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              0);
    RegCloseKey(key);
    RegCloseKey(root);
  }
  uint64_t Statements() { return db_->Statistics(false).statements; }

  TempStore store_;
  std::shared_ptr<Store> db_;
  // "s1" differs in case from the machine added as "S1", and "NOSUCH" was not added at all.
  const std::vector<std::string> machines_ = {"S0", "s1", "S2", "S3", "NOSUCH"};
};

TEST_F(RegistryPrefetchTest, ReadsAfterAPrefetchAnswerTheSameWithoutARoundTrip) {
  std::vector<Reading> alone;
  for (const std::string& machine : machines_) alone.push_back(Read(machine));
  // Case is ignored in the order: "three" comes before "Two" because H sorts before W.
  EXPECT_EQ(alone[0].names, (std::vector<std::string>{"one", "three", "Two"}));
  EXPECT_EQ(alone[2].open, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(alone[3].connect, ERROR_BAD_NETPATH);
  EXPECT_EQ(alone[4].connect, ERROR_BAD_NETPATH);
  // A write elsewhere in the store: nothing read alone is kept any more.
  Create("S2", "SOFTWARE\\Other");
  uint64_t before = Statements();
  // The spelling differs on purpose from what Read uses: leading backslashes on the machine,
  // another case and a trailing backslash in the path. The reads below must still find the kept
  // answers.
  ASSERT_EQ(PrefetchMachines({"\\\\S0", "s1", "S2", "S3", "NOSUCH"}, {"software\\VENDOR\\listed\\"},
                             true),
            0u);
  // The machines, then every listing: two round trips (SQLite: statements of
  // a read transaction for the second).
  if (test::TestsOnPostgres()) {
    EXPECT_LE(Statements() - before, 4u);  // with their preparation
  }
  before = Statements();
  for (size_t i = 0; i < machines_.size(); ++i) EXPECT_EQ(Read(machines_[i]), alone[i]) << i;
  // Equality means that not one statement was sent for all five machines, including the missing
  // key of S2 and the two refused connections.
  EXPECT_EQ(Statements(), before);
}

TEST_F(RegistryPrefetchTest, AWriteAfterThePrefetchIsSeenAtOnce) {
  // Each round prefetches afresh, because the write of the round before has moved the change
  // counter.
  for (bool other_process : {false, true}) {
    ASSERT_EQ(PrefetchMachines({"S0"}, {kListed}, true), 0u);
    // Taken before the other connection writes, so that HearOtherConnection has the old counter to
    // compare with.
    uint64_t seen = db_->ChangeCounter();
    std::string name = other_process ? "byAnother" : "byThisOne";
    if (other_process) {
      std::shared_ptr<Store> other = test::OtherConnection(*db_);
      MachineRoots roots;
      ASSERT_EQ(other->FindMachine("S0", &roots), 0u);
      KeyId key = 0;
      std::vector<std::string_view> path = {"SOFTWARE", "Vendor", "Listed", name};
      ASSERT_EQ(other->OpenPath(roots.hklm, path, true, &key, nullptr), 0u);
      test::HearOtherConnection(*db_, seen);
    } else {
      Create("S0", std::string(kListed) + "\\" + name);
    }
    std::vector<std::string> names = Read("S0").names;
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  // Taken offline after the prefetch: refused at once.
  ASSERT_EQ(PrefetchMachines({"S1"}, {kListed}, true), 0u);
  // This too is a write to the store, so the kept machine entry of S1, which says online, no
  // longer counts.
  ASSERT_EQ(SetMachineOnline("S1", false), 0u);
  EXPECT_EQ(Read("S1").connect, ERROR_BAD_NETPATH);
}

TEST_F(RegistryPrefetchTest, InsideATransactionScopeTheThreadSeesItsOwnWrites) {
  // Done outside the scope, so a listing of three names is already kept when the scope begins.
  ASSERT_EQ(PrefetchMachines({"S0"}, {kListed}, true), 0u);
  HKEY root = nullptr;
  ASSERT_EQ(RegConnectRegistryA("S0", HKEY_LOCAL_MACHINE, &root), 0);
  {
    RegistryTransaction scope(root);
    ASSERT_EQ(scope.error(), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, (std::string(kListed) + "\\inScope").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    RegCloseKey(key);
    // The three names from SetUp and "inScope". A count of 3 would mean that the kept listing had
    // hidden the thread's own write.
    EXPECT_EQ(Read("S0").names.size(), 4u);
    // Undone with the scope.
  }
  // The scope ended without Commit, so "inScope" is gone again.
  EXPECT_EQ(Read("S0").names.size(), 3u);
  RegCloseKey(root);
}

}  // namespace
}  // namespace zarvel::host
