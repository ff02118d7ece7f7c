// QuotaService: the request handler of zvservice, a PipeServer on the pipe
// "ZVAPIPipe" of one machine with buffers of 20000 bytes, answering the
// requests of api/service_protocol.h on that machine's quota definitions (the
// registry's "Data" values, through the definition store of api/).
//
// Answers, by opcode (status 0 unless said otherwise):
//   0, 1  first / next key name of the connection's own enumeration, in stored
//         form (D:/USERS/X, as the registry path delivers them); at the end
//         status 259 (no more items) and no data. Next before first is first.
//   2     the number of definitions.
//   3     the definition as a CompactRecord; for an object without one the
//         default record, as the registry path answers (but no key is
//         created); status 122 when it does not fit into one reply.
//   4, 5  set / delete; the status is the store's result (2: nothing to delete).
//   6     two numbers: the definitions, and the connections now open.
//   7     "announce": the definition named by the first text changed in the
//         registry behind the service's back; observers hear of it.
// Each set, delete and announce is an event (definition-set, -deleted,
// -announced) naming the peer's user.
//   any other opcode: status 1 (invalid function).
// Object names arrive as callers wrote them; backslashes become slashes. An
// empty name is status 123.
//
// Requests that change definitions (4, 5) from a peer that may not write the
// machine's store are refused with status 5 (access denied); reads are open to
// every local user. A request that is not well formed (wrong magic, a length
// that does not match, a name without its NUL, a record shorter than its fixed
// part) or longer than the buffer ends that connection, never the service.
// With busy_replies N the first N requests are answered with status 7 (busy).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "service/quota_observer.h"
#include "service/service_log.h"
#include "transport/pipe_server.h"
#include "transport/registry_key.h"

namespace zarvel::service {

struct QuotaServiceOptions {
  std::string machine;            // as the store names it: the "Server" entry of what is set
  uint32_t busy_replies = 0;      // --busy N
  transport::PipeServerLimits limits;  // --idle MS, --per-user N
  QuotaObserver* observer = nullptr;  // not owned; may be null
  ServiceLog* log = nullptr;          // not owned; may be null: where changes are logged
};

class QuotaService : public transport::PipeServer {
 public:
  explicit QuotaService(const QuotaServiceOptions& options);
  ~QuotaService() override;

  int32_t PipeName(const char** name) const override;
  DWORD BufferSize() const override;
  int32_t HandleRequest(transport::PipeConnection* connection, DWORD bytes_read) override;
  void Connected(transport::PipeConnection* connection) override;
  int32_t ReleaseConnection(transport::PipeConnection* connection) override;

 private:
  struct ConnectionState;

  // The reply to a well-formed request; false ends the connection.
  bool Answer(transport::PipeConnection* connection, uint32_t opcode, const uint8_t* payload,
              uint32_t length);
  // Runs a checked request on the quota key; REST is the payload after the name.
  bool Execute(transport::PipeConnection* connection, uint32_t opcode,
               const std::string& key_name, const uint8_t* rest, size_t rest_length);
  // The machine's quota key, opened when first needed; 0 or the error.
  int32_t QuotaKey(transport::RegistryKey** key);
  bool Reply(transport::PipeConnection* connection, int32_t status, const void* data = nullptr,
             size_t length = 0);
  // A write refused for want of rights: an event (without a log: a line on
  // stderr) naming the peer and the definition NAME (null when not named).
  void Refused(transport::PipeConnection* connection, const char* name);
  // A change through the pipe: an event naming the peer's user, and the observers.
  void Changed(transport::PipeConnection* connection, const std::string& key_name,
               const char* what);

  QuotaServiceOptions options_;
  uint32_t busy_left_;
  bool key_deleted_ = false;  // the last reply's status was ERROR_KEY_DELETED
  std::unique_ptr<transport::RegistryKey> quotas_;
  std::unordered_map<transport::PipeConnection*, std::unique_ptr<ConnectionState>> states_;
};

}  // namespace zarvel::service
