/*
 * Runs ServiceClient against a scripted service on a real pipe connection and checks both
 * directions: the bytes that go out and the handling of what comes back. Each test queues its
 * replies before it calls the client, since a request that finds the script empty ends the
 * connection. The recorded requests then show what was sent, or that nothing was. Waits are
 * recorded through the sleep hook, which lets the busy case check their lengths.
 */
#include "api/service_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/compact_record.h"
#include "api/scripted_service.h"
#include "api/service_protocol.h"
#include "platform/kernel/clock.h"
#include "platform/store/machines.h"
#include "tests/support/test_store.h"
#include "transport/pipe_codes.h"

namespace zarvel::api {
namespace {

using namespace service;
using testing::ScriptedService;

class ServiceClientTest : public ::testing::Test {
 protected:
  // Declared first, so it is constructed before the service and the client and destroyed after
  // them.
  host::TempStore store_;
  void SetUp() override {
    // The order matters: the machine must be known and its service running before the client
    // connects to it by name.
    ASSERT_EQ(host::AddMachine("STORE2", ""), ERROR_SUCCESS);
    ASSERT_EQ(service_.Start(), 0);
    ASSERT_EQ(client_.Connect("STORE2"), 0);
    host::SetSleepHook([this](DWORD ms) { sleeps_.push_back(ms); });
  }
  void TearDown() override {
    // The hook captures this fixture, so it has to be removed before the fixture goes away.
    host::SetSleepHook({});
    client_.Close();
    service_.Stop();
  }

  static QuotaRecord EmptyRecord() {
    QuotaRecord record;
    // Clears the padding and the whole of each text as well, not just the first bytes.
    std::memset(&record, 0, sizeof(record));
    return record;
  }

