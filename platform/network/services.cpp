/*
 * Answers whether a service is installed on a machine by looking for its key in that machine's
 * registry. A manager handle and a service handle hold just the machine's name; no registry key
 * stays open behind them. Each open connects to the registry anew, so a machine that has become
 * unreachable since the manager was opened is noticed by OpenServiceA. The access arguments are
 * not used.
 */
#include "platform/network/services.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/kernel/handle.h"
#include "platform/store/machines.h"
#include "platform/registry/registry.h"

namespace zarvel::host {
namespace {

constexpr const char* kServicesKey = "SYSTEM\\ZarvelHost\\Services\\";
constexpr size_t kMaxServiceName = 256;

// The common base lets CloseServiceHandle take both kinds of handle, while the separate subclasses
// let OpenServiceA ask for a manager in particular.
class ServiceHandle : public KernelObject {
 public:
  explicit ServiceHandle(std::string machine) : machine_(std::move(machine)) {}
  const std::string& machine() const { return machine_; }

 private:
  std::string machine_;
};

class ServiceManager : public ServiceHandle {
 public:
  using ServiceHandle::ServiceHandle;
};

class Service : public ServiceHandle {
 public:
  using ServiceHandle::ServiceHandle;
};

// An unreachable machine answers as the platform does for a server that is down.
DWORD ConnectionError(DWORD error) {
  return error == ERROR_BAD_NETPATH ? ERROR_RPC_S_SERVER_UNAVAILABLE : error;
}

SC_HANDLE Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

SC_HANDLE ToScHandle(HANDLE handle) { return static_cast<SC_HANDLE>(handle); }
HANDLE FromScHandle(SC_HANDLE handle) { return static_cast<HANDLE>(handle); }

}  // namespace
}  // namespace zarvel::host

using namespace zarvel::host;

SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD) {
  if (database != nullptr && std::strcmp(database, SERVICES_ACTIVE_DATABASEA) != 0)
    return Fail(ERROR_DATABASE_DOES_NOT_EXIST);
  MachineInfo info;
  DWORD error = FindMachine(machine, &info);
  if (error != ERROR_SUCCESS) return Fail(ConnectionError(error));
  HKEY root = nullptr;
  // A trial connection, closed at once: it makes an unreachable or unreadable registry fail here
  // and not at the first service.
  error = RegConnectRegistryA(info.name.c_str(), HKEY_LOCAL_MACHINE, &root);
  if (error != ERROR_SUCCESS) return Fail(ConnectionError(error));
  RegCloseKey(root);
  return ToScHandle(RegisterHandle(std::make_unique<ServiceManager>(info.name)));
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD) {
  auto* scm = LookupHandleAs<ServiceManager>(FromScHandle(manager));
  if (scm == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // The name is appended to a key path, so a separator in it would reach a key other than a direct
  // subkey of Services.
  if (name == nullptr || *name == '\0' || std::strlen(name) > kMaxServiceName ||
      std::strpbrk(name, "\\/") != nullptr)
    return Fail(ERROR_INVALID_NAME);
  HKEY root = nullptr;
  DWORD error = RegConnectRegistryA(scm->machine().c_str(), HKEY_LOCAL_MACHINE, &root);
  if (error != ERROR_SUCCESS) return Fail(ConnectionError(error));
  HKEY key = nullptr;
  error = RegOpenKeyExA(root, (std::string(kServicesKey) + name).c_str(), 0, KEY_READ, &key);
  // ROOT is closed before the result is examined, so no return below has to release it.
  RegCloseKey(root);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
    return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
  if (error != ERROR_SUCCESS) return Fail(error);
  // That the key could be opened is the whole answer; nothing is read from it.
  RegCloseKey(key);
  return ToScHandle(RegisterHandle(std::make_unique<Service>(scm->machine())));
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  if (LookupHandleAs<ServiceHandle>(FromScHandle(handle)) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(FromScHandle(handle));
}
