#include "service/quota_counters.h"
#include "service/definition_view.h"
#include "service/usage_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/store/machines.h"
#include "platform/perf/perf_data.h"
#include "platform/perf/perf_layout.h"
#include "platform/registry/registry.h"
#include "report/perf_walk.h"
#include "platform/text/text.h"
#include "tests/support/forwarding_store.h"
#include "tests/support/test_store.h"

namespace zarvel::service {
namespace {

namespace fs = std::filesystem;

// The service reads a definition with the management library's own parser.
TEST(QuotaCountersTest, ParseDefinition) {
  struct Case {
    std::string data;
    ULONGLONG quota;
    bool subs;
  } cases[] = {
      {std::string("Server:S\0Quota:5000\0IncludeSubs:0\0\0", 34), 5000, false},
      {std::string("Quota:1\0Quota:7\0\0", 17), 7, true},
      {std::string("Quota\0\0", 7), 0, true},
      {std::string("quota:5\0\0", 9), kDefaultQuotaLimit, true},
      {"", kDefaultQuotaLimit, true},
      // As every client reads it: the kind's text routine keeps the low 64 bits.
      {std::string("Quota:99999999999999999999999\0", 30), 200376420520689663ull, true},
  };
  for (const Case& c : cases) {
    DefinitionView view;
    ASSERT_TRUE(ReadDefinitionView("D:/X", c.data, &view));
    EXPECT_EQ(view.object, "D:\\X");
    EXPECT_EQ(view.quota, c.quota) << c.data;
    EXPECT_EQ(view.include_subs, c.subs) << c.data;
  }
}

// While `unreadable` is set, reads of the Quotas key's list and of the
// definitions below it fail as they do while the store is out of reach (64,
// the connection lost); everything else goes through.
class UnreadableQuotas : public test::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  std::atomic<bool> unreadable{false};

  DWORD OpenPath(KeyId base, const std::vector<std::string_view>& c, bool create, KeyId* key,
                 bool* created) override {
    if (Fails(base)) return kLost;
    DWORD e = real_->OpenPath(base, c, create, key, created);
    if (e == ERROR_SUCCESS && !c.empty() && host::EqualNoCase(c.back(), "Quotas")) quotas_ = *key;
    return e;
  }
  DWORD ListSubkeys(KeyId k, std::vector<std::string>* n) override {
    return Fails(k) ? kLost : real_->ListSubkeys(k, n);
  }
  DWORD SubkeyStamps(KeyId k, std::vector<host::SubkeyStamp>* s) override {
    return Fails(k) ? kLost : real_->SubkeyStamps(k, s);
  }
  DWORD ReadPathValue(KeyId b, const std::vector<std::string_view>& c, std::string_view n,
                      KeyId* k, DWORD* t, std::string* d) override {
    return Fails(b) ? kLost : real_->ReadPathValue(b, c, n, k, t, d);
  }
  DWORD ReadValues(const std::vector<host::ValueRequest>& r,
                   std::vector<host::ValueResult>* v) override {
    for (const host::ValueRequest& request : r)
      if (Fails(request.base)) return kLost;
    return real_->ReadValues(r, v);
  }

 private:
  static constexpr DWORD kLost = 64;
  bool Fails(KeyId key) const { return unreadable && key == quotas_; }
  std::atomic<KeyId> quotas_{0};
};

class QuotaCountersStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = fs::path(store_.dir()) / "d";
    fs::create_directories(disk_ / "Users" / "Sales" / "deep");
    Write("Users/Sales/a.txt", 100);
    Write("Users/Sales/deep/b.txt", 50);
    ASSERT_EQ(host::AddMachine("STORE1", ""), 0u);
    SetValue("SYSTEM\\ZarvelHost\\Disks", "D", REG_SZ, disk_.string() + std::string(1, '\0'));
  }

  void Write(const std::string& name, size_t bytes) {
    std::ofstream(disk_ / name, std::ios::binary) << std::string(bytes, 'x');
  }

  void SetValue(const std::string& key_name, const char* value, DWORD type,
                const std::string& data) {
    HKEY root = nullptr;
    ASSERT_EQ(RegConnectRegistryA("STORE1", HKEY_LOCAL_MACHINE, &root), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key_name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              0);
    ASSERT_EQ(RegSetValueExA(key, value, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              0);
    RegCloseKey(key);
    RegCloseKey(root);
  }

  void Define(const std::string& key_name, const std::string& data) {
    SetValue("SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas\\" + key_name, "Data", REG_MULTI_SZ, data);
  }

  // The (name, current size, quota) of each published "Quotas" instance, as
  // the counter reader of zvreport and zvquery reads them.
  using Published = std::vector<std::tuple<std::string, ULONGLONG, ULONGLONG>>;
  Published Instances() {
    DWORD size = 0;
    EXPECT_EQ(host::QueryPerformanceValue("STORE1", "Global", nullptr, nullptr, &size), 0u);
    std::vector<BYTE> data(size);
    // The monitor may publish a larger block between the two reads.
    DWORD e;
    while ((e = host::QueryPerformanceValue("STORE1", "Global", nullptr, data.data(), &size)) ==
           ERROR_MORE_DATA)
      data.resize(size);
    EXPECT_EQ(e, 0u);
    data.resize(size);
    perf::PERF_DATA_BLOCK header;
    perf::PERF_OBJECT_TYPE object;
    if (!perf::ReadStruct(data.data(), data.size(), 0, &header) || header.NumObjectTypes == 0 ||
        !perf::ReadStruct(data.data(), data.size(), header.HeaderLength, &object))
      return {};
    report::CounterIndexes indexes;
    indexes.quotas_seen = indexes.found = true;
    indexes.object = object.ObjectNameTitleIndex;
    indexes.current_size = indexes.object + 2;
    indexes.quota = indexes.object + 4;
    Published out;
    report::WalkQuotaInstances(data.data(), data.size(), indexes,
                               [&](const report::QuotaUsage& usage) {
                                 EXPECT_TRUE(usage.current_size.wide && usage.quota.wide);
                                 out.emplace_back(usage.object, usage.current_size.value,
                                                  usage.quota.value);
                               });
    return out;
  }

  // Instances() once they equal EXPECTED, or as they are after 5 seconds.
  Published InstancesOnceThey(const Published& expected) {
    Published now = Instances();
    for (int i = 0; i < 250 && now != expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      now = Instances();
    }
    return now;
  }

  static UsageMonitorOptions Options(ServiceLog* log) {
    UsageMonitorOptions options;
    options.machine = "STORE1";
    options.interval_ms = 60000;
    options.log = log;
    return options;
  }

  host::TempStore store_;
  fs::path disk_;
};

