/*
 * Runs the named pipe calls against servers that live in the same process, so client and server
 * can both be checked from one test. Most tests start an EchoServer thread, open its pipe by path
 * and send transactions through the fixture's helpers; tests that need control over accepting or
 * reading drive a PipeEndpoint by hand and put the client on a second thread. Both sides meet
 * through the pipe entry published in the test's store, which some tests alter to provoke an
 * error. The remote fixture records another host for STORE2, which moves the same traffic onto TCP
 * and TLS over loopback.
 */
#include "platform/pipes/pipes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/files/files.h"
#include "platform/kernel/handle.h"
#include "platform/kernel/identity.h"
#include "platform/pipes/pipe_socket.h"
#include "platform/pipes/tls_channel.h"
#include "platform/store/machines.h"
#include "platform/registry/registry.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

// A pipe server on its own thread that answers every message with the same bytes
// repeated REPEAT times, until it is destroyed.
class EchoServer {
 public:
  // If Create fails, no thread is started and stop_ stays null, with the error kept in created_.
  // Tests that depend on the server therefore check created() first.
  EchoServer(const char* machine, const char* name, DWORD max_instances = 255, int repeat = 1)
      : repeat_(repeat) {
    created_ = PipeEndpoint::Create(machine, name, max_instances, 1000, &endpoint_);
    if (created_ != ERROR_SUCCESS) return;
    PipeStopSignal::Create(&stop_);
    thread_ = std::thread([this] { Loop(); });
  }
  // The thread is joinable only if creation succeeded, so a null stop_ is never used. Raise has to
  // come before join, because Loop returns only on the stop signal or a failed wait. Joining here
  // also keeps endpoint_ and stop_ alive for as long as Loop uses them.
  ~EchoServer() {
    if (thread_.joinable()) {
      stop_->Raise();
      thread_.join();
    }
  }
  DWORD created() const { return created_; }
  // Valid only when created() is ERROR_SUCCESS, since it dereferences endpoint_.
  const PipeEndpoint& endpoint() const { return *endpoint_; }
  int accepted() const { return accepted_; }
  // Copies last_peer_ without a lock, so call it after a completed exchange: Loop stores the peer
  // on accepting, before it can read that client's first message and answer it.
  PipePeer last_peer() const { return last_peer_; }

 private:
  // One thread serves every client. The waiting list is rebuilt on each round in the order of
  // instances, so an index in woke.ready is also an index into instances.
  void Loop() {
    std::vector<std::unique_ptr<PipeInstance>> instances;
    for (;;) {
      std::vector<const PipeInstance*> waiting;
      for (const auto& i : instances) waiting.push_back(i.get());
      PipeWaitResult woke;
      if (WaitForPipes(*stop_, endpoint_.get(), waiting, &woke) != ERROR_SUCCESS || woke.stopped)
        return;
      // Going from the back keeps the indexes still to come valid after an erase. With ready {0,
      // 2}, erasing 2 leaves 0 in place, while erasing 0 first would shift the other instance from
      // 2 to 1.
      for (size_t k = woke.ready.size(); k-- > 0;) {
        PipeInstance* instance = instances[woke.ready[k]].get();
        char buffer[8192];
        DWORD read = 0;
        std::string reply;
        if (instance->ReadMessage(buffer, sizeof(buffer), &read) == ERROR_SUCCESS) {
          for (int r = 0; r < repeat_; ++r) reply.append(buffer, read);
          if (instance->WriteMessage(reply.data(), static_cast<DWORD>(reply.size())) ==
              ERROR_SUCCESS)
            continue;
        }
        // Reached when the read or the write failed, which includes a client that closed its end
        // and a message longer than the buffer. Destroying the instance hangs up and frees its
        // place under max_instances.
        instances.erase(instances.begin() + static_cast<long>(woke.ready[k]));
      }
      // New clients come after the ready instances, so a place freed by a client that just left is
      // already available to the newcomer.
      if (woke.client_waiting) {
        std::unique_ptr<PipeInstance> instance;
        // A failed Accept is not fatal: the client may have been turned away with ERROR_PIPE_BUSY,
        // and the loop simply waits again.
        if (endpoint_->Accept(&instance) == ERROR_SUCCESS) {
          last_peer_ = instance->peer();
          ++accepted_;
          instances.push_back(std::move(instance));
        }
      }
    }
  }

