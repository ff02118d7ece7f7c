// A real zvservice process under a session of this process: killed in the middle
// of an enumeration, it leaves the session to the registry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "api/connected_api.h"
#include "api/quota_fields.h"
#include "api/test_machines.h"
#include "platform/process/background_process.h"
#include "tests/support/test_store.h"
#include "transport/pipe_codes.h"
#include "zvapi.h"

namespace zarvel::service {
namespace {

class ZvserviceProcessTest : public ::testing::Test {
 protected:
  host::TempStore store_;

  void SetUp() override {
    ASSERT_EQ(api::testing::InstallProduct("STORE1"), ERROR_SUCCESS);
    QuotaRecord record;
    std::memset(&record, 0, sizeof(record));
    api::InitQuotaRecord(&record);
    ZVSession* session = nullptr;
    ASSERT_EQ(ZVInit("STORE1", &session), 0);
    for (const char* name : {"D:\\A", "D:\\B", "D:\\C", "D:\\D"})
      ASSERT_EQ(ZVSetQuota(session, name, &record), 0);
    ZVExit(session);
  }
  void TearDown() override {
    if (session_ != nullptr) ZVExit(session_);
  }

  void StartService() {
    service_ = host::BackgroundProcess::Start(
        {std::string(ZARVEL_BIN_DIR) + "/zvservice", "--machine", "STORE1"}, {});
    ASSERT_NE(service_, nullptr);
    for (int i = 0; i < 1000 && !api::ServiceTakesRequests("STORE1"); ++i) {
      ASSERT_EQ(service_->Wait(0), -1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(api::ServiceTakesRequests("STORE1"));
  }

  std::unique_ptr<host::BackgroundProcess> service_;
  ZVSession* session_ = nullptr;
};

TEST_F(ZvserviceProcessTest, KilledInTheMiddleOfAnEnumeration) {
  ASSERT_EQ(ZVInit("STORE1", &session_), 0);
  const char* name = nullptr;
  ASSERT_EQ(ZVFirstQuota(session_, &name), 0);  // the registry's own enumeration
  EXPECT_STREQ(name, "D:/A");

  StartService();
  ASSERT_EQ(ZVNextQuota(session_, &name), 0);  // binds: the service's enumeration starts
  EXPECT_STREQ(name, "D:/A");
  ASSERT_EQ(ZVNextQuota(session_, &name), 0);
  EXPECT_STREQ(name, "D:/B");

  service_->Kill();
  ASSERT_EQ(service_->Wait(), 128 + 9);
  EXPECT_TRUE(api::ServiceTakesRequests("STORE1"));  // a killed service resets nothing
  EXPECT_EQ(ZVNextQuota(session_, &name), transport::kPipeTransactFailed);
  ASSERT_EQ(ZVNextQuota(session_, &name), 0);  // the registry, where it was
  EXPECT_STREQ(name, "D:/B");
  EXPECT_FALSE(api::ServiceTakesRequests("STORE1"));
  uint32_t count = 0;
  EXPECT_EQ(ZVGetQuotaCount(session_, &count), 0);
  EXPECT_EQ(count, 4u);
}

TEST_F(ZvserviceProcessTest, AStoppedServiceFailsOneCallOfAnOpenSessionThenTheRegistryServes) {
  StartService();
  ASSERT_EQ(ZVInit("STORE1", &session_), 0);
  const char* name = nullptr;
  ASSERT_EQ(ZVFirstQuota(session_, &name), 0);
  service_->Terminate();
  ASSERT_EQ(service_->Wait(), 0);
  EXPECT_FALSE(api::ServiceTakesRequests("STORE1"));
  // The open connection is gone with the service: one call fails, the next one
  // finds ConnectedAPI 0 and takes the registry without trying the pipe.
  EXPECT_EQ(ZVNextQuota(session_, &name), transport::kPipeTransactFailed);
  ASSERT_EQ(ZVFirstQuota(session_, &name), 0);
  EXPECT_STREQ(name, "D:/A");
}

}  // namespace
}  // namespace zarvel::service
