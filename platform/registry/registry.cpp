#include "platform/registry/registry.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <iterator>
#include <vector>

#include "platform/text/text.h"
#include "platform/kernel/events.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/identity.h"
#include "platform/store/machines.h"
#include "platform/perf/perf_data.h"
#include "platform/registry/registry_path.h"
#include "platform/registry/registry_prefetch.h"
#include "platform/registry/registry_watch.h"
#include "platform/store/counter_cache.h"
#include "platform/store/machine_roots.h"
#include "platform/store/store.h"

namespace zarvel::host {
namespace {

// Rights that allow changing something below a key.
constexpr REGSAM kAnyWriteRight = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE_ACCESS;

// The result of one enumeration scan, kept per handle so that a walk by index
// costs one ordered scan plus O(1) a step. Every step checks it against the
// store's change counter (which costs no round trip), so a change by any
// process is seen by the next step.
template <class Item>
struct EnumCache {
  bool valid = false;
  uint64_t counter = 0;  // the store's ChangeCounter when the items were read
  std::vector<Item> items;
};

// Subkey names are read in pages, one statement each (Store::ListSubkeysPage),
// and kept per handle as one window: the run of pages a walk read while the
// store's change counter stood. A walk by index reads on from the window's
// last name (O(page) a page, O(1) a step), and a walk repeated while nothing
// changed reads nothing again. After a change the key's names signature (its
// change stamps, one O(1) read) tells whether its names changed: when not,
// the window holds still; when they did, the window is one page again, the
// page that holds the step, read by its position (O(index) index entries, no
// names, plus a page), as is a jump away from the window.
constexpr size_t kSubkeyPage = kSubkeyPageSize;

struct SubkeyWindow {
  bool valid = false;
  uint64_t counter = 0;   // the store's ChangeCounter when the names last held
  DWORD first = 0;        // the index of names[0]
  std::vector<std::string> names;
  bool complete = false;  // no subkey follows the last of names (or index FIRST, when empty)
  bool signed_names = false;    // names_signature is the state the names were read from
  uint64_t names_signature = 0;  // Store::Signature(key, false, kSignatureNames)

  size_t end() const { return first + names.size(); }
};

// While this thread holds a transaction scope (OpenTransactionScopes), the
// caches below are not used: writes inside a scope move the store's change
// counter only at the commit, and the thread must see its own writes.

// What one HKEY stands for: a key of a store, or the performance data of a machine.
struct KeyObject {
  std::shared_ptr<Store> store;
  KeyId key = 0;
  REGSAM access = 0;
  bool performance = false;
  std::string machine;  // the machine, for performance data

  std::mutex cache_mutex;
  SubkeyWindow subkeys;
  EnumCache<StoredValue> values;
  // RegQueryInfoKeyA's answer, kept as the enumerations are.
  bool info_valid = false;
  uint64_t info_counter = 0;
  KeyInfo info;
};

using KeyPtr = std::shared_ptr<KeyObject>;

// The object behind an HKEY for the length of one call: borrowed from the handle
// table (a handle must not be closed while another thread uses it), or owned
// when it was made for a predefined key.
class KeyRef {
 public:
  KeyObject* operator->() const { return object_; }
  KeyObject& operator*() const { return *object_; }
  void Borrow(KeyObject* object) { object_ = object; }
  void Own(KeyPtr object) {
    owned_ = std::move(object);
    object_ = owned_.get();
  }

