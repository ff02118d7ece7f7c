// A quota service for tests that answers from a script: each request gets the
// next scripted reply (raw bytes, so that malformed ones can be sent), or ends
// the connection. Requests are recorded.
#pragma once

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "api/service_messages.h"
#include "api/service_protocol.h"
#include "transport/pipe_server.h"

namespace zarvel::api::testing {

class ScriptedService : public transport::PipeServer {
 public:
  explicit ScriptedService(const std::string& machine) : PipeServer(machine) {}
  ~ScriptedService() override { Stop(); }

  // A reply with STATUS and DATA, well formed.
  static std::string Reply(int32_t status, const std::string& data = "") {
    std::string reply(16 + data.size(), '\0');
    service::BuildReply(reinterpret_cast<uint8_t*>(reply.data()), reply.size(), status,
                        data.data(), data.size());
    return reply;
  }
  // VALUE as the four little-endian bytes of a reply's data.
  static std::string Word(uint32_t value) {
    uint8_t bytes[4];
    service::PutU32(bytes, value);
    return std::string(reinterpret_cast<const char*>(bytes), 4);
  }
  void Push(const std::string& raw) { Add(Step{false, raw}); }
  void PushReply(int32_t status, const std::string& data = "") { Push(Reply(status, data)); }
  // The next request ends its connection without a reply.
  void PushHangUp() { Add(Step{true, ""}); }

  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  int32_t PipeName(const char** name) const override {
    *name = "ZVAPIPipe";
    return 0;
  }
  // Larger than the client's, so that over-long replies can be sent.
  DWORD BufferSize() const override { return 2 * service::kServiceBufferSize; }

  int32_t HandleRequest(transport::PipeConnection* connection, DWORD bytes_read) override {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.emplace_back(reinterpret_cast<const char*>(connection->buffer.get()), bytes_read);
    if (script_.empty()) return -1;
    Step step = script_.front();
    script_.pop_front();
    if (step.hang_up) return -1;
    std::memcpy(connection->buffer.get(), step.reply.data(), step.reply.size());
    connection->reply_length = static_cast<DWORD>(step.reply.size());
    return 0;
  }

 private:
  struct Step {
    bool hang_up;
    std::string reply;
  };
  void Add(Step step) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.push_back(std::move(step));
  }

  std::mutex mutex_;
  std::deque<Step> script_;
  std::vector<std::string> requests_;
};

}  // namespace zarvel::api::testing