  ScriptedService service_{"STORE2"};
  ServiceClient client_;
  std::vector<DWORD> sleeps_;
};

TEST_F(ServiceClientTest, PipeNameAndBuffers) {
  const char* name = nullptr;
  EXPECT_EQ(client_.PipeName(nullptr), kServiceNoNameOutput);
  EXPECT_EQ(client_.PipeName(&name), 0);
  EXPECT_STREQ(name, "ZVAPIPipe");
  EXPECT_EQ(client_.buffer_size(), 20000u);
}

TEST_F(ServiceClientTest, RequestsGoOutByteForByte) {
  int32_t status = -1;
  uint32_t count = 0;
  service_.PushReply(0, ScriptedService::Word(3));
  ASSERT_EQ(client_.QuotaCount(&count, &status), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(status, 0);

  QuotaRecord record = EmptyRecord();
  // 168 bytes hold a compact record whose texts are all empty.
  std::vector<uint8_t> compact(168);
  size_t length = 0;
  ASSERT_TRUE(EncodeCompactRecord(record, compact.data(), compact.size(), &length));
  service_.PushReply(0, std::string(compact.begin(), compact.end()));
  ASSERT_EQ(client_.GetQuota("C:\\A", &record, &status), 0);

  // One character and its NUL make the compact record 2 bytes longer: 170.
  std::strcpy(record.UserMachine, "u");
  service_.PushReply(0);
  ASSERT_EQ(client_.SetQuota("C:\\A", &record, &status), 0);
  service_.PushReply(0);
  ASSERT_EQ(client_.DeleteQuota("D:\\X", &status), 0);
  service_.PushReply(0, "first");
  const char* name = nullptr;
  ASSERT_EQ(client_.FirstQuota(&name, &status), kServiceBadMessage);  // "first" lacks its NUL

  std::vector<std::string> sent = service_.requests();
  ASSERT_EQ(sent.size(), 5u);
  // Each request starts with 12 bytes: four of magic, then the opcode and the data length as
  // little-endian words. The explicit length of 12 keeps the zero bytes in the std::string.
  EXPECT_EQ(sent[0], std::string("\x61\x29\x76\x54\x02\0\0\0\0\0\0\0", 12));
  // The data length is 5, four characters and the NUL, so the request has 12 + 5 = 17 bytes.
  EXPECT_EQ(sent[1], std::string("\x61\x29\x76\x54\x03\0\0\0\x05\0\0\0C:\\A\0", 17));
  EXPECT_EQ(sent[2].size(), 12u + 5 + 170);
  EXPECT_EQ(sent[2].substr(4, 8), ScriptedService::Word(4) + ScriptedService::Word(5 + 170));
  // Skips the request header and the name to reach byte 132 of the record data.
  EXPECT_EQ(sent[2].substr(12 + 5 + 132, 4), ScriptedService::Word(168));
  EXPECT_EQ(sent[3], std::string("\x61\x29\x76\x54\x05\0\0\0\x05\0\0\0D:\\X\0", 17));
  // The fifth request is recorded although FirstQuota failed: it was the reply that was refused.
  EXPECT_EQ(sent[4], std::string("\x61\x29\x76\x54\0\0\0\0\0\0\0\0", 12));
}

TEST_F(ServiceClientTest, BusyIsSentAgainEveryThreeSeconds) {
  service_.PushReply(kStatusBusy);
  service_.PushReply(kStatusBusy);
  service_.PushReply(0, ScriptedService::Word(42));
  uint32_t count = 0;
  int32_t status = -1;
  ASSERT_EQ(client_.QuotaCount(&count, &status), 0);
  EXPECT_EQ(count, 42u);
  EXPECT_EQ(status, 0);
  // Two busy replies give two waits; the third reply ends the loop without one.
  EXPECT_EQ(sleeps_, (std::vector<DWORD>{3000, 3000}));
  std::vector<std::string> sent = service_.requests();
  ASSERT_EQ(sent.size(), 3u);
  // The repeated request must be identical to the first.
  EXPECT_EQ(sent[0], sent[2]);
}

TEST_F(ServiceClientTest, MalformedRepliesFailTheExchange) {
  // Each frame rule is broken on its own. The last reply has 16 + 19985 = 20001 bytes, one more
  // than the client's buffer, and so fails in the transport before the frame is looked at; 19984
  // data bytes fill the buffer exactly.
  const struct {
    const char* what;
    std::string reply;
    int32_t result;
  } cases[] = {
      {"0 bytes", "", kServiceEmptyReply},
      {"wrong magic", std::string("\x61\x29\x76\x54", 4) + std::string(12, '\0'),
       kServiceBadMagic},
      {"17 bytes with data length 0", ScriptedService::Reply(0) + "x", kServiceBadLength},
      {"a reply over 20000 bytes", ScriptedService::Reply(0, std::string(19985, 'r')),
       transport::kPipeTransactFailed},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(client_.Connect("STORE2"), 0);
    service_.Push(c.reply);
    int32_t status = 0;
    EXPECT_EQ(client_.DeleteQuota("X", &status), c.result) << c.what;
  }
  // Exactly 20000 bytes is a reply like any other.
  service_.Push(ScriptedService::Reply(3, std::string(19984, 'r')));
  int32_t status = 0;
  EXPECT_EQ(client_.DeleteQuota("X", &status), 0);
  // A failing status in a well-formed reply is not a failed exchange.
  EXPECT_EQ(status, 3);
}

TEST_F(ServiceClientTest, AServiceThatHangsUpFailsTheTransaction) {
  service_.PushHangUp();
  int32_t status = 0;
  EXPECT_EQ(client_.DeleteQuota("X", &status), transport::kPipeTransactFailed);
}

TEST_F(ServiceClientTest, NamesPointIntoTheReplyAndNeedTheirNul) {
  const char* name = nullptr;
  int32_t status = -1;
  // The length 11 includes the NUL; built from the literal alone, the string would end before it.
  service_.PushReply(0, std::string("D:/USERS/A\0", 11));
  ASSERT_EQ(client_.FirstQuota(&name, &status), 0);
  EXPECT_STREQ(name, "D:/USERS/A");
  // The name is not copied: it starts right after the 16-byte reply header.
  EXPECT_EQ(name, reinterpret_cast<const char*>(client_.reply_buffer()) + 16);
  // No data is needed here, because the name is only looked for on status 0.
  service_.PushReply(259);
  ASSERT_EQ(client_.NextQuota(&name, &status), 0);
  EXPECT_EQ(status, 259);
  service_.PushReply(0, "no nul");
  EXPECT_EQ(client_.NextQuota(&name, &status), kServiceBadMessage);
}

TEST_F(ServiceClientTest, CountIsDeliveredWhateverTheStatus) {
  uint32_t count = 9;
  int32_t status = 0;
  service_.PushReply(5, ScriptedService::Word(4));
  ASSERT_EQ(client_.QuotaCount(&count, &status), 0);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(status, 5);
  // No data with a failing status: the count becomes 0 instead of keeping the 4 from before.
  service_.PushReply(5);
  ASSERT_EQ(client_.QuotaCount(&count, &status), 0);
  EXPECT_EQ(count, 0u);
  // Status 0 promises a count, and two bytes are too few for one.
  service_.PushReply(0, "ab");
  EXPECT_EQ(client_.QuotaCount(&count, &status), kServiceBadMessage);
}

TEST_F(ServiceClientTest, GetDecodesOnlyOnSuccess) {
  QuotaRecord sent = EmptyRecord();
  sent.Quota = 777;
  std::strcpy(sent.AdminMachine, "ADMINPC");
  std::vector<uint8_t> compact(CompactRecordSize(sent));
  size_t length = 0;
  ASSERT_TRUE(EncodeCompactRecord(sent, compact.data(), compact.size(), &length));
  service_.PushReply(0, std::string(compact.begin(), compact.end()));
  QuotaRecord got = EmptyRecord();
  int32_t status = -1;
  ASSERT_EQ(client_.GetQuota("D:\\A", &got, &status), 0);
  EXPECT_EQ(got.Quota, 777u);
  EXPECT_STREQ(got.AdminMachine, "ADMINPC");

  QuotaRecord untouched = EmptyRecord();
  // The same valid record with status 2 must not be decoded; Quota stays 0.
  service_.PushReply(2, std::string(compact.begin(), compact.end()));
  ASSERT_EQ(client_.GetQuota("D:\\A", &untouched, &status), 0);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(untouched.Quota, 0u);
  // 100 bytes are less than the 168 of a record with empty texts.
  service_.PushReply(0, std::string(100, '\0'));
  EXPECT_EQ(client_.GetQuota("D:\\A", &untouched, &status), kServiceBadMessage);
}

TEST_F(ServiceClientTest, ArgumentsAreCheckedBeforeAnythingIsSent) {
  QuotaRecord record = EmptyRecord();
  int32_t status = 0;
  EXPECT_EQ(client_.GetQuota(nullptr, &record, &status), kServiceNoName);
  EXPECT_EQ(client_.GetQuota("A", nullptr, &status), kServiceNoRecord);
  EXPECT_EQ(client_.SetQuota(nullptr, &record, &status), kServiceNoName);
  EXPECT_EQ(client_.SetQuota("A", nullptr, &status), kServiceNoRecord);
  EXPECT_EQ(client_.DeleteQuota(nullptr, &status), kServiceNoName);
  EXPECT_EQ(client_.SetQuotaRaw("A", nullptr, 1, &status), kServiceNoBuffer);
  EXPECT_EQ(client_.Announce(nullptr, "x", &status), kServiceNoName);
  // A set that would not fit into the 20000-byte request buffer.
  std::memset(record.UserMachine, 'm', 8096);
  std::memset(record.AdminMachine, 'a', 8096);
  std::memset(record.UserExecName, 'x', 8096);
  // Each text takes 8096 characters and a NUL. Two of them make 16194 bytes and would still fit,
  // the third brings the total to 24291. The last byte of each text is still 0 from EmptyRecord.
  EXPECT_EQ(client_.SetQuota("A", &record, &status), kServiceBadMessage);
  // Proves that all the calls above failed on the client's side.
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(ServiceClientTest, AClosedClientSendsNothing) {
  client_.Close();
  uint32_t count = 0;
  int32_t status = 0;
  EXPECT_EQ(client_.QuotaCount(&count, &status), transport::kPipeNotOpen);
  // Unlike the closed client, this one never had a connection and so no request buffer; building
  // the request must still be harmless.
  ServiceClient never_connected;
  EXPECT_EQ(never_connected.QuotaCount(&count, &status), transport::kPipeNotOpen);
}

TEST_F(ServiceClientTest, TheOtherRequests) {
  int32_t status = -1;
  uint32_t first = 0;
  uint32_t second = 0;
  service_.PushReply(0, ScriptedService::Word(11) + ScriptedService::Word(22));
  ASSERT_EQ(client_.ServiceInfo(&first, &second, &status), 0);
  EXPECT_EQ(first, 11u);
  EXPECT_EQ(second, 22u);
  service_.PushReply(0);
  ASSERT_EQ(client_.Announce("D:\\A", nullptr, &status), 0);
  service_.PushReply(0);
  ASSERT_EQ(client_.SetQuotaRaw("N", "raw", 3, &status), 0);
  service_.PushReply(0, "payload");
  // Smaller than the 7 bytes of the reply, to show the cut.
  char buffer[4];
  size_t copied = 0;
  ASSERT_EQ(client_.GetQuotaRaw("N", buffer, sizeof(buffer), &copied, &status), 0);
  EXPECT_EQ(std::string(buffer, copied), "payl");
  std::vector<std::string> sent = service_.requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], std::string("\x61\x29\x76\x54\x06\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(sent[1], std::string("\x61\x29\x76\x54\x07\0\0\0\x06\0\0\0D:\\A\0\0", 18));
  // Raw data follows the name's NUL unchanged and gets no NUL of its own: 2 + 3 = 5 data bytes.
  EXPECT_EQ(sent[2], std::string("\x61\x29\x76\x54\x04\0\0\0\x05\0\0\0N\0raw", 17));
}

}  // namespace
}  // namespace zarvel::api
