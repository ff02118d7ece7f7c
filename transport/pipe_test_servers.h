// Pipe servers for the transport's tests.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <string>

#include "transport/pipe_codes.h"
#include "transport/pipe_server.h"

namespace zarvel::transport::testing {

// Answers every request with the request's bytes repeated REPEAT times, and
// counts what happens to its connections.
class EchoServer : public PipeServer {
 public:
  explicit EchoServer(const std::string& machine, DWORD max_instances = 255, int repeat = 1,
                      DWORD buffer_size = 4096, PipeServerLimits limits = {})
      : PipeServer(machine, max_instances, limits), repeat_(repeat), buffer_size_(buffer_size) {}
  ~EchoServer() override { Stop(); }

  DWORD BufferSize() const override { return buffer_size_; }
  int32_t HandleRequest(PipeConnection* connection, DWORD bytes_read) override {
    ++requests;
    if (static_cast<uint64_t>(bytes_read) * repeat_ > connection->buffer_size) return -1;
    for (int r = 1; r < repeat_; ++r)
      std::memmove(connection->buffer.get() + r * bytes_read, connection->buffer.get(),
                   bytes_read);
    connection->reply_length = bytes_read * repeat_;
    return kPipeOk;
  }
  void Connected(PipeConnection*) override { ++connected; }
  int32_t ReleaseConnection(PipeConnection* connection) override {
    ++released;
    return PipeServer::ReleaseConnection(connection);
  }

  std::atomic<int> requests{0};
  std::atomic<int> connected{0};
  std::atomic<int> released{0};

 private:
  int repeat_;
  DWORD buffer_size_;
};

// Waits up to two seconds for DONE() to hold.
template <class Predicate>
bool Eventually(Predicate done) {
  for (int i = 0; i < 2000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

}  // namespace zarvel::transport::testing
