/*
 * Pins the wire format byte by byte and checks the refusals on both sides. Requests are built with
 * RequestBuilder and compared with literal bytes or read back through ParseRequest; replies for
 * ParseReply are mostly put together by hand in ReplyBytes, so that a header can contradict its
 * data. Expected strings carry an explicit length because they contain NUL bytes.
 */
#include "api/service_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/service_protocol.h"

namespace zarvel::api::service {
namespace {

std::string Bytes(const uint8_t* data, size_t length) {
  return std::string(reinterpret_cast<const char*>(data), length);
}

// LENGTH is written as given, not taken from DATA, so a case can claim 5 bytes and carry 3. The
// second word holds a conspicuous value that ParseReply must ignore.
std::string ReplyBytes(uint32_t magic, int32_t status, uint32_t length, const std::string& data) {
  uint8_t header[16];
  PutU32(header, magic);
  PutU32(header + 4, 0xDEADBEEF);
  PutU32(header + 8, static_cast<uint32_t>(status));
  PutU32(header + 12, length);
  return Bytes(header, 16) + data;
}

TEST(ServiceMessagesTest, TheCountRequestIsTwelveBytes) {
  uint8_t buffer[kServiceBufferSize];
  RequestBuilder builder(buffer, sizeof(buffer), kQuotaCount);
  ASSERT_EQ(builder.Finish(), 12u);
  EXPECT_EQ(Bytes(buffer, 12), std::string("\x61\x29\x76\x54\x02\0\0\0\0\0\0\0", 12));
}

TEST(ServiceMessagesTest, AGetOfCColonBackslashAIsSeventeenBytes) {
  uint8_t buffer[kServiceBufferSize];
  RequestBuilder builder(buffer, sizeof(buffer), kGetQuota);
  builder.AppendText("C:\\A");
  ASSERT_EQ(builder.Finish(), 17u);
  EXPECT_EQ(Bytes(buffer, 17),
            std::string("\x61\x29\x76\x54\x03\0\0\0\x05\0\0\0C:\\A\0", 17));
}

// The name takes 3 bytes, so the record starts at 12 + 3 = 15, which the byte-wise integer
// functions can read and write. The record takes 170 bytes: 168 fixed and 2 for "u" with its NUL,
// whose offset is therefore 168.
TEST(ServiceMessagesTest, ASetCarriesTheRecordRightAfterTheNameAtAnyAlignment) {
  uint8_t buffer[kServiceBufferSize];
  QuotaRecord record;
  std::memset(&record, 0, sizeof(record));
  record.Quota = 5;
  std::strcpy(record.UserMachine, "u");
  RequestBuilder builder(buffer, sizeof(buffer), kSetQuota);
  builder.AppendText("ab");
  builder.AppendRecord(record);
  ASSERT_EQ(builder.Finish(), 12u + 3 + 170);
  EXPECT_EQ(GetU32(buffer + 8), 3u + 170);
  EXPECT_EQ(GetU64(buffer + 15), 5u);
  EXPECT_EQ(GetU32(buffer + 15 + 132), 168u);
}

TEST(ServiceMessagesTest, ARequestThatWouldNotFitIsNotBuilt) {
  std::vector<uint8_t> buffer(64, 0xEE);
  RequestBuilder builder(buffer.data(), 40, kGetQuota);
  builder.AppendText(std::string(28, 'n').c_str());  // 12 + 29 > 40
  EXPECT_EQ(builder.Finish(), 0u);
  // The header was written before the append failed, so the check starts after it; it runs on past
  // the capacity of 40 to the end of the 64 bytes.
  for (size_t i = 12; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;

  QuotaRecord record;
  std::memset(&record, 0, sizeof(record));
  std::memset(record.UserMachine, 'm', 8096);
  std::memset(record.UserExecName, 'x', 8096);
  std::memset(record.AdminExecName, 'y', 8096);
  uint8_t big[kServiceBufferSize];
  RequestBuilder set(big, sizeof(big), kSetQuota);
  set.AppendText("D:\\USERS\\A");
  // Three strings of 8096 characters come to 24288 bytes, more than the 20000 of the buffer.
  set.AppendRecord(record);
  EXPECT_EQ(set.Finish(), 0u);
}

// A message can break more than one rule, and the code expected is that of the first check: three
// bytes of the right magic are a bad magic, not a bad length. The length 0xFFFFFFF0 plus 16 would
// be 0 in 32 bits.
TEST(ServiceMessagesTest, RepliesAreCheckedInTheExchangesOrder) {
  const struct {
    const char* what;
    std::string message;
    int32_t result;
  } cases[] = {
      {"16 bytes, data length 0", ReplyBytes(kReplyMagic, 0, 0, ""), 0},
      {"with data", ReplyBytes(kReplyMagic, -9, 2, "ok"), 0},
      {"17 bytes, data length 0", ReplyBytes(kReplyMagic, 0, 0, "x"), kServiceBadLength},
      {"data length beyond the reply", ReplyBytes(kReplyMagic, 0, 5, "abc"), kServiceBadLength},
      {"data length near 2^32", ReplyBytes(kReplyMagic, 0, 0xFFFFFFF0u, ""), kServiceBadLength},
      {"empty", "", kServiceEmptyReply},
      {"wrong magic", ReplyBytes(kRequestMagic, 0, 0, ""), kServiceBadMagic},
      {"three bytes", "\x54\x06\x98", kServiceBadMagic},
      {"magic only", ReplyBytes(kReplyMagic, 0, 0, "").substr(0, 8), kServiceBadLength},
  };
  for (const auto& c : cases) {
    Reply reply;
    EXPECT_EQ(ParseReply(reinterpret_cast<const uint8_t*>(c.message.data()), c.message.size(),
                         &reply),
              c.result)
        << c.what;
  }
  std::string good = ReplyBytes(kReplyMagic, -9, 2, "ok");
  Reply reply;
  ASSERT_EQ(ParseReply(reinterpret_cast<const uint8_t*>(good.data()), good.size(), &reply), 0);
  EXPECT_EQ(reply.status, -9);
  EXPECT_EQ(Bytes(reply.data, reply.length), "ok");
}

TEST(ServiceMessagesTest, RequestsAreReadAsTheyWereBuilt) {
  uint8_t buffer[64];
  RequestBuilder builder(buffer, sizeof(buffer), kDeleteQuota);
  builder.AppendText("X");
  size_t length = builder.Finish();
  Request request;
  ASSERT_TRUE(ParseRequest(buffer, length, &request));
  EXPECT_EQ(request.opcode, kDeleteQuota);
  EXPECT_EQ(Bytes(request.payload, request.length), std::string("X\0", 2));
  // The request is 14 bytes and its header says 2 of payload, so 13 no longer matches; 11 is less
  // than a header.
  EXPECT_FALSE(ParseRequest(buffer, length - 1, &request));
  EXPECT_FALSE(ParseRequest(buffer, 11, &request));
  buffer[0] ^= 1;
  EXPECT_FALSE(ParseRequest(buffer, length, &request));
}

TEST(ServiceMessagesTest, TextsNeedTheirNul) {
  const uint8_t data[] = {'a', 'b', 0, 'c'};
  const char* text = nullptr;
  size_t consumed = 0;
  ASSERT_TRUE(TakeText(data, 4, &text, &consumed));
  EXPECT_STREQ(text, "ab");
  EXPECT_EQ(consumed, 3u);
  EXPECT_FALSE(TakeText(data + 3, 1, &text, &consumed));
  EXPECT_FALSE(TakeText(data, 2, &text, &consumed));
}

TEST(ServiceMessagesTest, RepliesAreBuiltWithinTheirBuffer) {
  uint8_t buffer[20];
  // 16 + 4 fills the 20 bytes exactly; one byte more gives 0.
  EXPECT_EQ(BuildReply(buffer, sizeof(buffer), 0, "abcd", 4), 20u);
  EXPECT_EQ(BuildReply(buffer, sizeof(buffer), 0, "abcde", 5), 0u);
  Reply reply;
  ASSERT_EQ(BuildReply(buffer, sizeof(buffer), 7, nullptr, 0), 16u);
  ASSERT_EQ(ParseReply(buffer, 16, &reply), 0);
  EXPECT_EQ(reply.status, 7);
}

}  // namespace
}  // namespace zarvel::api::service
