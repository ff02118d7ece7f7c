// The value "ConnectedAPI" of a file server: REG_DWORD under
// HKEY_LOCAL_MACHINE\SOFTWARE\Tarnwick\Zarvel\Server, non-zero while the quota
// service takes requests on its pipe. The library only reads it and resets it
// to 0 (after a failed connection); the service sets it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/registry/registry.h"

namespace zarvel::api {

// True only when SERVER's registry is reached, the Server key opens for reading,
// and "ConnectedAPI" reads into 4 bytes that are not all zero (its type is not
// checked). A missing key is "no"; reading never creates it.
bool ServiceTakesRequests(const char* server);

// ServiceTakesRequests for one session: the Server key of the last server asked
// about stays open between calls, and its answer is kept with the store's
// change counter at the time it was read (host::RegistryCounterSource, asked
// without a handle lookup). The check every quota call makes without a service
// connection is still made on every call: while the counter has not moved
// (nothing was written to the store by any process) it costs no round trip;
// after any write the value is read again. The key is opened again when the server changes and after any
// failure (a key that was missing, or deleted under the handle). Not thread
// safe: one per session.
class ConnectedApiReader {
 public:
  ConnectedApiReader();
  ~ConnectedApiReader();
  ConnectedApiReader(const ConnectedApiReader&) = delete;
  ConnectedApiReader& operator=(const ConnectedApiReader&) = delete;

  bool ServiceTakesRequests(const std::string& server) {
    // The answer kept, while nothing was written to the store since: the
    // check of every quota call, inline.
    if (answered_ && server == server_ && counter_.Read() == answer_counter_) return answer_;
    return Ask(server);
  }
  // Closes the key (a rebinding need not call it; a new server reopens it).
  void Close();

  class ServerKey;  // an open Server key (connected_api.cpp)

 private:
  // ServiceTakesRequests from the store.
  bool Ask(const std::string& server);
  bool Keep(bool answer, uint64_t counter);

  std::string server_;
  std::unique_ptr<ServerKey> key_;
  host::RegistryCounterSource counter_;  // the store behind key_
  // answer_ holds while the counter is answer_counter_ (only with key_ open
  // and counter_ attached).
  bool answered_ = false;
  bool answer_ = false;
  uint64_t answer_counter_ = 0;
};

// Writes "ConnectedAPI" = REG_DWORD 0 on SERVER. Failures (and a missing key) are
// ignored.
void ResetConnectedApi(const char* server);

}  // namespace zarvel::api
