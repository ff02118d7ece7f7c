// For the layer's tests and benchmarks: machines of a temporary store (tests/support/test_store.h)
// with the product keys an installer makes, and raw access to their registry.
#pragma once

#include <string>

#include "zarvel_names.h"
#include "platform/store/machines.h"
#include "platform/registry/registry.h"

namespace zarvel::api::testing {

// Runs F with HKEY_LOCAL_MACHINE\PATH of MACHINE (created when missing).
template <class F>
LONG WithKey(const char* machine, const std::string& path, F f) {
  HKEY root = nullptr;
  LONG result = RegConnectRegistryA(machine, HKEY_LOCAL_MACHINE, &root);
  if (result != ERROR_SUCCESS) return result;
  HKEY key = nullptr;
  result = RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, &key, nullptr);
  if (result == ERROR_SUCCESS) {
    result = f(key);
    RegCloseKey(key);
  }
  RegCloseKey(root);
  return result;
}

// The product keys of a file server: Server\Quotas, Client\Templates and
// "ConnectedAPI" 0. MACHINE is added to the store first unless it exists.
// ERROR_SUCCESS or the first error.
inline LONG InstallProduct(const char* machine) {
  LONG result = ERROR_SUCCESS;
  if (machine != nullptr && host::FindMachine(machine, nullptr) != ERROR_SUCCESS) {
    result = static_cast<LONG>(host::AddMachine(machine, ""));
  }
  if (result == ERROR_SUCCESS) {
    result = WithKey(machine, kQuotasKey, [](HKEY) { return LONG{ERROR_SUCCESS}; });
  }
  if (result == ERROR_SUCCESS) {
    result = WithKey(machine, kTemplatesKey, [](HKEY) { return LONG{ERROR_SUCCESS}; });
  }
  if (result == ERROR_SUCCESS) {
    result = WithKey(machine, kServerKey, [](HKEY key) {
      DWORD zero = 0;
      return RegSetValueExA(key, kConnectedApiValue, 0, REG_DWORD,
                            reinterpret_cast<const BYTE*>(&zero), sizeof zero);
    });
  }
  return result;
}

// The type and bytes of value NAME of HKLM\PATH on MACHINE; type REG_NONE and
// no bytes when it is missing.
struct RawValue {
  DWORD type = REG_NONE;
  std::string bytes;
};
inline RawValue ReadRaw(const char* machine, const std::string& path, const char* name) {
  RawValue value;
  WithKey(machine, path, [&](HKEY key) {
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) {
      value.type = REG_NONE;
      return LONG{ERROR_SUCCESS};
    }
    value.bytes.resize(size);
    return RegQueryValueExA(key, name, nullptr, &value.type,
                            reinterpret_cast<BYTE*>(value.bytes.data()), &size);
  });
  return value;
}

inline LONG WriteRaw(const char* machine, const std::string& path, const char* name, DWORD type,
                     const std::string& bytes) {
  return WithKey(machine, path, [&](HKEY key) {
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
  });
}

// Whether HKLM\PATH exists on MACHINE (without creating it).
inline bool KeyExists(const char* machine, const std::string& path) {
  HKEY root = nullptr;
  if (RegConnectRegistryA(machine, HKEY_LOCAL_MACHINE, &root) != ERROR_SUCCESS) return false;
  HKEY key = nullptr;
  bool exists = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (exists) RegCloseKey(key);
  RegCloseKey(root);
  return exists;
}

// The "Data" value of the default record written as a quota through a session
// bound to STORE1: 32 entries and the closing NUL, 456 bytes.
inline std::string DefaultQuotaData(const std::string& server = "STORE1") {
  static const char* const kEntries[] = {
      "Quota:80000",      "IncludeSubs:1",     "L1-Enabled:0",      "L1-Threshold:75",
      "L1-Action:0",      "L1-UserNotify:0",   "L1-AdminNotify:0",  "L2-Enabled:0",
      "L2-Threshold:90",  "L2-Action:1",       "L2-UserNotify:0",   "L2-AdminNotify:0",
      "L3-Enabled:0",     "L3-Threshold:100",  "L3-Action:2",       "L3-UserNotify:0",
      "L3-AdminNotify:0", "UserMachine:",      "UserMailAddress:",  "AdminMachine:",
      "AdminMailAddress:", "Status:0",         "Editor:",           "AccessMode:1",
      "PollInterval:0",   "ObjectType:0",      "UserExecName:",     "UserExecParams:",
      "AdminExecName:",   "AdminExecParams:",  "Enabled:1"};
  std::string data = server.empty() ? std::string() : "Server:" + server + '\0';
  for (const char* entry : kEntries) data += std::string(entry) + '\0';
  return data + '\0';
}

}  // namespace zarvel::api::testing
