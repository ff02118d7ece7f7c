// The service path of the quota functions, seen through the exported functions,
// with a scripted service on the pipe of STORE2.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "api/connected_api.h"
#include "api/scripted_service.h"
#include "api/service_messages.h"
#include "api/session.h"
#include "api/test_machines.h"
#include "tests/support/test_store.h"
#include "transport/pipe_codes.h"
#include "zvapi.h"

namespace zarvel::api {
namespace {

using testing::ScriptedService;

// Gives each test a product installed as STORE2, a zeroed record and a scripted service that
// listens only once the test calls Start. A test queues replies with PushReply before the calls
// that use them up, one for each exchange. store_ is declared first, so it is destroyed after the
// service and the other members.
class ServicePathTest : public ::testing::Test {
 protected:
  host::TempStore store_;

  void SetUp() override {
    ASSERT_EQ(testing::InstallProduct("STORE2"), ERROR_SUCCESS);
    std::memset(&record_, 0, sizeof(record_));
  }
  void TearDown() override {
    // The session goes first: ZVExit closes its connection while the service can still be running.
    if (session_ != nullptr) ZVExit(session_);
    service_.Stop();
  }

  static void SetConnectedApi(DWORD value) {
    // An ASSERT here ends only this helper; the test itself goes on.
    ASSERT_EQ(testing::WithKey("STORE2", kServerKey,
                               [value](HKEY key) {
                                 return RegSetValueExA(key, kConnectedApiValue, 0, REG_DWORD,
                                                       reinterpret_cast<const BYTE*>(&value),
                                                       sizeof value);
                               }),
              ERROR_SUCCESS);
  }
  // Stores D:\A, D:\B and D:\C on the registry path.
  void DefineInRegistry() {
    // A session of its own keeps session_ and its enumeration position out of this. Call it before
    // SetConnectedApi(1), while the calls still take the registry path.
    ZVSession* session = nullptr;
    ASSERT_EQ(ZVInit("STORE2", &session), 0);
    for (const char* name : {"D:\\A", "D:\\B", "D:\\C"})
      ASSERT_EQ(ZVSetQuota(session, name, &record_), 0);
    ZVExit(session);
  }
  // ZVInit already binds to the service, so ConnectedAPI and Start must come before this where the
  // test wants a connection from the outset.
  void Open() { ASSERT_EQ(ZVInit("STORE2", &session_), 0); }