 private:
  KeyObject* object_ = nullptr;
  KeyPtr owned_;
};

using KeyTable = HandleTable<KeyPtr>;

KeyTable& Handles() {
  static KeyTable* table = new KeyTable(HandleKind::kRegistryKey);  // outlives static destructors
  return *table;
}

bool IsPredefined(HKEY key) {
  uintptr_t v = reinterpret_cast<uintptr_t>(key);
  return v >= 0x80000000u && v <= 0x80000006u;
}

HKEY AddHandle(KeyPtr object) {
  return reinterpret_cast<HKEY>(Handles().Add(std::move(object)));
}

// The machine's roots in STORE; CHECK_ONLINE refuses an offline machine other
// than the local computer.
DWORD MachineRootsOf(const std::shared_ptr<Store>& store, const std::string& machine,
                     bool check_online, MachineRoots* roots) {
  if (DWORD e = CachedMachineRoots(*store, machine, roots)) return e;
  if (check_online && !roots->info.online && !EqualNoCase(machine, LocalComputerName()))
    return ERROR_BAD_NETPATH;
  return ERROR_SUCCESS;
}

// A root key object of MACHINE: HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_USER
// (the current user's hive, made when missing) or HKEY_PERFORMANCE_DATA.
DWORD RootObject(const std::string& machine, HKEY root, bool check_online, KeyPtr* out) {
  DWORD error;
  std::shared_ptr<Store> store = CurrentStore(&error);
  if (!store) return error;
  MachineRoots roots;
  if (DWORD e = MachineRootsOf(store, machine, check_online, &roots)) return e;
  auto object = std::make_shared<KeyObject>();
  object->store = store;
  object->access = KEY_ALL_ACCESS;
  object->machine = roots.info.name;
  if (root == HKEY_LOCAL_MACHINE) {
    object->key = roots.hklm;
  } else if (root == HKEY_USERS) {
    object->key = roots.users;
  } else if (root == HKEY_CURRENT_USER) {
    std::string user = CurrentUserName();
    // The hive is one key named by the user: a name that cannot be one key has none.
    if (user.size() > kMaxKeyNameLength || user.find('\\') != std::string::npos)
      return ERROR_INVALID_NAME;
    std::vector<std::string_view> path{user};
    if (DWORD e = store->OpenPath(roots.users, path, !store->read_only(), &object->key, nullptr))
      return e;
  } else if (root == HKEY_PERFORMANCE_DATA) {
    object->performance = true;
  } else {
    return ERROR_INVALID_HANDLE;
  }
  *out = std::move(object);
  return ERROR_SUCCESS;
}

// The object behind KEY: an open handle, or a predefined key of the local computer.
DWORD Resolve(HKEY key, KeyRef* out) {
  if (IsPredefined(key)) {
    KeyPtr root;
    if (DWORD e = RootObject(LocalComputerName(), key, false, &root)) return e;
    out->Own(std::move(root));
    return ERROR_SUCCESS;
  }
  KeyObject* object = Handles().Find(reinterpret_cast<uintptr_t>(key));
  if (object == nullptr) return ERROR_INVALID_HANDLE;
  out->Borrow(object);
  return ERROR_SUCCESS;
}

// Resolves KEY as a registry key (not performance data) that grants one of
// RIGHTS (0: none is needed).
DWORD ResolveKey(HKEY key, REGSAM rights, KeyRef* out) {
  if (DWORD e = Resolve(key, out)) return e;
  if ((*out)->performance) return ERROR_INVALID_HANDLE;
  if (rights != 0 && ((*out)->access & rights) == 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

DWORD CheckValueName(LPCSTR name, std::string_view* out) {
  *out = name ? std::string_view(name) : std::string_view();
  return out->size() > kMaxValueNameLength ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// A handle of KEY, below BASE. With SUBKEYS (all its subkey names as read when
// the store's change counter was COUNTER), its enumeration starts from them.
HKEY NewHandle(const KeyObject& base, KeyId key, REGSAM access,
               std::vector<std::string>* subkeys = nullptr, uint64_t counter = 0) {
  auto object = std::make_shared<KeyObject>();
  object->store = base.store;
  object->key = key;
  object->access = access;
  object->machine = base.machine;
  if (subkeys != nullptr) {
    object->subkeys.valid = true;
    object->subkeys.counter = counter;
    object->subkeys.names = std::move(*subkeys);
    object->subkeys.complete = true;  // not signed: after a change, read again
  }
  return AddHandle(std::move(object));
}

// Copies NAME into BUFFER of *SIZE bytes with its NUL; ERROR_MORE_DATA and the
// size needed (with the NUL) in *SIZE when it does not fit.
DWORD CopyName(const std::string& name, LPSTR buffer, LPDWORD size) {
  if (*size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// RegQueryValueExA's contract for DATA of TYPE.
DWORD CopyData(DWORD type, const std::string& data, LPDWORD type_out, LPBYTE buffer,
               LPDWORD size) {
  if (type_out) *type_out = type;
  if (size == nullptr) return ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(data.size());
  if (buffer != nullptr && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (buffer != nullptr && needed > 0) std::memcpy(buffer, data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// Makes CACHE fit for reading entry INDEX, reading it again with LOAD when
// stale; outside a transaction scope only.
template <class Item, class Load>
DWORD Refresh(Store& store, EnumCache<Item>& cache, DWORD index, Load load) {
  // The counter is read before the scan: a change during the scan moves it
  // past the value kept, so the next step reads again.
  uint64_t counter = store.ChangeCounter();
  if (!cache.valid || counter != cache.counter) {
    cache.valid = false;
    if (DWORD e = load(&cache.items)) return e;
    cache.valid = true;
    cache.counter = counter;
  }
  return index < cache.items.size() ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
}

// Reads the page that holds subkey INDEX into K's window, COUNTER being the
// store's change counter taken before; outside a transaction scope only.
// STANDING: the window still holds for COUNTER, so a page after it may be read
// on from its last name (and the page that follows it directly joins it); any
// other page is read by its position, which is one state of the store whatever
// is written meanwhile.
DWORD ReadSubkeyWindow(KeyObject& k, DWORD index, bool standing, uint64_t counter) {
  SubkeyWindow& w = k.subkeys;
  std::vector<std::string> names;
  if (standing && !w.names.empty() && index >= w.end()) {
    if (DWORD e = k.store->ListSubkeysPage(k.key, w.names.back(), index - w.end(), kSubkeyPage,
                                           &names)) {
      w.valid = false;
      return e;
    }
    // Counted on from the window's end only when nothing was written meanwhile.
    if (k.store->ChangeCounter() == counter) {
      const bool joins = index == w.end();
      if (!joins) w.names.clear();
      w.names.insert(w.names.end(), std::make_move_iterator(names.begin()),
                     std::make_move_iterator(names.end()));
      if (!joins) w.first = index;
      w.complete = names.size() < kSubkeyPage;
      return ERROR_SUCCESS;
    }
  }
  // Walking backwards: the page ends at INDEX.
  DWORD first = index;
  if (standing && index < w.first) first = index + 1 > kSubkeyPage ? index + 1 - kSubkeyPage : 0;
  uint64_t signature = 0;
  if (DWORD e = k.store->ListSubkeysPage(k.key, "", first, kSubkeyPage, &names, &signature)) {
    w.valid = false;
    return e;
  }
  w.signed_names = true;
  w.names_signature = signature;
  w.names = std::move(names);
  w.first = first;
  w.complete = w.names.size() < kSubkeyPage;
  w.counter = counter;
  w.valid = true;
  return ERROR_SUCCESS;
}

// Inside a transaction scope nothing is kept, and the handle's cache is not
// touched: the scope holds the store's mutex, which another thread may be
// waiting for while it holds the cache's mutex. A scope reads each entry itself.
DWORD SubkeyInScope(KeyObject& k, DWORD index, LPSTR name, LPDWORD size) {
  std::vector<std::string> names;
  if (DWORD e = k.store->ListSubkeysPage(k.key, "", index, 1, &names)) return e;
  if (names.empty()) return ERROR_NO_MORE_ITEMS;
  return CopyName(names.front(), name, size);
}

// Copies subkey INDEX into NAME as CopyName does.
DWORD CachedSubkey(KeyObject& k, DWORD index, LPSTR name, LPDWORD size) {
  if (OpenTransactionScopes() > 0) return SubkeyInScope(k, index, name, size);
  std::lock_guard<std::mutex> lock(k.cache_mutex);
  SubkeyWindow& w = k.subkeys;
  // The counter is read before any read: a change during one moves it past
  // the value kept, so the next step reads again.
  const uint64_t counter = k.store->ChangeCounter();
  bool standing = w.valid && w.counter == counter;
  if (!standing && w.valid && w.signed_names) {
    // Something was written: the names hold still when the key's names
    // signature, read after the counter, is the one they were read with.
    uint64_t now = 0;
    if (k.store->Signature(k.key, false, kSignatureNames, &now) == ERROR_SUCCESS &&
        now == w.names_signature) {
      w.counter = counter;
      standing = true;
    }
  }
  if (!standing || index < w.first || index >= w.end()) {
    if (standing && w.complete && index >= w.end()) return ERROR_NO_MORE_ITEMS;
    if (DWORD e = ReadSubkeyWindow(k, index, standing, counter)) return e;
  }
  if (index < w.first || index >= w.end()) return ERROR_NO_MORE_ITEMS;
  return CopyName(w.names[index - w.first], name, size);
}

DWORD CachedValue(KeyObject& k, DWORD index, StoredValue* value) {
  if (OpenTransactionScopes() > 0) {  // as SubkeyInScope
    std::vector<StoredValue> values;
    if (DWORD e = k.store->ListValues(k.key, &values)) return e;
    if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
    *value = std::move(values[index]);
    return ERROR_SUCCESS;
  }
  std::lock_guard<std::mutex> lock(k.cache_mutex);
  DWORD e = Refresh(*k.store, k.values, index,
                    [&](std::vector<StoredValue>* items) { return k.store->ListValues(k.key, items); });
  if (e == ERROR_SUCCESS) *value = k.values.items[index];
  return e;
}

DWORD ConnectRegistry(LPCSTR machine, HKEY root, PHKEY result, bool check_online) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (root != HKEY_LOCAL_MACHINE && root != HKEY_USERS && root != HKEY_PERFORMANCE_DATA)
    return ERROR_INVALID_HANDLE;
  KeyPtr object;
  if (DWORD e = RootObject(NormalizeMachineName(machine), root, check_online, &object)) return e;
  *result = AddHandle(std::move(object));
  return ERROR_SUCCESS;
}

}  // namespace

LONG ConnectRegistryForAdministration(LPCSTR machine, HKEY root, PHKEY result) {
  return static_cast<LONG>(ConnectRegistry(machine, root, result, false));
}

LONG DeleteKeyTree(HKEY key, LPCSTR subKey) {
  if (subKey == nullptr || *subKey == '\0') return ERROR_INVALID_PARAMETER;
  std::vector<std::string_view> levels;
  if (DWORD e = SplitKeyPath(subKey, &levels)) return static_cast<LONG>(e);
  KeyRef k;
  if (DWORD e = ResolveKey(key, kAnyWriteRight, &k)) return static_cast<LONG>(e);
  KeyId target;
  if (DWORD e = k->store->OpenPath(k->key, levels, false, &target, nullptr))
    return static_cast<LONG>(e);
  return static_cast<LONG>(k->store->DeleteTree(target));
}

LONG QuerySubkeyValue(HKEY key, LPCSTR subKey, LPCSTR valueName, LPDWORD type, LPBYTE data,
                      LPDWORD dataLength, bool* keyFound) {
  if (keyFound) *keyFound = false;
  if (data != nullptr && dataLength == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::string_view> levels;
  if (DWORD e = SplitKeyPath(subKey, &levels)) return static_cast<LONG>(e);
  std::string_view name;
  if (DWORD e = CheckValueName(valueName, &name)) return static_cast<LONG>(e);
  KeyRef k;
  if (DWORD e = ResolveKey(key, levels.empty() ? REGSAM{KEY_QUERY_VALUE} : REGSAM{0}, &k))
    return static_cast<LONG>(e);
  KeyId found = 0;
  DWORD stored_type = 0;
  std::string stored;
  DWORD e = k->store->ReadPathValue(k->key, levels, name, &found, &stored_type, &stored);
  if (keyFound) *keyFound = found != 0;
  if (e != ERROR_SUCCESS) return static_cast<LONG>(e);
  return static_cast<LONG>(CopyData(stored_type, stored, type, data, dataLength));
}

LONG SetSubkeyValue(HKEY key, LPCSTR subKey, LPCSTR valueName, DWORD type, const BYTE* data,
                    DWORD dataLength, LPDWORD disposition) {
  if ((data == nullptr && dataLength != 0) || dataLength > kMaxValueSize)
    return ERROR_INVALID_PARAMETER;
  std::vector<std::string_view> levels;
  if (DWORD e = SplitKeyPath(subKey, &levels)) return static_cast<LONG>(e);
  std::string_view name;
  if (DWORD e = CheckValueName(valueName, &name)) return static_cast<LONG>(e);
  KeyRef k;
  if (DWORD e = ResolveKey(key, levels.empty() ? REGSAM{KEY_SET_VALUE} : REGSAM{0}, &k))
    return static_cast<LONG>(e);
  std::string_view bytes(reinterpret_cast<const char*>(data), data ? dataLength : 0);
  const bool may_create = (k->access & KEY_CREATE_SUB_KEY) != 0;
  KeyId written = 0;
  bool created = false;
  DWORD e = k->store->WritePathValue(k->key, levels, may_create, name, type, bytes, &written,
                                     &created);
  if (e == ERROR_FILE_NOT_FOUND && !may_create) return ERROR_ACCESS_DENIED;
  if (e != ERROR_SUCCESS) return static_cast<LONG>(e);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG QuerySubkeyValues(HKEY key, std::vector<SubkeyValueRead>* reads) {
  std::vector<ValueRequest> requests(reads->size());
  for (size_t i = 0; i < reads->size(); ++i) {
    SubkeyValueRead& read = (*reads)[i];
    std::vector<std::string_view> levels;
    read.error = static_cast<LONG>(SplitKeyPath(read.subkey.c_str(), &levels));
    std::string_view ignored;
    if (read.error == ERROR_SUCCESS)
      read.error = static_cast<LONG>(CheckValueName(read.value.c_str(), &ignored));
    requests[i].components.assign(levels.begin(), levels.end());
    requests[i].name = read.value;
  }
  KeyRef k;
  if (DWORD e = ResolveKey(key, KEY_QUERY_VALUE, &k)) return static_cast<LONG>(e);
  for (ValueRequest& request : requests) request.base = k->key;
  std::vector<ValueResult> results;
  if (DWORD e = k->store->ReadValues(requests, &results)) return static_cast<LONG>(e);
  for (size_t i = 0; i < reads->size(); ++i) {
    SubkeyValueRead& read = (*reads)[i];
    if (read.error != ERROR_SUCCESS) continue;  // a bad path or name is its own answer
    read.error = static_cast<LONG>(results[i].error);
    read.type = results[i].type;
    read.data = std::move(results[i].data);
  }
  return ERROR_SUCCESS;
}

LONG QuerySubkeyStamps(HKEY key, std::vector<SubkeyStamp>* stamps) {
  stamps->clear();
  KeyRef k;
  if (DWORD e = ResolveKey(key, KEY_ENUMERATE_SUB_KEYS, &k)) return static_cast<LONG>(e);
  return static_cast<LONG>(k->store->SubkeyStamps(k->key, stamps));
}

LONG StoreKeyOf(HKEY key, REGSAM rights, std::shared_ptr<Store>* store, int64_t* id) {
  KeyRef k;
  if (DWORD e = ResolveKey(key, rights, &k)) return static_cast<LONG>(e);
  *store = k->store;
  *id = k->key;
  return ERROR_SUCCESS;
}

LONG RegistryChangeCounter(HKEY key, uint64_t* counter) {
  KeyRef k;
  if (DWORD e = Resolve(key, &k)) return static_cast<LONG>(e);
  if (!k->store) return ERROR_INVALID_HANDLE;
  *counter = k->store->ChangeCounter();
  return ERROR_SUCCESS;
}

LONG RegistryCounterSource::Attach(HKEY key) {
  Detach();
  KeyRef k;
  if (DWORD e = Resolve(key, &k)) return static_cast<LONG>(e);
  if (!k->store) return ERROR_INVALID_HANDLE;
  store_ = k->store;
  word_ = store_->ChangeCounterWord();
  return ERROR_SUCCESS;
}

uint64_t RegistryCounterSource::ReadStore() const { return store_->ChangeCounter(); }

RegistryTransaction::RegistryTransaction(HKEY key) : error_(ERROR_SUCCESS) {
  KeyRef k;
  error_ = static_cast<LONG>(Resolve(key, &k));
  if (error_ == ERROR_SUCCESS && !k->store) error_ = ERROR_INVALID_HANDLE;
  if (error_ == ERROR_SUCCESS) error_ = static_cast<LONG>(k->store->BeginTransaction());
  if (error_ == ERROR_SUCCESS) {
    store_ = k->store;
    ++OpenTransactionScopes();
  }
}

RegistryTransaction::~RegistryTransaction() {
  if (!store_) return;
  store_->EndTransaction(false);
  --OpenTransactionScopes();
}

LONG RegistryTransaction::Commit() {
  if (!store_) return error_;
  LONG e = static_cast<LONG>(store_->EndTransaction(true));
  store_.reset();
  --OpenTransactionScopes();
  return e;
}

LONG CreateSubkeys(HKEY key, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (name.empty() || name.size() > kMaxKeyNameLength || name.find('\\') != std::string::npos)
      return ERROR_INVALID_PARAMETER;
  KeyRef k;
  if (DWORD e = ResolveKey(key, KEY_CREATE_SUB_KEY, &k)) return static_cast<LONG>(e);
  return static_cast<LONG>(k->store->CreateSubkeys(k->key, names));
}

}  // namespace zarvel::host

using namespace zarvel::host;

LONG RegConnectRegistryA(LPCSTR machine, HKEY root, PHKEY result) {
  return static_cast<LONG>(ConnectRegistry(machine, root, result, true));
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::string_view> levels;
  if (DWORD e = SplitKeyPath(subKey, &levels)) return static_cast<LONG>(e);
  KeyRef base;
  if (DWORD e = Resolve(key, &base)) return static_cast<LONG>(e);
  if (base->performance) {
    if (!levels.empty()) return ERROR_INVALID_HANDLE;
    auto object = std::make_shared<KeyObject>();
    object->store = base->store;
    object->performance = true;
    object->machine = base->machine;
    object->access = access;
    *result = AddHandle(std::move(object));
    return ERROR_SUCCESS;
  }
  DWORD kept_error = ERROR_SUCCESS;
  PrefetchedKey kept;
  uint64_t counter = 0;
  if (FindPrefetchedKey(base->key, levels, &kept_error, &kept, &counter)) {
    if (kept_error != ERROR_SUCCESS) return static_cast<LONG>(kept_error);
    *result = NewHandle(*base, kept.key, access, &kept.names, counter);
    return ERROR_SUCCESS;
  }
  KeyId found;
  if (DWORD e = base->store->OpenPath(base->key, levels, false, &found, nullptr))
    return static_cast<LONG>(e);
  *result = NewHandle(*base, found, access);
  return ERROR_SUCCESS;
}

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  return RegOpenKeyExA(key, subKey, 0, KEY_ALL_ACCESS, result);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD, REGSAM access,
                     LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  if (result == nullptr || subKey == nullptr || reserved != 0) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::string_view> levels;
  if (DWORD e = SplitKeyPath(subKey, &levels)) return static_cast<LONG>(e);
  KeyRef base;
  if (DWORD e = ResolveKey(key, 0, &base)) return static_cast<LONG>(e);
  KeyId found;
  bool created = false;
  DWORD e = base->store->OpenPath(base->key, levels, false, &found, nullptr);
  if (e == ERROR_FILE_NOT_FOUND) {
    if ((base->access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    e = base->store->OpenPath(base->key, levels, true, &found, &created);
  }
  if (e != ERROR_SUCCESS) return static_cast<LONG>(e);
  *result = NewHandle(*base, found, access);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (IsPredefined(key)) return ERROR_SUCCESS;
  uintptr_t id = reinterpret_cast<uintptr_t>(key);
  if (!Handles().Remove(id)) return ERROR_INVALID_HANDLE;
  ForgetWatches(id);
  return ERROR_SUCCESS;
}

namespace {

// K's counts, read again only when the store's change counter moved since they
// were read (the counter is taken first, so a change during the read is seen
// by the next call).
DWORD CachedKeyInfo(KeyObject& k, KeyInfo* info) {
  // Inside a transaction scope nothing is kept (as SubkeyInScope).
  if (OpenTransactionScopes() > 0) return k.store->QueryKeyInfo(k.key, info);
  const uint64_t counter = k.store->ChangeCounter();
  {
    std::lock_guard<std::mutex> lock(k.cache_mutex);
    if (k.info_valid && k.info_counter == counter) {
      *info = k.info;
      return ERROR_SUCCESS;
    }
  }
  if (DWORD e = k.store->QueryKeyInfo(k.key, info)) return e;
  std::lock_guard<std::mutex> lock(k.cache_mutex);
  k.info_valid = true;
  k.info_counter = counter;
  k.info = *info;
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                      LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                      LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                      LPDWORD securityDescriptorLength, PFILETIME lastWriteTime) {
  if (reserved != nullptr || (keyClass != nullptr && classLength == nullptr))
    return ERROR_INVALID_PARAMETER;
  KeyRef k;
  if (DWORD e = ResolveKey(key, KEY_QUERY_VALUE, &k)) return static_cast<LONG>(e);
  KeyInfo info;
  if (DWORD e = CachedKeyInfo(*k, &info)) return static_cast<LONG>(e);
  // Keys have no class here: the class is always the empty text.
  if (keyClass != nullptr) {
    if (*classLength < 1) {
      *classLength = 1;
      return ERROR_MORE_DATA;
    }
    keyClass[0] = '\0';
  }
  if (classLength) *classLength = 0;
  if (subKeys) *subKeys = info.subkeys;
  if (maxSubKeyLength) *maxSubKeyLength = info.max_subkey_length;
  if (maxClassLength) *maxClassLength = 0;
  if (values) *values = info.values;
  if (maxValueNameLength) *maxValueNameLength = info.max_value_name_length;
  if (maxValueLength) *maxValueLength = info.max_value_length;
  if (securityDescriptorLength) *securityDescriptorLength = 0;
  if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                   LPSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime) {
  if (name == nullptr || nameLength == nullptr || reserved != nullptr ||
      (keyClass != nullptr && classLength == nullptr))
    return ERROR_INVALID_PARAMETER;
  KeyRef k;
  if (DWORD e = ResolveKey(key, KEY_ENUMERATE_SUB_KEYS, &k)) return static_cast<LONG>(e);
  if (DWORD e = CachedSubkey(*k, index, name, nameLength)) return static_cast<LONG>(e);
  if (keyClass != nullptr) {
    if (*classLength < 1) {
      *classLength = 1;
      return ERROR_MORE_DATA;
    }
    keyClass[0] = '\0';
    *classLength = 0;
  }
  if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameLength) {
  return RegEnumKeyExA(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataLength) {
  if (name == nullptr || nameLength == nullptr || reserved != nullptr ||
      (data != nullptr && dataLength == nullptr))
    return ERROR_INVALID_PARAMETER;
  KeyRef k;
  if (DWORD e = ResolveKey(key, KEY_QUERY_VALUE, &k)) return static_cast<LONG>(e);
  StoredValue value;
  if (DWORD e = CachedValue(*k, index, &value)) return static_cast<LONG>(e);
  if (DWORD e = CopyName(value.name, name, nameLength)) return static_cast<LONG>(e);
  return static_cast<LONG>(CopyData(value.type, value.data, type, data, dataLength));
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataLength) {
  if (reserved != nullptr || (data != nullptr && dataLength == nullptr))
    return ERROR_INVALID_PARAMETER;
  std::string_view name;
  if (DWORD e = CheckValueName(valueName, &name)) return static_cast<LONG>(e);
  KeyRef k;
  if (DWORD e = Resolve(key, &k)) return static_cast<LONG>(e);
  if (k->performance)
    return static_cast<LONG>(QueryPerformanceValue(k->machine.empty() ? LocalComputerName()
                                                                      : k->machine,
                                                   valueName ? valueName : "", type, data,
                                                   dataLength));
  if ((k->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  DWORD stored_type = 0;
  std::string stored;
  if (DWORD e = k->store->GetValue(k->key, name, &stored_type, &stored))
    return static_cast<LONG>(e);
  return static_cast<LONG>(CopyData(stored_type, stored, type, data, dataLength));
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataLength) {
  if (reserved != 0 || (data == nullptr && dataLength != 0) || dataLength > kMaxValueSize)
    return ERROR_INVALID_PARAMETER;
  std::string_view name;
  if (DWORD e = CheckValueName(valueName, &name)) return static_cast<LONG>(e);
  KeyRef k;
  if (DWORD e = ResolveKey(key, KEY_SET_VALUE, &k)) return static_cast<LONG>(e);
  std::string_view bytes(reinterpret_cast<const char*>(data), data ? dataLength : 0);
  return static_cast<LONG>(k->store->SetValue(k->key, name, type, bytes));
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (subKey == nullptr || *subKey == '\0') return ERROR_INVALID_PARAMETER;
  std::vector<std::string_view> levels;
  if (DWORD e = SplitKeyPath(subKey, &levels)) return static_cast<LONG>(e);
  KeyRef k;
  if (DWORD e = ResolveKey(key, kAnyWriteRight, &k)) return static_cast<LONG>(e);
  std::string_view last = levels.back();
  levels.pop_back();
  KeyId parent;
  if (DWORD e = k->store->OpenPath(k->key, levels, false, &parent, nullptr))
    return static_cast<LONG>(e);
  return static_cast<LONG>(k->store->DeleteSubkey(parent, last));
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
  std::string_view name;
  if (DWORD e = CheckValueName(valueName, &name)) return static_cast<LONG>(e);
  KeyRef k;
  if (DWORD e = ResolveKey(key, KEY_SET_VALUE, &k)) return static_cast<LONG>(e);
  return static_cast<LONG>(k->store->DeleteValue(k->key, name));
}

LONG RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD filter, HANDLE event,
                             BOOL asynchronous) {
  constexpr DWORD kAllFilters = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES |
                                REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_SECURITY;
  if (filter == 0 || (filter & ~kAllFilters) != 0) return ERROR_INVALID_PARAMETER;
  if (!asynchronous) return ERROR_NOT_SUPPORTED;
  std::function<void()> signal = EventSignaller(event);
  if (!signal) return ERROR_INVALID_HANDLE;
  KeyRef k;
  if (DWORD e = ResolveKey(key, KEY_NOTIFY, &k)) return static_cast<LONG>(e);
  Watch watch;
  watch.handle = reinterpret_cast<uintptr_t>(key);
  watch.store = k->store;
  watch.key = k->key;
  watch.subtree = watchSubtree != FALSE;
  if (filter & REG_NOTIFY_CHANGE_NAME) watch.parts |= kSignatureNames;
  if (filter & REG_NOTIFY_CHANGE_LAST_SET) watch.parts |= kSignatureValues;
  watch.counter = k->store->ChangeCounter();
  if (DWORD e = k->store->Signature(k->key, watch.subtree, watch.parts, &watch.signature))
    return static_cast<LONG>(e);
  watch.signal = std::move(signal);
  AddWatch(std::move(watch));
  return ERROR_SUCCESS;
}
