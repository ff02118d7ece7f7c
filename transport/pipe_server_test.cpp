#include "transport/pipe_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/store/machines.h"
#include "tests/support/test_store.h"
#include "transport/pipe_client.h"
#include "transport/pipe_codes.h"
#include "transport/pipe_test_servers.h"

namespace zarvel::transport {
namespace {

using testing::EchoServer;
using testing::Eventually;

class PipeServerTest : public ::testing::Test {
 protected:
  host::TempStore store_;
  void SetUp() override {
    ASSERT_EQ(host::AddMachine("STORE2", ""), ERROR_SUCCESS);
  }

  // Sends TEXT on CLIENT: the reply, or "code N".
  static std::string Send(PipeClient& client, const std::string& text) {
    std::memcpy(client.request_buffer(), text.data(), text.size());
    client.set_request_length(static_cast<DWORD>(text.size()));
    DWORD read = 0;
    int32_t result = client.Transact(&read);
    if (result != kPipeOk) return "code " + std::to_string(result);
    return std::string(reinterpret_cast<const char*>(client.reply_buffer()), read);
  }
};

TEST_F(PipeServerTest, EachConnectionAlternatesRequestAndReply) {
  EchoServer server("STORE2");
  ASSERT_EQ(server.Start(), kPipeOk);
  PipeClient first;
  PipeClient second;
  ASSERT_EQ(first.Connect("STORE2"), kPipeOk);
  ASSERT_EQ(second.Connect("STORE2"), kPipeOk);
  EXPECT_EQ(Send(first, "one"), "one");
  EXPECT_EQ(Send(second, "two"), "two");
  EXPECT_EQ(Send(first, "three"), "three");
  EXPECT_EQ(server.requests, 3);
  EXPECT_EQ(server.connected, 2);
  first.Close();
  EXPECT_TRUE(Eventually([&] { return server.released == 1; }));
}

// The server is busy with another client when this one arrives: it waits in the
// socket's backlog and is taken as soon as the worker looks again.
TEST_F(PipeServerTest, AClientArrivingWhileTheWorkerIsBusyIsAccepted) {
  class SlowServer : public EchoServer {
   public:
    using EchoServer::EchoServer;
    int32_t HandleRequest(PipeConnection* connection, DWORD bytes_read) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return EchoServer::HandleRequest(connection, bytes_read);
    }
  } server("STORE2");
  ASSERT_EQ(server.Start(), kPipeOk);
  PipeClient slow;
  ASSERT_EQ(slow.Connect("STORE2"), kPipeOk);
  std::thread request([&] { EXPECT_EQ(Send(slow, "slow"), "slow"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  PipeClient late;
  EXPECT_EQ(late.Connect("STORE2"), kPipeOk);
  request.join();
  EXPECT_EQ(Send(late, "late"), "late");
}

TEST_F(PipeServerTest, TheBaseServerAnswersNoRequest) {
  PipeServer server("STORE2");
  ASSERT_EQ(server.Start(), kPipeOk);
  PipeClient client;
  ASSERT_EQ(client.Connect("STORE2"), kPipeOk);
  EXPECT_EQ(Send(client, "hello"), "code -47018");
  // The connection is gone; a new one meets the same fate.
  EXPECT_EQ(Send(client, "again"), "code -47018");
  ASSERT_EQ(client.Connect("STORE2"), kPipeOk);
  EXPECT_EQ(Send(client, "hello"), "code -47018");
  server.Stop();
}

TEST_F(PipeServerTest, BaseOperations) {
  PipeServer server;
  const char* name = nullptr;
  EXPECT_EQ(server.PipeName(nullptr), kPipeNoOutput);
  EXPECT_EQ(server.PipeName(&name), kPipeOk);
  EXPECT_STREQ(name, "WendralPipe");
  EXPECT_EQ(server.BufferSize(), 4096u);
  EXPECT_EQ(server.HandleRequest(nullptr, 1), kPipeNoConnection);
  PipeConnection connection;
  EXPECT_EQ(server.HandleRequest(&connection, 1), kPipeNoHandler);
  EXPECT_EQ(server.ReleaseConnection(nullptr), kPipeNoConnection);
}

TEST_F(PipeServerTest, ARequestLongerThanTheBufferEndsOnlyThatConnection) {
  EchoServer server("STORE2", 255, 1, 64);
  ASSERT_EQ(server.Start(), kPipeOk);
  PipeClient big;
  PipeClient small;
  ASSERT_EQ(big.Connect("STORE2"), kPipeOk);
  ASSERT_EQ(small.Connect("STORE2"), kPipeOk);
  EXPECT_EQ(Send(big, std::string(65, 'b')), "code -47018");
  EXPECT_EQ(Send(small, std::string(64, 's')), std::string(64, 's'));
  EXPECT_EQ(server.requests, 1);
}

TEST_F(PipeServerTest, AReplyLongerThanTheClientBufferFailsTheTransaction) {
  EchoServer server("STORE2", 255, 2, 16384);
  ASSERT_EQ(server.Start(), kPipeOk);
  PipeClient client;  // 4096-byte buffers
  ASSERT_EQ(client.Connect("STORE2"), kPipeOk);
  EXPECT_EQ(Send(client, std::string(2048, 'a')), std::string(4096, 'a'));
  EXPECT_EQ(Send(client, std::string(2049, 'a')), "code -47018");
}

TEST_F(PipeServerTest, StopDisconnectsEveryClientAndWithdrawsThePipe) {
  EchoServer server("STORE2");
  ASSERT_EQ(server.Start(), kPipeOk);
  PipeClient clients[3];
  for (PipeClient& client : clients) {
    ASSERT_EQ(client.Connect("STORE2"), kPipeOk);
    EXPECT_EQ(Send(client, "x"), "x");
  }
  EXPECT_EQ(server.Stop(), kPipeOk);
  EXPECT_FALSE(server.running());
  EXPECT_EQ(server.released, 3);
  for (PipeClient& client : clients) EXPECT_EQ(Send(client, "x"), "code -47018");
  PipeClient late;
  EXPECT_EQ(late.Connect("STORE2"), kPipeCannotOpen);
  // A stopped server starts again.
  ASSERT_EQ(server.Start(), kPipeOk);
  ASSERT_EQ(late.Connect("STORE2"), kPipeOk);
  EXPECT_EQ(Send(late, "back"), "back");
}

TEST_F(PipeServerTest, APipeThatCannotBeCreatedIsStartsResult) {
  EchoServer first("STORE2");
  ASSERT_EQ(first.Start(), kPipeOk);
  EchoServer second("STORE2");
  EXPECT_EQ(second.Start(), kPipeNoInstance);
  EXPECT_EQ(second.listen_error(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(second.running());
  EchoServer nowhere("NOSUCH");
  EXPECT_EQ(nowhere.Start(), kPipeNoInstance);
  EXPECT_EQ(nowhere.listen_error(), static_cast<DWORD>(ERROR_BAD_NETPATH));
}

TEST_F(PipeServerTest, ABusyClientGetsInWhenAnInstanceIsFreed) {
  setenv("ZARVEL_SLEEP_SCALE", "1", 1);
  EchoServer server("STORE2", 1);
  ASSERT_EQ(server.Start(), kPipeOk);
  PipeClient holder;
  ASSERT_EQ(holder.Connect("STORE2"), kPipeOk);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    holder.Close();
  });
  PipeClient waiter;
  EXPECT_EQ(waiter.Connect("STORE2"), kPipeOk);
  release.join();
  EXPECT_EQ(Send(waiter, "in"), "in");
}

TEST_F(PipeServerTest, ABusyWaitThatTimesOutIs47015) {
  EchoServer server("STORE2", 1);
  ASSERT_EQ(server.Start(), kPipeOk);
  PipeClient holder;
  ASSERT_EQ(holder.Connect("STORE2"), kPipeOk);
  PipeClient waiter;
  EXPECT_EQ(waiter.Connect("STORE2"), kPipeBusyTimeout);  // ZARVEL_SLEEP_SCALE=0
  EXPECT_FALSE(waiter.IsOpen());
}

// Once one local user could open every instance and keep them idle, so that
// every other client waited 20 s, gave up and turned service mode off.
TEST_F(PipeServerTest, OneUserHoldsAtMostItsShareOfTheInstances) {
  PipeServerLimits limits;
  limits.idle_ms = INFINITE;
  limits.per_user = 2;
  EchoServer server("STORE2", 255, 1, 4096, limits);
  ASSERT_EQ(server.Start(), kPipeOk);
  PipeClient clients[3];
  ASSERT_EQ(clients[0].Connect("STORE2"), kPipeOk);
  ASSERT_EQ(clients[1].Connect("STORE2"), kPipeOk);
  // The third of the same user finds the pipe busy, as when every instance is
  // in use: the busy wait runs out (ZARVEL_SLEEP_SCALE=0).
  EXPECT_EQ(clients[2].Connect("STORE2"), kPipeBusyTimeout);
  EXPECT_EQ(server.connected, 2);
  EXPECT_EQ(Send(clients[0], "still"), "still");
  clients[1].Close();
  EXPECT_TRUE(Eventually([&] { return server.released == 1; }));
  ASSERT_EQ(clients[2].Connect("STORE2"), kPipeOk);
  EXPECT_EQ(Send(clients[2], "in"), "in");
}

TEST_F(PipeServerTest, AnIdleConnectionGivesWayToTheNextClientOfAFullPipe) {
  setenv("ZARVEL_SLEEP_SCALE", "1", 1);
  PipeServerLimits limits;
  limits.idle_ms = 200;
  EchoServer server("STORE2", 1, 1, 4096, limits);
  ASSERT_EQ(server.Start(), kPipeOk);
  PipeClient idle;
  ASSERT_EQ(idle.Connect("STORE2"), kPipeOk);
  EXPECT_EQ(Send(idle, "once"), "once");
  // The only instance is held: the next client waits (the busy path) until
  // the held one has been idle long enough to give way, then it is served.
  PipeClient next;
  EXPECT_EQ(next.Connect("STORE2"), kPipeOk);
  EXPECT_EQ(Send(next, "next"), "next");
  EXPECT_EQ(Send(idle, "late"), "code -47018");
  EXPECT_EQ(server.requests, 2);
}

// A session kept open across a pause once failed its next call when the pause
// was longer than the idle limit.
TEST_F(PipeServerTest, AnIdleConnectionStaysWhileNobodyNeedsItsPlace) {
  PipeServerLimits limits;
  limits.idle_ms = 20;
  limits.per_user = 2;
  EchoServer server("STORE2", 255, 1, 4096, limits);
  ASSERT_EQ(server.Start(), kPipeOk);
  PipeClient paused;
  ASSERT_EQ(paused.Connect("STORE2"), kPipeOk);
  EXPECT_EQ(Send(paused, "before"), "before");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  PipeClient other;  // the user's second: within its limit
  ASSERT_EQ(other.Connect("STORE2"), kPipeOk);
  EXPECT_EQ(Send(paused, "after"), "after");
  EXPECT_EQ(Send(other, "other"), "other");
  EXPECT_EQ(server.released, 0);
}

TEST_F(PipeServerTest, AUserAtItsLimitGivesUpItsLongestIdleConnection) {
  PipeServerLimits limits;
  // Long enough that a loaded machine (or a TLS handshake) does not make the
  // first two idle before the third asks.
  limits.idle_ms = 1000;
  limits.per_user = 2;
  EchoServer server("STORE2", 255, 1, 4096, limits);
  ASSERT_EQ(server.Start(), kPipeOk);
  PipeClient clients[3];
  ASSERT_EQ(clients[0].Connect("STORE2"), kPipeOk);
  ASSERT_EQ(clients[1].Connect("STORE2"), kPipeOk);
  // Both used lately: the third finds the pipe busy (ZARVEL_SLEEP_SCALE=0).
  EXPECT_EQ(clients[2].Connect("STORE2"), kPipeBusyTimeout);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(Send(clients[1], "recent"), "recent");
  // Now the first has been idle long enough: it gives way, the second stays.
  ASSERT_EQ(clients[2].Connect("STORE2"), kPipeOk);
  EXPECT_EQ(Send(clients[2], "in"), "in");
  EXPECT_EQ(Send(clients[1], "still"), "still");
  EXPECT_EQ(Send(clients[0], "late"), "code -47018");
  EXPECT_EQ(server.released, 1);
}

}  // namespace
}  // namespace zarvel::transport
