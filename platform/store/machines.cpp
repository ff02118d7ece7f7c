#include "platform/store/machines.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/kernel/identity.h"
#include "platform/store/store.h"
#include "platform/store/store_failure.h"
#include "platform/text/text.h"

namespace zarvel::host {
namespace {

struct CurrentStoreState {
  std::mutex mutex;
  std::shared_ptr<Store> store;
  std::string local_ensured;  // the local computer name made sure of in STORE
  bool installed = false;     // STORE was installed by a test: keep it
};

CurrentStoreState& State() {
  static CurrentStoreState* state = new CurrentStoreState;  // outlives static destructors
  return *state;
}

DWORD CheckMachineName(const std::string& name) {
  if (name.empty() || name.size() > MAX_COMPUTERNAME_LENGTH) return ERROR_INVALID_NAME;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || c == '\\' || c == '/') return ERROR_INVALID_NAME;
  return ERROR_SUCCESS;
}

}  // namespace

std::string StorePath() {
  if (const char* path = std::getenv("ZARVEL_STORE"); path && *path) return path;
  if (geteuid() == 0) return "/var/lib/zarvel/store.db";
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    return std::string(data) + "/zarvel/store.db";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/zarvel/store.db";
}

void CloseCurrentStore() {
  CurrentStoreState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.store.reset();
  state.local_ensured.clear();
  state.installed = false;
}

void InstallStoreForTesting(std::shared_ptr<Store> store) {
  CurrentStoreState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.store = std::move(store);
  state.local_ensured.clear();
  state.installed = true;
}

std::shared_ptr<Store> CurrentStore(DWORD* error) {
  CurrentStoreState& state = State();
  std::string path = StorePath();
  std::string local = LocalComputerName();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.installed && (!state.store || state.store->path() != path)) {
    std::shared_ptr<Store> store;
    std::string refusal;
    if (DWORD e = OpenSqliteStore(path, &store, &refusal)) {
      NoteStoreOpenFailure(path, e, refusal);
      *error = e;
      return nullptr;
    }
    NoteStoreOpened();
    state.store = std::move(store);
    state.local_ensured.clear();
  }
  if (state.local_ensured != local) {
    // The local computer always exists; a store this process may only read keeps
    // what it has (a missing local computer then answers ERROR_BAD_NETPATH).
    if (state.store->FindMachine(local, nullptr) == ERROR_BAD_NETPATH &&
        !state.store->read_only() && CheckMachineName(local) == ERROR_SUCCESS)
      state.store->AddMachine(local, "");
    state.local_ensured = local;
  }
  *error = ERROR_SUCCESS;
  return state.store;
}

std::string NormalizeMachineName(const char* name) {
  if (name == nullptr) return LocalComputerName();
  std::string_view n(name);
  for (int i = 0; i < 2 && !n.empty() && n.front() == '\\'; ++i) n.remove_prefix(1);
  if (n.empty()) return LocalComputerName();
  return std::string(n);
}

DWORD FindMachine(const char* name, MachineInfo* info) {
  DWORD error;
  std::shared_ptr<Store> store = CurrentStore(&error);
  if (!store) return error;
  std::string normalized = NormalizeMachineName(name);
  MachineRoots roots;
  if (DWORD e = store->FindMachine(normalized, &roots)) return e;
  if (info) *info = roots.info;
  // The local computer is always reachable from itself.
  if (!roots.info.online && !EqualNoCase(normalized, LocalComputerName()))
    return ERROR_BAD_NETPATH;
  return ERROR_SUCCESS;
}

DWORD ListMachines(std::vector<MachineInfo>* machines) {
  DWORD error;
  std::shared_ptr<Store> store = CurrentStore(&error);
  if (!store) return error;
  return store->ListMachines(machines);
}

DWORD AddMachine(const std::string& name, const std::string& domain) {
  if (DWORD e = CheckMachineName(name)) return e;
  for (unsigned char c : domain)
    if (c < 0x20 || c == 0x7f || c == '\\' || c == '/') return ERROR_INVALID_NAME;
  DWORD error;
  std::shared_ptr<Store> store = CurrentStore(&error);
  if (!store) return error;
  return store->AddMachine(name, domain);
}

DWORD RemoveMachine(const std::string& name) {
  if (DWORD e = CheckMachineName(name)) return e;
  // The local computer always exists: removing it is refused.
  if (EqualNoCase(name, LocalComputerName())) return ERROR_ACCESS_DENIED;
  DWORD error;
  std::shared_ptr<Store> store = CurrentStore(&error);
  if (!store) return error;
  return store->RemoveMachine(name);
}

DWORD SetMachineOnline(const std::string& name, bool online) {
  if (DWORD e = CheckMachineName(name)) return e;
  DWORD error;
  std::shared_ptr<Store> store = CurrentStore(&error);
  if (!store) return error;
  return store->SetMachineOnline(name, online);
}

}  // namespace zarvel::host
