/*
 * Stores two REG_DWORD values in the registry of a named machine: one under the server key, one in
 * the service's own entry. Both setters go through one helper that connects to the machine,
 * creates the key when needed and returns the first error it meets.
 */
#include "service/service_entries.h"

#include "zarvel_names.h"
#include "platform/registry/registry.h"

namespace zarvel::service {
namespace {

constexpr char kServicesKey[] = "SYSTEM\\ZarvelHost\\Services\\";
constexpr char kStateValue[] = "State";

// Writes the REG_DWORD NAME = VALUE into HKLM\PATH of MACHINE (created when missing).
DWORD WriteDword(const std::string& machine, const std::string& path, const char* name,
                 DWORD value) {
  HKEY root = nullptr;
  LONG error = RegConnectRegistryA(machine.c_str(), HKEY_LOCAL_MACHINE, &root);
  if (error != ERROR_SUCCESS) return static_cast<DWORD>(error);
  HKEY key = nullptr;
  error = RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                          nullptr, &key, nullptr);
  // The key is closed whether or not the value was stored, and the root below is closed even when
  // the key could not be opened.
  if (error == ERROR_SUCCESS) {
    error = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof(value));
    RegCloseKey(key);
  }
  RegCloseKey(root);
  return static_cast<DWORD>(error);
}

}  // namespace

DWORD SetConnectedApi(const std::string& machine, DWORD value) {
  return WriteDword(machine, kServerKey, kConnectedApiValue, value);
}

DWORD SetServiceState(const std::string& machine, DWORD state) {
  return WriteDword(machine, std::string(kServicesKey) + kServiceName, kStateValue, state);
}

}  // namespace zarvel::service
