#include "api/connected_api.h"

#include <cstdint>

#include "zarvel_names.h"
#include "platform/registry/registry.h"
#include "platform/registry/scoped_key.h"

namespace zarvel::api {

// The Server key of SERVER opened with ACCESS (get() is null when it cannot be),
// closed at the end. The machine's root is needed only to open it.
class ConnectedApiReader::ServerKey {
 public:
  ServerKey(const char* server, REGSAM access) {
    host::ScopedKey root;
    if (RegConnectRegistryA(server, HKEY_LOCAL_MACHINE, root.out()) != ERROR_SUCCESS) return;
    // Opened, not created: asking a machine without the product whether its
    // service runs must not make the product's keys appear there.
    if (RegOpenKeyExA(root.get(), kServerKey, 0, access, key_.out()) != ERROR_SUCCESS) key_.reset();
  }
  HKEY get() const { return key_.get(); }

 private:
  host::ScopedKey key_;
};

namespace {

using ServerKey = ConnectedApiReader::ServerKey;

// "ConnectedAPI" of the open Server KEY: non-zero in its first 4 bytes (the type
// is not checked). ERROR_SUCCESS and *YES, or the registry's error.
DWORD ReadConnectedApi(HKEY key, bool* yes) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  DWORD size = sizeof(bytes);
  DWORD error = RegQueryValueExA(key, kConnectedApiValue, nullptr, nullptr, bytes, &size);
  *yes = error == ERROR_SUCCESS && (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0;
  return error;
}

}  // namespace

bool ServiceTakesRequests(const char* server) {
  ServerKey key(server, KEY_READ);
  bool yes = false;
  if (key.get() != nullptr) ReadConnectedApi(key.get(), &yes);
  return yes;
}

ConnectedApiReader::ConnectedApiReader() = default;
ConnectedApiReader::~ConnectedApiReader() = default;

void ConnectedApiReader::Close() {
  key_.reset();
  counter_.Detach();
  answered_ = false;
}

bool ConnectedApiReader::Ask(const std::string& server) {
  // The answer kept, when it still holds, was given inline. The counter is
  // taken before the read, so that a write during it is seen next time.
  answered_ = false;
  if (key_ != nullptr && server == server_) {
    const bool counted = counter_.attached();
    const uint64_t counter = counted ? counter_.Read() : 0;
    bool yes = false;
    DWORD error = ReadConnectedApi(key_->get(), &yes);
    // A missing value is an answer; anything else (the key deleted, the machine
    // gone) is asked again on a freshly opened key.
    if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND)
      return counted ? Keep(yes, counter) : yes;
  }
  counter_.Detach();
  key_ = std::make_unique<ServerKey>(server.c_str(), KEY_READ);
  server_ = server;
  if (key_->get() == nullptr) {
    key_.reset();  // a machine without the product: opened again next time
    return false;
  }
  const bool counted = counter_.Attach(key_->get()) == ERROR_SUCCESS;
  const uint64_t counter = counted ? counter_.Read() : 0;
  bool yes = false;
  DWORD error = ReadConnectedApi(key_->get(), &yes);
  if (counted && (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND)) return Keep(yes, counter);
  return yes;
}

bool ConnectedApiReader::Keep(bool answer, uint64_t counter) {
  answered_ = true;
  answer_ = answer;
  answer_counter_ = counter;
  return answer;
}

void ResetConnectedApi(const char* server) {
  ServerKey key(server, KEY_WRITE);
  if (key.get() == nullptr) return;
  const DWORD zero = 0;
  RegSetValueExA(key.get(), kConnectedApiValue, 0, REG_DWORD,
                 reinterpret_cast<const BYTE*>(&zero), sizeof(zero));
}

}  // namespace zarvel::api
