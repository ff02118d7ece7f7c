/*
 * Keeps one store connection for the process and answers the machine functions through it.
 * Functions that need the store take it from CurrentStore, which opens it on first use or when the
 * path has changed and sees that the local computer exists; they then work on their own shared
 * pointer, outside the mutex. Names and hosts given for administration are checked before the
 * store is touched. A machine's host is a registry value under its HKLM root, so reading or
 * writing it first finds the machine and then opens its host key.
 */
#include "platform/store/machines.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/kernel/identity.h"
#include "platform/registry/registry.h"
#include "platform/store/machine_roots.h"
#include "platform/store/store.h"
#include "platform/store/store_failure.h"
#include "platform/text/text.h"

namespace zarvel::host {
namespace {

// The mutex guards every other field. Callers leave with a copy of the shared pointer, so
// replacing or closing the store here does not destroy one still in use.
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

constexpr size_t kMaxHostName = 255;
constexpr const char* kHostKey[] = {"SYSTEM", "ZarvelHost"};
constexpr const char* kHostValue = "Host";

// Bytes are compared as unsigned, so those from 0x80 up pass; as negative signed values they would
// fall below 0x20. Empty text passes, which a domain needs; names and hosts are tested for it by
// their own checks.
bool PlainText(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f || c == '\\' || c == '/') return false;
  return true;
}

DWORD CheckMachineName(const std::string& name) {
  if (name.empty() || name.size() > MAX_COMPUTERNAME_LENGTH || !PlainText(name))
    return ERROR_INVALID_NAME;
  return ERROR_SUCCESS;
}

DWORD CheckHostName(const std::string& host) {
  return ValidHostName(host) ? ERROR_SUCCESS : ERROR_INVALID_NAME;
}

// The machine's host key (HKLM\SYSTEM\ZarvelHost), made when CREATE.
DWORD HostKey(Store& store, std::string_view machine, bool create, KeyId* key) {
  MachineRoots roots;
  // An unknown machine ends here with FindMachine's error, which ReadHost thus tells apart from a
  // known machine that has no host key.
  if (DWORD e = store.FindMachine(machine, &roots)) return e;
  std::vector<std::string_view> path(std::begin(kHostKey), std::end(kHostKey));
  return store.OpenPath(roots.hklm, path, create, key, nullptr);
}

DWORD WriteHost(Store& store, std::string_view machine, const std::string& host) {
  KeyId key = 0;
  if (DWORD e = HostKey(store, machine, true, &key)) return e;
  // The terminating null is part of the stored data, so "web1" is written as 5 bytes; ReadHost
  // cuts it off again.
  return store.SetValue(key, kHostValue, REG_SZ, std::string_view(host.c_str(), host.size() + 1));
}

DWORD ReadHost(Store& store, std::string_view machine, std::string* host) {
  host->clear();
  KeyId key = 0;
  DWORD e = HostKey(store, machine, false, &key);
  // No key, or below no value, means no host was recorded: success with an empty host, not an
  // error.
  if (e == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (e) return e;
  DWORD type = 0;
  std::string data;
  e = store.GetValue(key, kHostValue, &type, &data);
  if (e == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (e) return e;
  // The length is bounded by the data, so a value stored without a terminating null is taken
  // whole. A value of another type leaves the host empty.
  if (type == REG_SZ) host->assign(data.c_str(), strnlen(data.data(), data.size()));
  return ERROR_SUCCESS;
}

// Adds NAME served by HOST. Until the store has one transaction for both, a
// host that cannot be written takes the machine away again.
DWORD AddServedMachine(Store& store, const std::string& name, const std::string& domain,
                       const std::string& host) {
  if (DWORD e = store.AddMachine(name, domain)) return e;
  DWORD e = WriteHost(store, name, host);
  // A failed AddMachine has returned above, so a machine that was there before is not removed
  // here. The removal's own result is dropped: the caller gets the reason the host could not be
  // written.
  if (e != ERROR_SUCCESS) store.RemoveMachine(name);
  return e;
}

// ZARVEL_STORE_STATISTICS: at exit, this process's store counters are appended
// to the file it names (see machines.h).
void AppendStatisticsAtExit() {
  // Read again at exit, so the file named at that moment is the one appended to.
  const char* file = std::getenv("ZARVEL_STORE_STATISTICS");
  if (file == nullptr || *file == '\0') return;
  std::shared_ptr<Store> store;
  {
    // Another thread may hold it still: its counters are then not written.
    std::unique_lock<std::mutex> lock(State().mutex, std::try_to_lock);
    if (lock.owns_lock()) store = State().store;
  }
  if (!store) return;
  StoreStatistics statistics = store->Statistics(false);
  if (FILE* out = std::fopen(file, "a")) {
    std::fprintf(out, "statements %llu commits %llu\n",
                 static_cast<unsigned long long>(statistics.statements),
                 static_cast<unsigned long long>(statistics.commits));
    std::fclose(out);
  }
}

}  // namespace

// A variable that is set but empty counts as unset. For a user other than root with no
// XDG_DATA_HOME and an empty HOME, the path is /tmp/.local/share/zarvel/store.db.
std::string StorePath() {
  if (const char* path = std::getenv("ZARVEL_STORE"); path && *path) return path;
  if (geteuid() == 0) return "/var/lib/zarvel/store.db";
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    return std::string(data) + "/zarvel/store.db";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/zarvel/store.db";
}

// Clearing the installed flag lets StorePath decide again, and clearing local_ensured makes the
// next CurrentStore look for the local computer anew.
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
  // Worked out on every call, so a changed ZARVEL_STORE or computer name takes effect at the next
  // one.
  std::string path = StorePath();
  std::string local = LocalComputerName();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Opening happens under the mutex, so two threads cannot both open the store. A failed open
  // leaves the state as it was, and the next call tries again.
  if (!state.installed && (!state.store || state.store->path() != path)) {
    std::shared_ptr<Store> store;
    std::string refusal;
    if (DWORD e = OpenStore(path, &store, &refusal)) {
      NoteStoreOpenFailure(path, e, refusal);
      *error = e;
      return nullptr;
    }
    NoteStoreOpened();
    // A static initializer runs once, so reopening the store does not register the exit handler a
    // second time and append a second line.
    static const bool counted = [] {
      if (const char* file = std::getenv("ZARVEL_STORE_STATISTICS"); file && *file)
        std::atexit(AppendStatisticsAtExit);
      return true;
    }();
    (void)counted;
    state.store = std::move(store);
    state.local_ensured.clear();
  }
  if (state.local_ensured != local) {
    // The local computer always exists; a store this process may only read keeps
    // what it has (a missing local computer then answers ERROR_BAD_NETPATH). It
    // is made without a host: served wherever it is reached, until an
    // administrator records one.
    if (state.store->FindMachine(local, nullptr) == ERROR_BAD_NETPATH &&
        !state.store->read_only() && CheckMachineName(local) == ERROR_SUCCESS)
      state.store->AddMachine(local, "");
    // Noted whatever the outcome, so a read-only store that lacks the local computer is not
    // searched for it on every call.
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
  if (DWORD e = CachedMachineRoots(*store, normalized, &roots)) return e;
  // Filled before the online test, so the caller gets an offline machine's details along with the
  // error.
  if (info) *info = roots.info;
  // The local computer is always reachable from itself.
  if (!roots.info.online && !EqualNoCase(normalized, LocalComputerName()))
    return ERROR_BAD_NETPATH;
  return ERROR_SUCCESS;
}

DWORD ListMachines(std::vector<MachineInfo>* machines, bool hosts) {
  DWORD error;
  std::shared_ptr<Store> store = CurrentStore(&error);
  if (!store) return error;
  if (DWORD e = store->ListMachines(machines)) return e;
  // The first host that cannot be read ends the call with its error; an unrecorded one does not.
  if (hosts)
    for (MachineInfo& m : *machines)
      if (DWORD e = ReadHost(*store, m.name, &m.host)) return e;
  return ERROR_SUCCESS;
}

DWORD AddMachine(const std::string& name, const std::string& domain, const std::string& host) {
  if (DWORD e = CheckMachineName(name)) return e;
  if (!PlainText(domain)) return ERROR_INVALID_NAME;
  // The local host's name goes through the same check as one given by the caller.
  std::string served_by = host.empty() ? LocalHostName() : host;
  if (DWORD e = CheckHostName(served_by)) return e;
  DWORD error;
  std::shared_ptr<Store> store = CurrentStore(&error);
  if (!store) return error;
  return AddServedMachine(*store, name, domain, served_by);
}

DWORD SetMachineHost(const std::string& name, const std::string& host) {
  // The name is taken as it stands, so \\STORE3 is refused here although MachineHost accepts it.
  // An empty host is refused too, so a recorded host cannot be cleared this way.
  if (DWORD e = CheckMachineName(name)) return e;
  if (DWORD e = CheckHostName(host)) return e;
  DWORD error;
  std::shared_ptr<Store> store = CurrentStore(&error);
  if (!store) return error;
  return WriteHost(*store, name, host);
}

DWORD MachineHost(const char* name, std::string* host) {
  DWORD error;
  std::shared_ptr<Store> store = CurrentStore(&error);
  if (!store) return error;
  return ReadHost(*store, NormalizeMachineName(name), host);
}

bool ValidHostName(const std::string& host) {
  return !host.empty() && host.size() <= kMaxHostName && PlainText(host);
}

bool IsLocalHost(const std::string& host) {
  return host.empty() || EqualNoCase(host, LocalHostName());
}

// CurrentStore adds the local computer only once for each opened store and name; after a removal
// it would stay missing until the store is opened again.
DWORD RemoveMachine(const std::string& name) {
  if (DWORD e = CheckMachineName(name)) return e;
  // The local computer always exists: removing it is refused.
  if (EqualNoCase(name, LocalComputerName())) return ERROR_ACCESS_DENIED;
  DWORD error;
  std::shared_ptr<Store> store = CurrentStore(&error);
  if (!store) return error;
  return store->RemoveMachine(name);
}

// The local computer may be marked offline as well; FindMachine still finds it from itself.
DWORD SetMachineOnline(const std::string& name, bool online) {
  if (DWORD e = CheckMachineName(name)) return e;
  DWORD error;
  std::shared_ptr<Store> store = CurrentStore(&error);
  if (!store) return error;
  return store->SetMachineOnline(name, online);
}

}  // namespace zarvel::host