  ScriptedService service_{"STORE2"};
  ZVSession* session_ = nullptr;
  QuotaRecord record_;
};

TEST_F(ServicePathTest, WithConnectedApiZeroThePipeIsNotTried) {
  ASSERT_EQ(service_.Start(), 0);
  Open();
  uint32_t count = 9;
  EXPECT_EQ(ZVGetQuotaCount(session_, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(ServicePathTest, WithNobodyListeningConnectedApiIsResetAtOnce) {
  SetConnectedApi(1);
  auto start = std::chrono::steady_clock::now();
  Open();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(ServiceTakesRequests("STORE2"));
  EXPECT_EQ(testing::ReadRaw("STORE2", kServerKey, kConnectedApiValue).bytes,
            std::string(4, '\0'));
  uint32_t count = 9;
  EXPECT_EQ(ZVGetQuotaCount(session_, &count), 0);
}

TEST_F(ServicePathTest, TheServicesStatusBecomesTheResult) {
  SetConnectedApi(1);
  ASSERT_EQ(service_.Start(), 0);
  Open();
  const char* name = nullptr;
  uint32_t count = 0;
  service_.PushReply(0, std::string("D:/USERS/HOMEUSER\0", 18));
  EXPECT_EQ(ZVFirstQuota(session_, &name), 0);
  EXPECT_STREQ(name, "D:/USERS/HOMEUSER");
  // The delivered name lies in the client's reply buffer; last_name is the session's own copy of
  // it.
  EXPECT_STREQ(session_->last_name, "D:/USERS/HOMEUSER");
  // Any status but 0 ends an enumeration, so 259 itself is not passed on.
  service_.PushReply(259);
  EXPECT_EQ(ZVNextQuota(session_, &name), ZV_NO_MORE_QUOTAS);
  // A count ignores the status: 5 with a count of 3 still gives 0 and 3.
  service_.PushReply(5, ScriptedService::Word(3));
  EXPECT_EQ(ZVGetQuotaCount(session_, &count), 0);
  EXPECT_EQ(count, 3u);
  service_.PushReply(2);
  EXPECT_EQ(ZVGetQuota(session_, "D:\\X", &record_), 2);
  service_.PushReply(0);
  EXPECT_EQ(ZVSetQuota(session_, "D:\\X", &record_), 0);
  service_.PushReply(-31);
  EXPECT_EQ(ZVSetQuota(session_, "D:\\X", &record_), -31);
  service_.PushReply(2);
  EXPECT_EQ(ZVDeleteQuota(session_, "D:\\X"), 2);
  // Names go out as the caller wrote them, backslashes and all.
  EXPECT_EQ(service_.requests().back(),
            std::string("\x61\x29\x76\x54\x05\0\0\0\x05\0\0\0D:\\X\0", 17));
  // Templates never go over the pipe.
  const size_t sent = service_.requests().size();
  EXPECT_EQ(ZVFirstTemplate(session_, &name), ZV_NO_MORE_TEMPLATES);
  EXPECT_EQ(service_.requests().size(), sent);
}

TEST_F(ServicePathTest, AFailedExchangeClosesTheConnectionAndTheNextCallChoosesAgain) {
  SetConnectedApi(1);
  ASSERT_EQ(service_.Start(), 0);
  Open();
  const char* name = nullptr;
  // 16 + 19985 is one byte more than kServiceBufferSize, so the failure comes from the transport
  // and not from ParseReply.
  service_.PushReply(0, std::string(19985, 'x'));  // a 20001-byte reply
  EXPECT_EQ(ZVFirstQuota(session_, &name), transport::kPipeTransactFailed);
  EXPECT_FALSE(session_->service.IsOpen());
  // The service still answers and ConnectedAPI is still 1: the next call binds again.
  service_.PushReply(0, std::string("D:/B\0", 5));
  EXPECT_EQ(ZVNextQuota(session_, &name), 0);
  EXPECT_STREQ(name, "D:/B");
  EXPECT_TRUE(session_->service.IsOpen());
}

TEST_F(ServicePathTest, AServiceThatDiesInAnEnumerationLeavesItToTheRegistry) {
  DefineInRegistry();
  Open();
  const char* name = nullptr;
  ASSERT_EQ(ZVFirstQuota(session_, &name), 0);  // registry path
  EXPECT_STREQ(name, "D:/A");

  // The open session has no connection yet; its next call finds none, binds again and now reaches
  // the service.
  SetConnectedApi(1);
  ASSERT_EQ(service_.Start(), 0);
  // S:/ONE is not in the registry, so the name shows which path answered.
  service_.PushReply(0, std::string("S:/ONE\0", 7));
  ASSERT_EQ(ZVNextQuota(session_, &name), 0);  // now through the service
  EXPECT_STREQ(name, "S:/ONE");

  service_.Stop();  // as a killed service leaves it: ConnectedAPI still 1
  EXPECT_TRUE(ServiceTakesRequests("STORE2"));
  EXPECT_EQ(ZVNextQuota(session_, &name), transport::kPipeTransactFailed);
  EXPECT_FALSE(session_->service.IsOpen());
  // The pipe cannot be opened: ConnectedAPI is reset and the registry's own
  // enumeration goes on where it was.
  ASSERT_EQ(ZVNextQuota(session_, &name), 0);
  // The service's name in between did not move the registry's position, which still stood after
  // D:/A.
  EXPECT_STREQ(name, "D:/B");
  EXPECT_FALSE(ServiceTakesRequests("STORE2"));
  ASSERT_EQ(ZVNextQuota(session_, &name), 0);
  EXPECT_STREQ(name, "D:/C");
}

TEST_F(ServicePathTest, RebindingClosesTheConnection) {
  SetConnectedApi(1);
  ASSERT_EQ(service_.Start(), 0);
  Open();
  EXPECT_TRUE(session_->service.IsOpen());
  // Names are compared without case, so ZVSetServer returns before it closes anything.
  EXPECT_EQ(ZVSetServer(session_, "store2"), 0);  // the same server: kept
  EXPECT_TRUE(session_->service.IsOpen());
  ASSERT_EQ(testing::InstallProduct("STORE3"), ERROR_SUCCESS);
  // A new name closes the connection and binds to STORE3, where this test sets no ConnectedAPI and
  // starts no service.
  EXPECT_EQ(ZVSetServer(session_, "STORE3"), 0);
  EXPECT_FALSE(session_->service.IsOpen());
}

}  // namespace
}  // namespace zarvel::api