TEST_F(QuotaCountersStoreTest, PublishesMeasuredSizes) {
  Define("D:/Users/Sales", std::string("Server:STORE1\0Quota:1000\0\0", 27));
  Define("D:/USERS/SALES/DEEP", std::string("Quota:6000000000\0IncludeSubs:0\0\0", 32));
  Define("D:/Users/Gone", std::string("Quota:5\0\0", 9));
  Define("//NOSUCH/share", std::string("\0", 1));
  ServiceLog log("STORE1", false);
  UsageMonitor counters(Options(&log));
  ASSERT_EQ(counters.Start(), 0u);
  ASSERT_TRUE(counters.WaitForRounds(1, 30000));
  // In the registry's order of key names: "//NOSUCH/share" first.
  EXPECT_EQ(Instances(), (Published{{"\\\\NOSUCH\\share", 0, kDefaultQuotaLimit},
                                    {"D:\\Users\\Gone", 0, 5},
                                    {"D:\\Users\\Sales", 150, 1000},
                                    {"D:\\USERS\\SALES\\DEEP", 50, 6000000000}}));
  counters.Stop();
  EXPECT_TRUE(Instances().empty());
}

TEST_F(QuotaCountersStoreTest, RefreshesWhenDefinitionsChange) {
  Define("D:/Users/Sales", std::string("Quota:1000\0\0", 12));
  ServiceLog log("STORE1", false);
  UsageMonitor counters(Options(&log));
  ASSERT_EQ(counters.Start(), 0u);
  ASSERT_TRUE(counters.WaitForRounds(1, 30000));
  Write("Users/Sales/c.txt", 1000);
  Define("D:/Users/Sales", std::string("Quota:2000\0\0", 12));
  Published expected{{"D:\\Users\\Sales", 1150, 2000}};
  EXPECT_EQ(InstancesOnceThey(expected), expected);
  // A change through the pipe measures again without any change in the registry.
  Write("Users/Sales/d.txt", 10);
  counters.Changed("D:/Users/Sales");
  expected = {{"D:\\Users\\Sales", 1160, 2000}};
  EXPECT_EQ(InstancesOnceThey(expected), expected);
}

TEST_F(QuotaCountersStoreTest, ADirectoryMadeAfterItsDefinitionIsFoundInTheCaseItWasMadeIn) {
  // Path components are matched without regard to case against what exists,
  // so a definition made before its directory must not keep its first answer.
  Define("D:/Users/Late", std::string("Quota:1000\0\0", 12));
  ServiceLog log("STORE1", false);
  UsageMonitor counters(Options(&log));
  ASSERT_EQ(counters.Start(), 0u);
  ASSERT_TRUE(counters.WaitForRounds(1, 30000));
  EXPECT_EQ(Instances(), (Published{{"D:\\Users\\Late", 0, 1000}}));
  fs::create_directories(disk_ / "Users" / "LATE");
  Write("Users/LATE/x", 100);
  counters.Changed("D:/Users/Late");
  Published expected{{"D:\\Users\\Late", 100, 1000}};
  EXPECT_EQ(InstancesOnceThey(expected), expected);
}

// A store out of reach for a while (a database restarted, say) loses the
// monitor no definition: one it could not read again is kept, as is every one
// when the list could not be read, and what changed meanwhile is read once
// the store answers again.
TEST_F(QuotaCountersStoreTest, DefinitionsThatCannotBeReadForAWhileAreKept) {
  Define("D:/Users/Sales", std::string("Quota:1000\0\0", 12));
  DWORD error = 0;
  auto store = std::make_shared<UnreadableQuotas>(host::CurrentStore(&error));
  host::InstallStoreForTesting(store);
  ServiceLog log("STORE1", false);
  UsageMonitor counters(Options(&log));
  ASSERT_EQ(counters.Start(), 0u);
  ASSERT_TRUE(counters.WaitForRounds(1, 30000));
  const Published sales{{"D:\\Users\\Sales", 150, 1000}};
  EXPECT_EQ(Instances(), sales);

  store->unreadable = true;
  counters.Changed("D:/Users/Sales");                          // read alone, through the pipe
  Define("D:/Users/Other", std::string("Quota:5\0\0", 9));  // the list, through the watch
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(Instances(), sales);

  store->unreadable = false;
  const Published both{{"D:\\Users\\Other", 0, 5}, {"D:\\Users\\Sales", 150, 1000}};
  EXPECT_EQ(InstancesOnceThey(both), both);
  counters.Stop();
}

}  // namespace
}  // namespace zarvel::service
