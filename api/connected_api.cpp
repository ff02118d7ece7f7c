#include "api/connected_api.h"

#include <cstdint>

#include "api/product_names.h"
#include "platform/registry.h"

namespace zarvel::api {
namespace {

// The Server key of SERVER opened with ACCESS, both keys closed at the end.
class ServerKey {
 public:
  ServerKey(const char* server, REGSAM access) {
    if (RegConnectRegistryA(server, HKEY_LOCAL_MACHINE, &root_) != ERROR_SUCCESS) {
      root_ = nullptr;
      return;
    }
    // Opened, not created: asking a machine without the product whether its
    // service runs must not make the product's keys appear there.
    if (RegOpenKeyExA(root_, kServerKey, 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~ServerKey() {
    if (key_ != nullptr) RegCloseKey(key_);
    if (root_ != nullptr) RegCloseKey(root_);
  }
  ServerKey(const ServerKey&) = delete;
  ServerKey& operator=(const ServerKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY root_ = nullptr;
  HKEY key_ = nullptr;
};

}  // namespace

bool ServiceTakesRequests(const char* server) {
  ServerKey key(server, KEY_READ);
  if (key.get() == nullptr) return false;
  uint8_t bytes[4] = {0, 0, 0, 0};
  DWORD size = sizeof(bytes);
  if (RegQueryValueExA(key.get(), kConnectedApiValue, nullptr, nullptr, bytes, &size) !=
      ERROR_SUCCESS)
    return false;
  return (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0;
}

void ResetConnectedApi(const char* server) {
  ServerKey key(server, KEY_WRITE);
  if (key.get() == nullptr) return;
  const DWORD zero = 0;
  RegSetValueExA(key.get(), kConnectedApiValue, 0, REG_DWORD,
                 reinterpret_cast<const BYTE*>(&zero), sizeof(zero));
}

}  // namespace zarvel::api
