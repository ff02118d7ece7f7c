// The transfer exports on the service path: a real zvservice serves STORE1, so
// the session functions the transfers are built on go through its pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/connected_api.h"
#include "api/quota_fields.h"
#include "api/test_machines.h"
#include "platform/process/background_process.h"
#include "platform/kernel/clock.h"
#include "tests/support/test_store.h"
#include "zvapi.h"

namespace zarvel::api {
namespace {

// Stores quotas on STORE1 through the registry, then starts a real zvservice process for that
// machine and runs an export, a single import and a copy against it. The service answers its first
// request as busy, and the sleeps recorded by the hook show that the client dealt with it. STORE2
// gets no service here, so the copy reads through the pipe and writes without one.
QuotaRecord Record(uint64_t quota) {
  QuotaRecord r;
  std::memset(&r, 0, sizeof r);
  InitQuotaRecord(&r);
  r.Quota = quota;
  return r;
}

class TransferServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* machine : {"LOCALPC", "STORE1", "STORE2"}) {
      ASSERT_EQ(testing::InstallProduct(machine), ERROR_SUCCESS);
    }
    host::SetSleepHook([this](DWORD ms) { sleeps_.push_back(ms); });
  }
  void TearDown() override {
    if (service_ != nullptr) {
      service_->Terminate();
      service_->Wait();
    }
    // The hook captures this fixture, so it has to be gone before sleeps_ is destroyed.
    host::SetSleepHook({});
  }

  // zvservice for STORE1, answering the first BUSY requests with status 7 (the
  // client then waits and asks again, which the sleep log shows).
  void StartService(int busy) {
    const char* build = std::getenv("ZARVEL_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    host::ProcessOptions options;
    service_ = host::BackgroundProcess::Start(
        {std::string(build) + "/bin/zvservice", "--machine", "STORE1", "--busy",
         std::to_string(busy)},
        options, "", store_.dir() + "/service.err");
    ASSERT_NE(service_, nullptr);
    // Polls for about five seconds at most, 500 times 10 ms. Wait(0) giving -1 means the process
    // still runs, so a service that ended early fails the test at once.
    for (int i = 0; i < 500 && !ServiceTakesRequests("STORE1"); ++i) {
      ASSERT_EQ(service_->Wait(0), -1) << "zvservice ended";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ServiceTakesRequests("STORE1"));
  }
  // The client waited for the busy service and asked again.
  bool WentThroughService() const {
    // Only a sleep of exactly 3000 ms counts; other sleeps in the log prove nothing.
    return std::find(sleeps_.begin(), sleeps_.end(), 3000u) != sleeps_.end();
  }
  QuotaRecord Get(const char* server, const char* name) {
    QuotaRecord r = Record(0);
    ZVSession* s = nullptr;
    EXPECT_EQ(ZVInit(server, &s), 0);
    EXPECT_EQ(ZVGetQuota(s, name, &r), 0);
    ZVExit(s);
    return r;
  }
  void Set(const char* server, const char* name, const QuotaRecord& r) {
    ZVSession* s = nullptr;
    ASSERT_EQ(ZVInit(server, &s), 0);
    ASSERT_EQ(ZVSetQuota(s, name, &r), 0);
    ZVExit(s);
  }

  host::TempStore store_;
  std::vector<DWORD> sleeps_;
  std::unique_ptr<host::BackgroundProcess> service_;
};

TEST_F(TransferServiceTest, ExportImportAndCopyThroughTheService) {
  // Written before the service starts, so that these calls do not use up the single busy answer
  // meant for the export.
  Set("STORE1", "D:\\USERS\\A", Record(1000));
  Set("STORE1", "D:\\USERS\\B", Record(2000));
  StartService(1);

  std::string path = store_.dir() + "/quotas.txt";
  ASSERT_EQ(ZVExportQuotas("STORE1", path.c_str()), 0);
  EXPECT_TRUE(WentThroughService());
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The leading line end ties the match to the start of a line, and 1000 appears grouped as "1
  // 000".
  EXPECT_NE(text.str().find("\r\nD:/USERS/A\t1 000\t"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\r\nD:/USERS/B\t2 000\t"), std::string::npos) << text.str();

  // The trailing backslash of the name is dropped and "3 000" is read back as 3000.
  ASSERT_EQ(ZVImportSingleQuota("STORE1", "QuotaName\tQuota\t\r\nD:\\USERS\\C\\\t3 000\t\r\n"), 0);
  EXPECT_EQ(Get("STORE1", "D:/USERS/C").Quota, 3000u);

  ASSERT_EQ(ZVCopyQuotas("STORE1", "STORE2"), 0);
  for (const char* name : {"D:/USERS/A", "D:/USERS/B", "D:/USERS/C"}) {
    EXPECT_EQ(Get("STORE2", name).Quota, Get("STORE1", name).Quota) << name;
  }
  EXPECT_TRUE(ServiceTakesRequests("STORE1"));  // nothing failed over to the registry
}

}  // namespace
}  // namespace zarvel::api
