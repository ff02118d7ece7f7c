// The host registry: the Win32 registry functions over the machine store.
//
// Every machine of the store (platform/store/machines.h) has its own HKEY_LOCAL_MACHINE
// and one HKEY_CURRENT_USER per user. Key and value names compare without regard
// to case (Windows-1252 folding) and keep the case they were created with; subkeys
// and values enumerate in case-insensitive name order. Each write is one durable
// transaction of the store. Results are Win32 error numbers (ERROR_SUCCESS = 0).
//
// Thread safety: every function may be called from several threads at once; one
// handle must not be closed while another thread uses it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/win32_types.h"
#include "platform/store/subkey_stamp.h"

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))
#define HKEY_PERFORMANCE_DATA (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000004u)))

enum : DWORD {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_MULTI_SZ = 7,
};

enum : REGSAM {
  KEY_QUERY_VALUE = 0x0001,
  KEY_SET_VALUE = 0x0002,
  KEY_CREATE_SUB_KEY = 0x0004,
  KEY_ENUMERATE_SUB_KEYS = 0x0008,
  KEY_NOTIFY = 0x0010,
  KEY_CREATE_LINK = 0x0020,
  DELETE_ACCESS = 0x00010000,  // winnt.h DELETE
  READ_CONTROL = 0x00020000,
  KEY_READ = 0x20019,
  KEY_WRITE = 0x20006,
  KEY_EXECUTE = 0x20019,
  KEY_ALL_ACCESS = 0xF003F,
};

enum : DWORD {
  REG_OPTION_NON_VOLATILE = 0,
  REG_OPTION_VOLATILE = 1,
  REG_CREATED_NEW_KEY = 1,
  REG_OPENED_EXISTING_KEY = 2,
};

enum : DWORD {
  REG_NOTIFY_CHANGE_NAME = 0x1,
  REG_NOTIFY_CHANGE_ATTRIBUTES = 0x2,
  REG_NOTIFY_CHANGE_LAST_SET = 0x4,
  REG_NOTIFY_CHANGE_SECURITY = 0x8,
};

// Longest key name (one path component) the registry accepts; longer is 87.
constexpr DWORD kMaxKeyNameLength = 255;
// Longest value name; longer is 87.
constexpr DWORD kMaxValueNameLength = 16383;
// Largest value data (the store's limit for one value); larger is 87.
constexpr DWORD kMaxValueSize = 1000000000;
// RegEnumKeyExA reads a key's subkey names in pages of this many, one
// statement each, and keeps with the handle the pages read while nothing
// was written to the store (docs/host.md).
constexpr DWORD kSubkeyPageSize = 256;

// Connects to ROOT (HKEY_LOCAL_MACHINE, HKEY_USERS or HKEY_PERFORMANCE_DATA) of
// MACHINE ("STORE1" or "\\STORE1"; null, empty or the local name: the local
// computer). An unknown or offline machine is ERROR_BAD_NETPATH (53). The handle
// received must be closed with RegCloseKey.
LONG RegConnectRegistryA(LPCSTR machine, HKEY root, PHKEY result);

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result);
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                     REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                     LPDWORD disposition);
LONG RegCloseKey(HKEY key);
LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                      LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                      LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                      LPDWORD securityDescriptorLength, PFILETIME lastWriteTime);
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                   LPSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime);
LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameLength);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataLength);
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataLength);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataLength);
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
// Least form: EVENT (platform/kernel/events.h) is signalled once, as soon as the
// store's change signal wakes the watching thread (no polling), when after this
// call the subkey names (REG_NOTIFY_CHANGE_NAME) or the values
// (REG_NOTIFY_CHANGE_LAST_SET) of the key, or with watchSubtree of any key below
// it, change, in this process or another one; also when the key is deleted or
// HANDLE is closed. Asynchronous only: FALSE is ERROR_NOT_SUPPORTED.
LONG RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD filter, HANDLE event,
                             BOOL asynchronous);