  int repeat_;
  DWORD created_;
  std::unique_ptr<PipeEndpoint> endpoint_;
  std::unique_ptr<PipeStopSignal> stop_;
  std::thread thread_;
  // Atomic because the test thread reads it while Loop counts.
  std::atomic<int> accepted_{0};
  PipePeer last_peer_;
};

class PipesTest : public ::testing::Test {
 protected:
  TempStore store_;
  void SetUp() override {
    // STORE2 must be known before a pipe can be created on it; an unknown machine gives
    // ERROR_BAD_NETPATH.
    ASSERT_EQ(AddMachine("STORE2", ""), ERROR_SUCCESS);
  }

  // Opens PATH in message read mode; INVALID_HANDLE_VALUE and *ERROR on failure.
  HANDLE Open(const char* path, DWORD* error = nullptr) {
    // The caller owns the returned handle and closes it.
    HANDLE pipe = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    // The error is read right after CreateFileA, before another call can overwrite it.
    if (error != nullptr) *error = pipe == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (pipe != INVALID_HANDLE_VALUE) {
      // A freshly opened pipe is in byte read mode, in which TransactNamedPipe fails with error
      // 230, so the mode is switched before the handle is handed out.
      DWORD mode = PIPE_READMODE_MESSAGE;
      EXPECT_TRUE(SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr));
    }
    return pipe;
  }

  // One transaction: the reply, or "error N".
  std::string Transact(HANDLE pipe, const std::string& request, DWORD reply_size = 4096) {
    // The buffer is exactly reply_size bytes, which lets a test choose a size that is too small.
    // On success it is cut to the bytes received, so embedded zero bytes survive; on failure the
    // error number becomes the text, as in "error 234".
    std::string reply(reply_size, '\0');
    DWORD read = 0;
    if (!TransactNamedPipe(pipe, const_cast<char*>(request.data()),
                           static_cast<DWORD>(request.size()), reply.data(), reply_size, &read,
                           nullptr))
      return "error " + std::to_string(GetLastError());
    reply.resize(read);
    return reply;
  }

  // A client of STORE2's pipe Picky that the server's admission refuses: the
  // peer the admission was asked about, the accept's and the client's errors.
  PipePeer RefusedClient(DWORD* accept_error, DWORD* client_error) {
    // The client needs its own thread because its open is answered only once this thread calls
    // Accept. With 255 instances allowed, a busy error can come only from the admission returning
    // false.
    std::unique_ptr<PipeEndpoint> endpoint;
    EXPECT_EQ(PipeEndpoint::Create("STORE2", "Picky", 255, 0, &endpoint), ERROR_SUCCESS);
    // EXPECT_EQ does not leave the function, so this return prevents the use of a null endpoint.
    if (!endpoint) return PipePeer();
    std::atomic<bool> done{false};
    std::thread client([&] {
      HANDLE pipe = Open("\\\\STORE2\\pipe\\Picky", client_error);
      if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
      done = true;
    });
    PipePeer asked;
    std::unique_ptr<PipeInstance> instance;
    // Until the client is taken (or it gave up without reaching the server).
    for (bool last = false; !last;) {
      // done is sampled before Accept, not after, which guarantees one more Accept once the client
      // has finished. Otherwise a client that queued its connection and ended between an empty
      // Accept and the check would be missed.
      last = done;
      *accept_error = endpoint->Accept(&instance, [&](const PipePeer& peer, bool) {
        asked = peer;
        return false;
      });
      // ERROR_NO_DATA means that no client is waiting yet; every other result settles the attempt.
      if (*accept_error != ERROR_NO_DATA) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The client thread writes *client_error and uses locals by reference, so it has to end before
    // either is read or goes away.
    client.join();
    EXPECT_EQ(instance, nullptr);
    return asked;
  }
};

TEST_F(PipesTest, MessagesKeepTheirBoundaries) {
  EchoServer server("STORE2", "Echo");
  ASSERT_EQ(server.created(), ERROR_SUCCESS);
  HANDLE pipe = Open("\\\\STORE2\\pipe\\Echo");
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Transact(pipe, "first"), "first");
  // 3000 bytes fit both the server's 8192 byte buffer and the default 4096 byte reply, so the
  // message must come back whole, not in pieces.
  EXPECT_EQ(Transact(pipe, std::string(3000, 'x')), std::string(3000, 'x'));
  EXPECT_EQ(Transact(pipe, "3"), "3");
  EXPECT_TRUE(CloseHandle(pipe));
  // The first close ended the handle, so a second one has to fail and not report success.
  EXPECT_FALSE(CloseHandle(pipe));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(PipesTest, PipeNameAndServerMatchWithoutRegardToCase) {
  EchoServer server("STORE2", "Echo");
  ASSERT_EQ(server.created(), ERROR_SUCCESS);
  HANDLE pipe = Open("\\\\store2\\PIPE\\echo");
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Transact(pipe, "hi"), "hi");
  CloseHandle(pipe);
}

