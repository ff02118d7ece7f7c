/*
 * Turns each pipe message into one operation on the machine's quota definitions and one reply.
 * HandleRequest parses the message, Answer checks its shape and the peer's right to write, Execute
 * works on the registry key, and Reply builds the result in the connection's buffer. A false
 * passed up this chain becomes -1 and ends the connection, while a failed registry operation goes
 * back to the client as a status. The open quota key, the busy counter and the key-deleted flag
 * are shared by all connections; an enumeration belongs to one connection.
 */
#include "service/quota_service.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "api/compact_record.h"
#include "api/definition_store.h"
#include "api/quota_fields.h"
#include "zarvel_names.h"
#include "api/service_messages.h"
#include "api/service_protocol.h"
#include "platform/kernel/user_names.h"
#include "platform/registry/registry.h"
#include "platform/pipes/pipes.h"
#include "transport/pipe_codes.h"

namespace zarvel::service {
namespace {

using namespace api::service;
using transport::PipeConnection;
using transport::RegistryKey;

// Statuses of this service (platform error numbers, as the registry path gives them).
constexpr int32_t kStatusInvalidFunction = ERROR_INVALID_FUNCTION;
constexpr int32_t kStatusAccessDenied = ERROR_ACCESS_DENIED;
constexpr int32_t kStatusTooLarge = ERROR_INSUFFICIENT_BUFFER;
constexpr int32_t kStatusBadName = ERROR_INVALID_NAME;
constexpr int32_t kStatusNoMoreItems = ERROR_NO_MORE_ITEMS;

// Whether the definition KEY_NAME exists below KEY (looked at without creating it).
bool DefinitionExists(RegistryKey& key, const std::string& key_name) {
  HKEY found = nullptr;
  if (RegOpenKeyExA(key.handle(), key_name.c_str(), 0, KEY_READ, &found) != ERROR_SUCCESS)
    return false;
  // Only existence matters, so the handle is closed at once; without this each get of a stored
  // definition would leak one.
  RegCloseKey(found);
  return true;
}

// The user behind PEER: the one a remote peer proved through the store ("" for
// none), the login of a local peer's uid.
std::string PeerUser(const host::PipePeer& peer) {
  return peer.remote ? peer.user : host::UserNameOf(peer.uid);
}

// Who PEER is, for the log: a remote peer by its address and what it proved, a
// local one by its uid and process.
std::string PeerText(const host::PipePeer& peer) {
  // A local peer with uid 1000 and process 4242 reads "local uid 1000 (pid 4242)". The remote
  // wording below assumes a write was refused, so this text suits Refused and not a general log
  // line.
  if (!peer.remote)
    return "local uid " + std::to_string(peer.uid) + " (pid " + std::to_string(peer.pid) + ")";
  return peer.address + (peer.proven ? " (user " + peer.user + " may not write)"
                                     : " (no identity proved through the store)");
}

}  // namespace

// What the service keeps per connection: its own enumeration of the quota key.
struct QuotaService::ConnectionState {
  // Opened at the connection's first enumeration request and kept apart from quotas_, so one
  // client's walk does not move another's.
  RegistryKey enumeration;
  // Stays true after the end of the list; only a first request or a fresh state starts the walk
  // again.
  bool enumerating = false;
};

// The options are copied, but the observer and log in them stay the caller's and must outlive the
// service.
QuotaService::QuotaService(const QuotaServiceOptions& options)
    : transport::PipeServer(options.machine, PIPE_UNLIMITED_INSTANCES, options.limits),
      options_(options),
      busy_left_(options.busy_replies) {}

// Stopping here, and not only in the base destructor, matters because by then states_, quotas_ and
// this class's overrides would be gone while requests could still arrive.
QuotaService::~QuotaService() { Stop(); }

int32_t QuotaService::PipeName(const char** name) const {
  if (name == nullptr) return kServiceNoNameOutput;
  *name = kPipeName;
  return 0;
}

DWORD QuotaService::BufferSize() const { return kServiceBufferSize; }

void QuotaService::Connected(PipeConnection* connection) {
  // Must run before the connection's first request: Execute looks the state up with at(), which
  // throws when there is none.
  states_[connection] = std::make_unique<ConnectionState>();
}

int32_t QuotaService::ReleaseConnection(PipeConnection* connection) {
  // Removing the entry keeps a stale pointer out of the map, whose size is also the connection
  // count that kServiceInfo reports.
  states_.erase(connection);
  return transport::PipeServer::ReleaseConnection(connection);
}

int32_t QuotaService::QuotaKey(RegistryKey** key) {
  if (quotas_ == nullptr || !quotas_->is_open()) {
    // Opened into a local first, so a failure leaves quotas_ as it was and the next request simply
    // tries again.
    auto opened = std::make_unique<RegistryKey>();
    int32_t error =
        api::OpenDefinitionKey(*opened, options_.machine.c_str(), api::DefinitionKind::kQuota);
    if (error != 0) return error;
    quotas_ = std::move(opened);
  }
  *key = quotas_.get();
  return 0;
}

bool QuotaService::Reply(PipeConnection* connection, int32_t status, const void* data,
                         size_t length) {
  // Every status passes through here, so whichever registry call meets a deleted key, Answer
  // learns of it. The flag is only set here; Answer clears it.
  if (status == static_cast<int32_t>(ERROR_KEY_DELETED)) key_deleted_ = true;
  // A length of 0 means that no reply could be built, and the false returned for it ends the
  // connection.
  connection->reply_length = static_cast<DWORD>(
      BuildReply(connection->buffer.get(), connection->buffer_size, status, data, length));
  return connection->reply_length != 0;
}

void QuotaService::Changed(transport::PipeConnection* connection, const std::string& key_name,
                           const char* what) {
  // Call this only once the change has succeeded. WHAT must fit both the event name and the
  // sentence: "set" gives "definition-set" and "was set through the pipe".
  if (options_.log != nullptr) {
    const std::string object = api::QuotaObjectPath(key_name);
    const std::string user = PeerUser(connection->peer());
    options_.log->Write(std::string("definition-") + what, host::EventSeverity::kInfo, object, 0,
                        "The definition of " + object + " was " + what + " through the pipe by " +
                            user + ".",
                        user);
  }
  // Runs before the reply is built, so a client that sees success knows the observer has already
  // been told.
  if (options_.observer != nullptr) options_.observer->DefinitionChanged(key_name);
}

// Answer refuses before it rejects empty names, so NAME may be "" as well as null; both are logged
// as "a definition".
void QuotaService::Refused(transport::PipeConnection* connection, const char* name) {
  const host::PipePeer& peer = connection->peer();
  // The object as a path, with backslashes whatever slashes the peer sent.
  const std::string object =
      name != nullptr && *name != '\0' ? api::QuotaObjectPath(api::QuotaKeyName(name)) : "";
  const std::string text = "A write of " + (object.empty() ? "a definition" : object) +
                           " through the pipe was refused to " + PeerText(peer) + ".";
  if (options_.log != nullptr)
    options_.log->Write("write-refused", host::EventSeverity::kWarning, object, 0, text,
                        PeerUser(peer));
  else
    std::fprintf(stderr, "zvservice: %s\n", text.c_str());
}

int32_t QuotaService::HandleRequest(PipeConnection* connection, DWORD bytes_read) {
  if (connection == nullptr) return transport::kPipeNoConnection;
  Request request;
  if (!ParseRequest(connection->buffer.get(), bytes_read, &request)) return -1;
  // Counted after parsing, so a message that does not parse uses up no busy reply. With
  // busy_replies 2, the third message that parses is the first to be carried out.
  if (busy_left_ > 0) {
    --busy_left_;
    return Reply(connection, kStatusBusy) ? 0 : -1;
  }
  // The reply is written over the request: work on a copy of the payload.
  std::string payload(reinterpret_cast<const char*>(request.payload), request.length);
  // The name Answer takes points into this copy, which therefore has to live until Answer returns.
  return Answer(connection, request.opcode, reinterpret_cast<const uint8_t*>(payload.data()),
                request.length)
             ? 0
             : -1;
}

bool QuotaService::Answer(PipeConnection* connection, uint32_t opcode, const uint8_t* payload,
                          uint32_t length) {
  const char* name = nullptr;
  size_t consumed = 0;
  // Tried for every opcode; for those without a payload the result is not needed, and the switch
  // below decides which opcodes require a name.
  const bool named = TakeText(payload, length, &name, &consumed);
  const bool changes = opcode == kSetQuota || opcode == kDeleteQuota;
  switch (opcode) {
    case kFirstQuota:
    case kNextQuota:
    case kQuotaCount:
    case kServiceInfo:
      if (length != 0) return false;
      break;
    case kGetQuota:
    case kDeleteQuota:
      // The consumed bytes include the NUL: "D:\A" takes 5, so a payload of 6 has a stray byte and
      // ends the connection.
      if (!named || consumed != length) return false;
      break;
    case kSetQuota:
      // The subtraction cannot wrap, because it is reached only when a name was found within the
      // payload. A record longer than the fixed part is let through.
      if (!named || length - consumed < kCompactFixedSize) return false;
      break;
    case kAnnounce: {
      const char* second = nullptr;
      size_t second_length = 0;
      // The second text must be present and end the payload exactly, but its content is not used
      // further on.
      if (!named || !TakeText(payload + consumed, length - consumed, &second, &second_length) ||
          consumed + second_length != length)
        return false;
      break;
    }
    default:
      // An unknown opcode gets a status and keeps its connection, unlike a known one with a
      // malformed payload.
      return Reply(connection, kStatusInvalidFunction);
  }
  // Checked before the registry is touched, so a refused write changes nothing and reaches no
  // observer.
  if (changes && !host::PipePeerMayWrite(connection->peer())) {
    Refused(connection, named ? name : nullptr);
    return Reply(connection, kStatusAccessDenied);
  }
  // To the registry an empty subkey name means the key itself, so it must not get as far as
  // Execute.
  if (named && *name == '\0') return Reply(connection, kStatusBadName);

  const std::string key_name = named ? api::QuotaKeyName(name) : std::string();
  const uint8_t* rest = payload + consumed;
  const size_t rest_length = length - consumed;
  key_deleted_ = false;
  bool answered = Execute(connection, opcode, key_name, rest, rest_length);
  // Nothing was changed by the failed attempt, and Changed runs only on success, so repeating a
  // set or delete reports it once. The new reply overwrites the first one in the buffer.
  if (key_deleted_) {
    // The quota key was deleted (and perhaps made again) under the service:
    // open it afresh and try once more.
    quotas_.reset();
    // This connection's enumeration may hold the deleted key too, so it starts over from the first
    // name. Other connections keep theirs until their own request meets the error.
    states_[connection] = std::make_unique<ConnectionState>();
    key_deleted_ = false;
    // There is no third attempt: if the key is gone again, the client receives that error as its
    // status.
    answered = Execute(connection, opcode, key_name, rest, rest_length);
  }
  return answered;
}

bool QuotaService::Execute(PipeConnection* connection, uint32_t opcode,
                           const std::string& key_name, const uint8_t* rest,
                           size_t rest_length) {
  RegistryKey* quotas = nullptr;
  // Every opcode needs the key to open, even kAnnounce, which does not use it afterwards.
  if (int32_t error = QuotaKey(&quotas); error != 0) return Reply(connection, error);

  switch (opcode) {
    case kFirstQuota:
    case kNextQuota: {
      ConnectionState& state = *states_.at(connection);
      if (!state.enumeration.is_open()) {
        int32_t error = api::OpenDefinitionKey(state.enumeration, options_.machine.c_str(),
                                               api::DefinitionKind::kQuota);
        if (error != 0) return Reply(connection, error);
      }
      const char* found = opcode == kFirstQuota || !state.enumerating
                              ? api::FirstDefinition(state.enumeration)
                              : api::NextDefinition(state.enumeration);
      state.enumerating = true;
      if (found == nullptr) return Reply(connection, kStatusNoMoreItems);
      // The NUL is sent along: "D:/A" goes out as 5 bytes.
      return Reply(connection, kStatusDone, found, std::strlen(found) + 1);
    }
    case kQuotaCount: {
      uint8_t count[4];
      PutU32(count, api::CountDefinitions(*quotas));
      return Reply(connection, kStatusDone, count, sizeof(count));
    }
    case kGetQuota: {
      // An object without a definition answers the defaults, as the registry
      // path does, but leaves no empty key behind.
      QuotaRecord record;
      std::memset(&record, 0, sizeof(record));
      // The defaults go in first and a stored definition is read over them; when there is none
      // they are the answer.
      api::InitQuotaRecord(&record);
      if (DefinitionExists(*quotas, key_name)) {
        int32_t error = api::ReadDefinition(*quotas, key_name.c_str(), &record,
                                            api::DefinitionKind::kQuota);
        if (error != 0) return Reply(connection, error);
      }
      // The record is encoded straight into its final place behind the reply header, so BuildReply
      // is given data that already lies in its own output buffer. The room is the buffer less the
      // header.
      uint8_t* data = connection->buffer.get() + kReplyHeaderSize;
      size_t size = 0;
      if (!EncodeCompactRecord(record, data, connection->buffer_size - kReplyHeaderSize, &size))
        return Reply(connection, kStatusTooLarge);
      return Reply(connection, kStatusDone, data, size);
    }
    case kSetQuota: {
      QuotaRecord record;
      // Unlike a get, a set decodes onto zeros and not onto the defaults of InitQuotaRecord.
      std::memset(&record, 0, sizeof(record));
      DecodeCompactRecord(rest, rest_length, &record);
      int32_t error = api::WriteDefinition(*quotas, key_name.c_str(), record,
                                           options_.machine.c_str());
      if (error == 0) Changed(connection, key_name, "set");
      return Reply(connection, error);
    }
    case kDeleteQuota: {
      int32_t error = api::DeleteDefinition(*quotas, key_name.c_str());
      // Deleting a definition that is not there returns an error, so it causes no event and no
      // observer call.
      if (error == 0) Changed(connection, key_name, "deleted");
      return Reply(connection, error);
    }
    case kServiceInfo: {
      uint8_t numbers[8];
      PutU32(numbers, api::CountDefinitions(*quotas));
      // The asking connection is counted as well, so the number is at least 1.
      PutU32(numbers + 4, static_cast<uint32_t>(states_.size()));
      return Reply(connection, kStatusDone, numbers, sizeof(numbers));
    }
    case kAnnounce:
      Changed(connection, key_name, "announced");
      return Reply(connection, kStatusDone);
  }
  // Reached only if an opcode is accepted in Answer but has no case here; the connection then
  // ends.
  return false;
}

}  // namespace zarvel::service