namespace zarvel::host {
class Store;

// Administration (zvhost): RegConnectRegistryA that also reaches machines that
// are offline, so that an installer can prepare them.
LONG ConnectRegistryForAdministration(LPCSTR machine, HKEY root, PHKEY result);
// Deletes SUBKEY of KEY with every key and value below it, in one transaction.
// ERROR_INVALID_PARAMETER for a null or empty SUBKEY; rights as RegDeleteKeyA.
LONG DeleteKeyTree(HKEY key, LPCSTR subKey);
// Creates every one of NAMES (one level each, at most kMaxKeyNameLength) below
// KEY that is missing, in one transaction (installers and benchmarks).
LONG CreateSubkeys(HKEY key, const std::vector<std::string>& names);

// One round trip each (see docs/host.md):
//
// Reads VALUENAME of SUBKEY below KEY (null or "": KEY itself) with
// RegQueryValueExA's contract for TYPE, DATA and DATALENGTH, as one read of
// the store, without opening SUBKEY as a handle. KEY needs KEY_QUERY_VALUE
// only when SUBKEY is empty. ERROR_FILE_NOT_FOUND when a level of SUBKEY or the
// value is missing; *KEYFOUND (when given) tells whether SUBKEY exists.
LONG QuerySubkeyValue(HKEY key, LPCSTR subKey, LPCSTR valueName, LPDWORD type, LPBYTE data,
                      LPDWORD dataLength, bool* keyFound = nullptr);
// Sets VALUENAME of SUBKEY below KEY, creating the missing levels of SUBKEY, in
// one transaction: RegCreateKeyExA and RegSetValueExA committed together, so
// that no process ever sees (and no kill leaves) the new key without the value.
// Creating needs KEY_CREATE_SUB_KEY on KEY (else ERROR_ACCESS_DENIED, nothing
// written); *DISPOSITION (when given) as RegCreateKeyExA's.
LONG SetSubkeyValue(HKEY key, LPCSTR subKey, LPCSTR valueName, DWORD type, const BYTE* data,
                    DWORD dataLength, LPDWORD disposition = nullptr);

// One value of a batched read: VALUE of the subkey SUBKEY (one or more levels;
// "" for the key itself). ERROR is that value's result (ERROR_FILE_NOT_FOUND
// when the subkey or the value is missing).
struct SubkeyValueRead {
  std::string subkey;
  std::string value;
  LONG error = ERROR_FILE_NOT_FOUND;
  DWORD type = 0;
  std::string data;
};
// Answers every read of *READS below KEY as one read of one state of the store.
// ERROR_SUCCESS when the store was read (each read carries its own error).
LONG QuerySubkeyValues(HKEY key, std::vector<SubkeyValueRead>* reads);

// The subkeys of KEY (which needs KEY_ENUMERATE_SUB_KEYS) in enumeration order,
// each with a stamp that changes with every committed change of its names or
// values or of any key below it (Store::SubkeyStamps), as one read: a reader of
// many subkeys reads again only those whose stamp moved.
LONG QuerySubkeyStamps(HKEY key, std::vector<SubkeyStamp>* stamps);
// For the host layer's modules that keep data of their own with registry keys
// (the usage history): the store and the key id behind KEY, which must grant one
// of RIGHTS (0: none is needed). ERROR_INVALID_HANDLE for performance data or a
// handle that is not open.
LONG StoreKeyOf(HKEY key, REGSAM rights, std::shared_ptr<Store>* store, int64_t* id);

// The change counter of the store behind KEY (Store::ChangeCounter): it moves
// whenever anything in that store may have changed, in any process; asking it
// costs no round trip. For caches kept above the registry.
LONG RegistryChangeCounter(HKEY key, uint64_t* counter);

// The same counter for a cache that asks it on every call: attached once to
// the store behind a key, it is read without looking up a handle (one atomic
// read on the SQLite store), and stays usable after the key is closed.
class RegistryCounterSource {
 public:
  // ERROR_SUCCESS, or ERROR_INVALID_HANDLE (KEY is not open), which leaves
  // the source detached.
  LONG Attach(HKEY key);
  void Detach() {
    word_ = nullptr;
    store_.reset();
  }
  bool attached() const { return store_ != nullptr; }
  // The store's ChangeCounter; attached only. Where the store keeps it as one
  // word in memory, that word is read here without a call.
  uint64_t Read() const { return word_ != nullptr ? word_->load() : ReadStore(); }

 private:
  uint64_t ReadStore() const;

  std::shared_ptr<Store> store_;
  const std::atomic<uint64_t>* word_ = nullptr;  // the store's, while store_ holds it
};

// A transaction scope on the store behind KEY, as the transacted registry
// calls give one: until Commit, every registry call of this thread on that
// store joins one transaction (other threads wait for it). The destructor
// undoes everything when Commit was not called. Scopes nest; the outermost
// commits. Not copyable; used by the thread that made it.
class RegistryTransaction {
 public:
  explicit RegistryTransaction(HKEY key);
  ~RegistryTransaction();
  RegistryTransaction(const RegistryTransaction&) = delete;
  RegistryTransaction& operator=(const RegistryTransaction&) = delete;

  // ERROR_SUCCESS when the scope began (else nothing joins it: an invalid
  // handle, or ERROR_ACCESS_DENIED on a store this process may only read).
  LONG error() const { return error_; }
  // Commits (the error of the commit, or of the failed beginning); afterwards
  // the scope is closed.
  LONG Commit();

 private:
  LONG error_;
  std::shared_ptr<Store> store_;  // while the scope is open
};
}  // namespace zarvel::host