TEST_F(PipesTest, DotIsTheLocalComputer) {
  // A null machine creates the pipe on the local computer, which both the dot and its own name
  // LOCALPC must reach.
  EchoServer server(nullptr, "Echo");
  ASSERT_EQ(server.created(), ERROR_SUCCESS);
  for (const char* path : {"\\\\.\\pipe\\Echo", "\\\\LOCALPC\\pipe\\Echo"}) {
    HANDLE pipe = Open(path);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << path;
    EXPECT_EQ(Transact(pipe, "x"), "x");
    CloseHandle(pipe);
  }
}

TEST_F(PipesTest, OpenErrors) {
  EchoServer server("STORE2", "Echo");
  ASSERT_EQ(server.created(), ERROR_SUCCESS);
  ASSERT_EQ(AddMachine("DOWN", ""), ERROR_SUCCESS);
  ASSERT_EQ(SetMachineOnline("DOWN", false), ERROR_SUCCESS);
  // An unknown and an offline machine both give ERROR_BAD_NETPATH. A reachable machine without the
  // pipe gives ERROR_FILE_NOT_FOUND; the last case shows that Echo on STORE2 is not visible under
  // LOCALPC.
  const struct {
    const char* path;
    DWORD error;
  } cases[] = {
      {"\\\\NOSUCH\\pipe\\Echo", ERROR_BAD_NETPATH},
      {"\\\\DOWN\\pipe\\Echo", ERROR_BAD_NETPATH},
      {"\\\\STORE2\\pipe\\Other", ERROR_FILE_NOT_FOUND},
      {"\\\\LOCALPC\\pipe\\Echo", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    DWORD error = 0;
    EXPECT_EQ(Open(c.path, &error), INVALID_HANDLE_VALUE) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    // Waiting is only for busy pipes, so here it has to report the same error as the open and not
    // a timeout.
    EXPECT_FALSE(WaitNamedPipeA(c.path, 10)) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
}

TEST_F(PipesTest, AServerThatEndedLeavesNoPipe) {
  { EchoServer server("STORE2", "Echo"); }
  DWORD error = 0;
  EXPECT_EQ(Open("\\\\STORE2\\pipe\\Echo", &error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(PipesTest, AnEntryWhoseSocketNobodyServesIsNotFound) {
  // What a killed server leaves: its entry, and a socket file nobody listens on.
  std::string address;
  {
    EchoServer server("STORE2", "Echo");
    // Copied while the server lives; the entry is rebuilt from it after the server has gone.
    address = server.endpoint().address();
  }
  HKEY root = nullptr;
  HKEY key = nullptr;
  ASSERT_EQ(RegConnectRegistryA("STORE2", HKEY_LOCAL_MACHINE, &root), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExA(root, "SYSTEM\\ZarvelHost\\Pipes\\Echo", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size includes the terminating zero, as REG_SZ data requires.
  ASSERT_EQ(RegSetValueExA(key, "Address", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(address.c_str()),
                           static_cast<DWORD>(address.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
  RegCloseKey(root);
  DWORD error = 0;
  EXPECT_EQ(Open("\\\\STORE2\\pipe\\Echo", &error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A new server takes the stale entry over.
  EchoServer again("STORE2", "Echo");
  EXPECT_EQ(again.created(), ERROR_SUCCESS);
}

TEST_F(PipesTest, OneLiveServerPerPipe) {
  EchoServer first("STORE2", "Echo");
  ASSERT_EQ(first.created(), ERROR_SUCCESS);
  std::unique_ptr<PipeEndpoint> second;
  // The name is already served by first, so creation fails even though 255 instances would be
  // allowed: the limit counts clients of one server, not servers.
  EXPECT_EQ(PipeEndpoint::Create("STORE2", "Echo", 255, 0, &second),
            static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(PipeEndpoint::Create("STORE2", "a\\b", 255, 0, &second),
            static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(PipeEndpoint::Create("NOSUCH", "Echo", 255, 0, &second),
            static_cast<DWORD>(ERROR_BAD_NETPATH));
}

TEST_F(PipesTest, EveryInstanceBusyIs231UntilOneIsFree) {
  // With a single instance allowed, the holder below uses up the whole pipe.
  EchoServer server("STORE2", "Echo", 1);
  ASSERT_EQ(server.created(), ERROR_SUCCESS);
  const char* path = "\\\\STORE2\\pipe\\Echo";
  HANDLE holder = Open(path);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  DWORD error = 0;
  EXPECT_EQ(Open(path, &error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PIPE_BUSY));
  // At scale 0 a busy wait ends at once. These waits have to last, or the 10000 ms one would give
  // up before the holder closes after about 100 ms.
  setenv("ZARVEL_SLEEP_SCALE", "1", 1);
  EXPECT_FALSE(WaitNamedPipeA(path, 50));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));

  // Frees the only instance while the main thread is inside the next wait, so that the wait
  // succeeds through the release and not because the pipe was free from the start.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CloseHandle(holder);
  });
  EXPECT_TRUE(WaitNamedPipeA(path, 10000));
  release.join();
  HANDLE next = INVALID_HANDLE_VALUE;
  // The free instance may be taken again by the probe of the wait; as a caller
  // does, open again while the waits succeed.
  while ((next = Open(path, &error)) == INVALID_HANDLE_VALUE && error == ERROR_PIPE_BUSY)
    ASSERT_TRUE(WaitNamedPipeA(path, 10000));
  ASSERT_NE(next, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Transact(next, "ok"), "ok");
  CloseHandle(next);
}

TEST_F(PipesTest, ScaleZeroEndsABusyWaitAtOnce) {
  EchoServer server("STORE2", "Echo", 1);
  ASSERT_EQ(server.created(), ERROR_SUCCESS);
  HANDLE holder = Open("\\\\STORE2\\pipe\\Echo");
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitNamedPipeA("\\\\STORE2\\pipe\\Echo", 20000));  // ZARVEL_SLEEP_SCALE=0
  // The limit of 5 seconds is far below the requested 20000 ms, so a wait that ignored the scale
  // would fail here, while a slow machine still passes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  CloseHandle(holder);
}

TEST_F(PipesTest, AReplyLongerThanTheBufferFailsTheTransaction) {
  EchoServer server("STORE2", "Echo", 255, 3);
  ASSERT_EQ(server.created(), ERROR_SUCCESS);
  HANDLE pipe = Open("\\\\STORE2\\pipe\\Echo");
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  // With three repeats "abcd" becomes 12 bytes, which fits a 12 byte buffer exactly. One byte less
  // fails with 234, ERROR_MORE_DATA.
  EXPECT_EQ(Transact(pipe, "abcd", 12), "abcdabcdabcd");
  EXPECT_EQ(Transact(pipe, "abcd", 11), "error 234");
  // The rest of that reply is gone; the next transaction stands on its own.
  EXPECT_EQ(Transact(pipe, "z", 11), "zzz");
  CloseHandle(pipe);
}

TEST_F(PipesTest, TransactNeedsMessageReadMode) {
  EchoServer server("STORE2", "Echo");
  ASSERT_EQ(server.created(), ERROR_SUCCESS);
  // Opened directly because the fixture's Open would switch to message read mode.
  HANDLE pipe = CreateFileA("\\\\STORE2\\pipe\\Echo", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Transact(pipe, "x"), "error 230");
  DWORD bad_mode = PIPE_NOWAIT;
  EXPECT_FALSE(SetNamedPipeHandleState(pipe, &bad_mode, nullptr, nullptr));
  CloseHandle(pipe);
}

TEST_F(PipesTest, AServerThatGoesAwayBreaksTheTransaction) {
  auto server = std::make_unique<EchoServer>("STORE2", "Echo");
  HANDLE pipe = Open("\\\\STORE2\\pipe\\Echo");
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Transact(pipe, "x"), "x");
  // The reset returns only after the server thread has been joined, so the next transaction is
  // sure to meet a closed pipe and gets 109, ERROR_BROKEN_PIPE.
  server.reset();
  EXPECT_EQ(Transact(pipe, "x"), "error 109");
  CloseHandle(pipe);
}

TEST_F(PipesTest, TheServerKnowsItsPeer) {
  EchoServer server("STORE2", "Echo");
  HANDLE pipe = Open("\\\\STORE2\\pipe\\Echo");
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Transact(pipe, "x"), "x");  // the server has accepted us by now
  // Client and server share this process, so the peer's user and process ids must equal our own.
  EXPECT_EQ(server.last_peer().uid, getuid());
  EXPECT_EQ(server.last_peer().pid, getpid());
  CloseHandle(pipe);
}

TEST_F(PipesTest, SocketsAreReachableByAllButReplaceableByNobodyElse) {
  EchoServer server("STORE2", "Echo");
  ASSERT_EQ(server.created(), ERROR_SUCCESS);
  const std::string address = server.endpoint().address();
  const std::string directory = std::filesystem::path(address).parent_path().string();
  struct stat st;
  // lstat does not follow links, so a symbolic link in place of the socket or the directory would
  // not pass.
  ASSERT_EQ(lstat(address.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Connecting to a Unix socket needs write permission on it, hence 0777. Replacing it needs write
  // permission on the directory, which 0755 leaves to the owner.
  EXPECT_EQ(st.st_mode & 0777, 0777u);
  ASSERT_EQ(lstat(directory.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(st.st_uid, geteuid());

  // A directory others could write is refused by clients and servers alike.
  // On PostgreSQL the directory is /tmp/zarvel-pipes-UID, which every process
  // of this user shares: opening it to all would refuse their pipes meanwhile.
  ZARVEL_SKIP_ON_POSTGRES("the socket directory is shared by every process of this user");
  ASSERT_EQ(chmod(directory.c_str(), 0777), 0);
  DWORD error = 0;
  EXPECT_EQ(Open("\\\\STORE2\\pipe\\Echo", &error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  std::unique_ptr<PipeEndpoint> other;
  EXPECT_EQ(PipeEndpoint::Create("STORE2", "Other", 255, 0, &other),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
}

TEST_F(PipesTest, AServerReadsNoMoreThanItsBuffer) {
  std::unique_ptr<PipeEndpoint> endpoint;
  ASSERT_EQ(PipeEndpoint::Create("STORE2", "Raw", 255, 0, &endpoint), ERROR_SUCCESS);
  std::unique_ptr<PipeInstance> instance;
  // Transact blocks until a reply or a hang-up, so the client runs beside the test, which plays
  // the server.
  std::thread client([this] {
    HANDLE pipe = Open("\\\\STORE2\\pipe\\Raw");
    Transact(pipe, std::string(100, 'r'));  // fails once the server drops us
    CloseHandle(pipe);
  });
  while (endpoint->Accept(&instance) == ERROR_NO_DATA)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  char buffer[10];
  DWORD read = 0;
  // Of the 100 bytes sent, 10 fill the buffer and the call reports ERROR_MORE_DATA.
  EXPECT_EQ(instance->ReadMessage(buffer, sizeof(buffer), &read),
            static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(read, 10u);
  // The client gets no reply and is released only by this hang-up. Joining first would wait
  // forever.
  instance.reset();
  client.join();
}

// ----- between hosts: STORE2 is served by another host, so clients use TCP + TLS

class RemotePipesTest : public PipesTest {
 protected:
  void SetUp() override {
    // The base has to run first, because it adds the machine whose host is set next.
    PipesTest::SetUp();
    ASSERT_EQ(SetMachineHost("STORE2", "fs2.example"), ERROR_SUCCESS);
  }
  // A bare TCP connection to STORE2's pipe Echo, as published in *ENTRY; -1 when none.
  int ConnectTcp(pipes::PipeEntry* entry) {
    DWORD error = 0;
    // The entry is filled for the caller too, who needs its fingerprint to start TLS on the
    // connection.
    if (pipes::LookupPipe({"STORE2", "Echo"}, entry) != ERROR_SUCCESS) return -1;
    return pipes::ConnectTcp(entry->tcp_address, 1000, &error);
  }
  // Sets the value NAME of STORE2's published pipe Echo.
  void SetEntryValue(const char* name, const std::string& text) {
    HKEY root = nullptr;
    HKEY key = nullptr;
    ASSERT_EQ(RegConnectRegistryA("STORE2", HKEY_LOCAL_MACHINE, &root), ERROR_SUCCESS);
    // Opens the key without creating it, so this works only after a server has published the pipe.
    ASSERT_EQ(RegOpenKeyExA(root, "SYSTEM\\ZarvelHost\\Pipes\\Echo", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    RegCloseKey(root);
  }
};

// The address a listener publishes: the host it listens on, or for every
// address this host's name (ZARVEL_HOST), so that the other hosts reach it by
// the name the store records for it. Nothing connects.
TEST(TcpListenTest, TheAddressPublishedIsTheListeningHostOrThisHostsName) {
  TempStore store;  // this process is on the host kTestHost
  // The cases cover a host without a port, an explicit port 0, and the empty and "*" forms that
  // listen on every address.
  const struct {
    const char* listen;
    std::string published_host;
  } cases[] = {{"127.0.0.1", "127.0.0.1"}, {"127.0.0.1:0", "127.0.0.1"},
               {"", test::kTestHost},      {"*", test::kTestHost}};
  for (const auto& c : cases) {
    std::string published;
    DWORD error = 0;
    int fd = pipes::ListenTcp(c.listen, &published, &error);
    ASSERT_GE(fd, 0) << c.listen << ": " << error;
    close(fd);
    std::string host, port;
    ASSERT_TRUE(pipes::SplitTcpAddress(published, &host, &port)) << published;
    EXPECT_EQ(host, c.published_host) << c.listen;
    // Port 0 asks the system to choose one; the published address must carry the chosen port, or
    // no client could connect.
    EXPECT_NE(port, "0") << c.listen;
  }
}

TEST_F(RemotePipesTest, AClientOnAnotherHostProvesItsUserThroughTheStore) {
  EchoServer server("STORE2", "Echo");
  ASSERT_EQ(server.created(), ERROR_SUCCESS);
  HANDLE pipe = Open("\\\\STORE2\\pipe\\Echo");
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Transact(pipe, "first"), "first");
  // 8000 bytes stay below the server's 8192 byte buffer. Comparing inside EXPECT_TRUE keeps a
  // mismatch from printing both long strings.
  EXPECT_TRUE(Transact(pipe, std::string(8000, 'x'), 8192) == std::string(8000, 'x'));
  // A single zero byte shows that the length travels with the message and is not taken from a
  // terminator.
  EXPECT_EQ(Transact(pipe, std::string(1, '\0')), std::string(1, '\0'));
  PipePeer peer = server.last_peer();
  EXPECT_TRUE(peer.remote);
  EXPECT_TRUE(peer.proven);
  EXPECT_EQ(peer.user, PosixUserName());
  EXPECT_TRUE(PipePeerMayWrite(peer));
  // rfind with position 0 matches only at the start, so this is a prefix test that leaves the port
  // open.
  EXPECT_EQ(peer.address.rfind("127.0.0.1:", 0), 0u) << peer.address;
  CloseHandle(pipe);
  // The proof was used once and is gone (on PostgreSQL its table may not be
  // read by anyone but its functions).
  if (test::TestsOnPostgres()) return;
  HKEY root = nullptr, proofs = nullptr;
  ASSERT_EQ(RegConnectRegistryA("STORE2", HKEY_LOCAL_MACHINE, &root), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(root, "SYSTEM\\ZarvelHost\\PeerProofs", 0, KEY_READ, &proofs),
            ERROR_SUCCESS);
  // Starts at a value other than the expected 0, so a query that left it untouched could not pass.
  DWORD subkeys = 99;
  EXPECT_EQ(RegQueryInfoKeyA(proofs, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 0u);
  RegCloseKey(proofs);
  RegCloseKey(root);
}

TEST_F(RemotePipesTest, AWrongFingerprintOrNoTcpEntryIsRefused) {
  EchoServer server("STORE2", "Echo");
  ASSERT_EQ(server.created(), ERROR_SUCCESS);
  // Overwrites the published fingerprint, so the certificate the server presents no longer
  // matches. The client must give up before the server counts it as accepted.
  SetEntryValue("Fingerprint", std::string(64, 'a'));
  DWORD error = 0;
  EXPECT_EQ(Open("\\\\STORE2\\pipe\\Echo", &error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(server.accepted(), 0);
  // The fingerprint is still wrong, but the connection itself fails first, which is why the error
  // changes to ERROR_FILE_NOT_FOUND.
  SetEntryValue("TcpAddress", "127.0.0.1:1");  // nobody listens there
  EXPECT_EQ(Open("\\\\STORE2\\pipe\\Echo", &error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RemotePipesTest, AServerWithoutTcpIsNotFoundFromAnotherHost) {
  // The setting matters while the pipe is being created, so it is restored right after the
  // constructor. Creation still succeeds, only without a TCP address.
  setenv("ZARVEL_PIPE_LISTEN", "off", 1);
  EchoServer server("STORE2", "Echo");
  setenv("ZARVEL_PIPE_LISTEN", "127.0.0.1", 1);
  ASSERT_EQ(server.created(), ERROR_SUCCESS);
  DWORD error = 0;
  EXPECT_EQ(Open("\\\\STORE2\\pipe\\Echo", &error), INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RemotePipesTest, APeerThatSpeaksNoTlsIsDroppedAndOthersAreServed) {
  EchoServer server("STORE2", "Echo");
  ASSERT_EQ(server.created(), ERROR_SUCCESS);
  pipes::PipeEntry entry;
  int fd = ConnectTcp(&entry);
  ASSERT_GE(fd, 0);
  const char garbage[] = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_EQ(write(fd, garbage, sizeof garbage - 1), static_cast<ssize_t>(sizeof garbage - 1));
  char byte;
  // Blocks until the server closes the connection; the result is 0 for an orderly close and -1 for
  // a reset.
  EXPECT_LE(read(fd, &byte, 1), 0);  // the server hangs up
  close(fd);
  HANDLE pipe = Open("\\\\STORE2\\pipe\\Echo");
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Transact(pipe, "after"), "after");
  CloseHandle(pipe);
}

TEST_F(RemotePipesTest, APeerThatRecordsNoProofMayOnlyRead) {
  EchoServer server("STORE2", "Echo");
  ASSERT_EQ(server.created(), ERROR_SUCCESS);
  pipes::PipeEntry entry;
  int fd = ConnectTcp(&entry);
  ASSERT_GE(fd, 0);
  std::unique_ptr<pipes::TlsChannel> channel;
  ASSERT_EQ(pipes::TlsChannel::Connect(fd, entry.fingerprint, 1000, &channel), ERROR_SUCCESS);
  char kind = 0;
  char nonce[64];
  DWORD read = 0;
  // After the handshake the server speaks first, sending a nonce with the accepted message. A
  // regular client would use it to record its proof in the store.
  ASSERT_EQ(channel->Receive(&kind, nonce, sizeof nonce, &read), ERROR_SUCCESS);
  EXPECT_EQ(kind, pipes::kKindAccepted);
  EXPECT_EQ(read, 2 * pipes::kNonceBytes);
  // Claims to have recorded it, without doing so.
  ASSERT_EQ(channel->Send(pipes::kKindIdentity, nullptr, 0), ERROR_SUCCESS);
  ASSERT_EQ(channel->Send(pipes::kKindMessage, "x", 1), ERROR_SUCCESS);
  // The echo shows that an unproven peer is still served, and that the server has stored its peer
  // by the time last_peer() is read.
  ASSERT_EQ(channel->Receive(&kind, nonce, sizeof nonce, &read), ERROR_SUCCESS);
  PipePeer peer = server.last_peer();
  EXPECT_TRUE(peer.remote);
  EXPECT_FALSE(peer.proven);
  EXPECT_FALSE(PipePeerMayWrite(peer));
}

TEST_F(RemotePipesTest, AClientIsAdmittedByItsAddressAndOneAddressIsOneClient) {
  DWORD error = 0, client_error = 0;
  // The helper is the same as for local pipes; the host set for STORE2 in SetUp is what sends this
  // client over TCP.
  PipePeer asked = RefusedClient(&error, &client_error);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PIPE_BUSY));
  EXPECT_EQ(client_error, static_cast<DWORD>(ERROR_PIPE_BUSY));
  EXPECT_TRUE(asked.remote);
  EXPECT_EQ(asked.address.rfind("127.0.0.1:", 0), 0u) << asked.address;

  PipePeer other_port = asked, other_host = asked, local;
  other_port.address = "127.0.0.1:1";
  other_host.address = "127.0.0.2:" + asked.address.substr(asked.address.rfind(':') + 1);
  EXPECT_TRUE(SamePipeClient(asked, other_port));
  EXPECT_FALSE(SamePipeClient(asked, other_host));
  EXPECT_FALSE(SamePipeClient(asked, local));
}

TEST_F(PipesTest, AClientTheServerDoesNotAdmitFindsThePipeBusy) {
  DWORD error = 0, client_error = 0;
  PipePeer asked = RefusedClient(&error, &client_error);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PIPE_BUSY));
  EXPECT_EQ(client_error, static_cast<DWORD>(ERROR_PIPE_BUSY));
  // The admission was given the real peer before it refused, not an empty one.
  EXPECT_EQ(asked.pid, getpid());
}

// A full pipe asks the admission too, which may make room for the client.
TEST_F(PipesTest, TheAdmissionOfAFullPipeMayFreeAnInstance) {
  std::unique_ptr<PipeEndpoint> endpoint;
  ASSERT_EQ(PipeEndpoint::Create("STORE2", "Full", 1, 0, &endpoint), ERROR_SUCCESS);
  const char* path = "\\\\STORE2\\pipe\\Full";
  // Takes the next client with ADMIT; a client connects meanwhile.
  auto accept_one = [&](const PipeAdmission& admit, std::unique_ptr<PipeInstance>* instance,
                        DWORD* client_error) {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    std::thread client([&] { pipe = Open(path, client_error); });
    DWORD error;
    // pipe and *client_error are written by the client thread, so they are read only after the
    // join that follows this loop.
    while ((error = endpoint->Accept(instance, admit)) == ERROR_NO_DATA)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    client.join();
    return std::pair{error, pipe};
  };
  std::unique_ptr<PipeInstance> first;
  DWORD client_error = 0;
  // A null admission takes the client without asking, so this first accept adds nothing to asked.
  auto [error, first_pipe] = accept_one(nullptr, &first, &client_error);
  ASSERT_EQ(error, ERROR_SUCCESS);
  std::vector<bool> asked;
  // Full, and nothing freed: busy.
  std::unique_ptr<PipeInstance> second;
  // Returning true is not enough on a full pipe: as no instance was freed, the client is still
  // turned away as busy.
  auto keep = [&](const PipePeer&, bool full) {
    asked.push_back(full);
    return true;
  };
  auto [busy, none] = accept_one(keep, &second, &client_error);
  EXPECT_EQ(busy, static_cast<DWORD>(ERROR_PIPE_BUSY));
  EXPECT_EQ(none, INVALID_HANDLE_VALUE);
  EXPECT_EQ(client_error, static_cast<DWORD>(ERROR_PIPE_BUSY));
  // Full, and the first instance given up for the newcomer.
  auto make_room = [&](const PipePeer&, bool full) {
    asked.push_back(full);
    // Destroying the instance inside the callback frees the only place before Accept decides, so
    // the newcomer can have it.
    first.reset();
    return true;
  };
  auto [taken, second_pipe] = accept_one(make_room, &second, &client_error);
  EXPECT_EQ(taken, ERROR_SUCCESS);
  ASSERT_NE(second_pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(asked, (std::vector<bool>{true, true}));
  char reply[4];
  DWORD read = 0;
  DWORD mode = PIPE_READMODE_MESSAGE;
  ASSERT_TRUE(SetNamedPipeHandleState(first_pipe, &mode, nullptr, nullptr));
  // The first client learns of its eviction on its next transaction, which fails with
  // ERROR_BROKEN_PIPE.
  EXPECT_FALSE(TransactNamedPipe(first_pipe, const_cast<char*>("x"), 1, reply, 4, &read, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  CloseHandle(first_pipe);
  CloseHandle(second_pipe);
}

TEST_F(PipesTest, AWaitWithALimitEndsWithNothingToReport) {
  std::unique_ptr<PipeEndpoint> endpoint;
  ASSERT_EQ(PipeEndpoint::Create("STORE2", "Quiet", 255, 0, &endpoint), ERROR_SUCCESS);
  std::unique_ptr<PipeStopSignal> stop;
  ASSERT_EQ(PipeStopSignal::Create(&stop), ERROR_SUCCESS);
  PipeWaitResult woke;
  // Set beforehand to show that the wait clears old results. Running out of the 10 ms limit is a
  // success with nothing reported, not an error.
  woke.stopped = true;
  ASSERT_EQ(WaitForPipes(*stop, endpoint.get(), {}, &woke, 10), ERROR_SUCCESS);
  EXPECT_FALSE(woke.stopped);
  EXPECT_FALSE(woke.client_waiting);
  EXPECT_TRUE(woke.ready.empty());
}

}  // namespace
}  // namespace zarvel::host
