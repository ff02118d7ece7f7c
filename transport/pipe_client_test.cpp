/*
 * Tests PipeClient's result codes, its checks before a transaction and the lifetime of its
 * buffers. The fixture registers the machine STORE2 in a temporary store; tests that need a peer
 * start an echo server on it before they connect. Without that server the same machine serves as
 * the case where nobody listens.
 */
#include "transport/pipe_client.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/store/machines.h"
#include "tests/support/test_store.h"
#include "transport/pipe_codes.h"
#include "transport/pipe_test_servers.h"

namespace zarvel::transport {
namespace {

class PipeClientTest : public ::testing::Test {
 protected:
  // Constructed before SetUp runs, so the store exists when the machine is added.
  host::TempStore store_;
  void SetUp() override {
    ASSERT_EQ(host::AddMachine("STORE2", ""), ERROR_SUCCESS);
  }
};

// Fails in PipeName with a code outside the transport's own set, so a translated result would
// show.
class NamelessClient : public PipeClient {
 public:
  int32_t PipeName(const char**) const override { return -12345; }
};

TEST_F(PipeClientTest, BaseOperations) {
  PipeClient client;
  const char* name = nullptr;
  EXPECT_EQ(client.PipeName(nullptr), kPipeNoOutput);
  EXPECT_EQ(client.PipeName(&name), kPipeOk);
  EXPECT_STREQ(name, "WendralPipe");
  EXPECT_EQ(client.BufferSize(), 4096u);
  EXPECT_FALSE(client.IsOpen());
  EXPECT_EQ(client.Close(), kPipeOk);
}

TEST_F(PipeClientTest, NobodyListeningIs47006AtOnce) {
  PipeClient client;
  auto start = std::chrono::steady_clock::now();
  // A known machine without a server, an unknown one and the local default all give the same code.
  EXPECT_EQ(client.Connect("STORE2"), kPipeCannotOpen);
  EXPECT_EQ(client.Connect("NOSUCH"), kPipeCannotOpen);
  EXPECT_EQ(client.Connect(nullptr), kPipeCannotOpen);
  // One busy wait may last 20 seconds, so finishing within two shows that a missing pipe is not
  // waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(client.IsOpen());
}

TEST_F(PipeClientTest, ThePipeNameErrorIsReturnedAsItIs) {
  NamelessClient client;
  EXPECT_EQ(client.Connect("STORE2"), -12345);
}

TEST_F(PipeClientTest, TransactChecksItsState) {
  testing::EchoServer server("STORE2");
  ASSERT_EQ(server.Start(), kPipeOk);
  PipeClient client;
  DWORD read = 0;
  // The missing output is reported even though the client is not open either, which fixes the
  // order of the checks.
  EXPECT_EQ(client.Transact(nullptr), kPipeNoOutput);
  EXPECT_EQ(client.Transact(&read), kPipeNotOpen);
  ASSERT_EQ(client.Connect("STORE2"), kPipeOk);
  EXPECT_EQ(client.buffer_size(), 4096u);
  EXPECT_EQ(client.Transact(&read), kPipeNoRequest);  // request length 0
  // One byte more than the 4096-byte buffer.
  client.set_request_length(4097);
  EXPECT_EQ(client.Transact(&read), kPipeNoRequest);
  client.request_buffer()[0] = 'q';
  client.set_request_length(1);
  EXPECT_EQ(client.Transact(&read), kPipeOk);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(client.reply_buffer()[0], 'q');
}

TEST_F(PipeClientTest, BuffersOutliveTheConnection) {
  testing::EchoServer server("STORE2");
  ASSERT_EQ(server.Start(), kPipeOk);
  PipeClient client;
  ASSERT_EQ(client.Connect("STORE2"), kPipeOk);
  // Only the address is compared later, to show that reconnecting did not allocate again.
  const BYTE* reply = client.reply_buffer();
  client.Close();
  EXPECT_FALSE(client.IsOpen());
  ASSERT_EQ(client.Connect("STORE2"), kPipeOk);
  EXPECT_EQ(client.reply_buffer(), reply);
  // Connecting again while open replaces the connection.
  ASSERT_EQ(client.Connect("STORE2"), kPipeOk);
  // The two releases are the explicit Close and the connection replaced while open; the third is
  // still held. The server may notice a hang-up later, hence the repeated check.
  EXPECT_TRUE(testing::Eventually([&] { return server.released == 2; }));
}

}  // namespace
}  // namespace zarvel::transport
