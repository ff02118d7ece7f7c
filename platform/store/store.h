// The machine store: machines and their registries, behind an interface so that
// another database (a shared server for fleets of hosts) can replace the local
// SQLite file later. The registry functions (platform/registry/registry.h) and the
// machine functions (platform/store/machines.h) are its only users.
//
// Keys are named by ids (KeyId); names compare without regard to case and keep
// their case. Every function returns a Win32 error number: ERROR_SUCCESS, or
// ERROR_KEY_DELETED when a key id given no longer exists, ERROR_ACCESS_DENIED
// on every write to a store this process may only read, ERROR_BADDB and
// friends for a broken file. Each write is one durable transaction.
//
// Thread safety: every method may be called from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/machines.h"
#include "platform/kernel/win32_types.h"

namespace zarvel::host {

using KeyId = int64_t;

struct MachineRoots {
  MachineInfo info;
  KeyId hklm = 0;   // HKEY_LOCAL_MACHINE
  KeyId users = 0;  // HKEY_USERS: one child per user, that user's HKEY_CURRENT_USER
};

struct StoredValue {
  std::string name;  // case kept
  DWORD type = 0;
  std::string data;  // the bytes as written
};

struct KeyInfo {
  DWORD subkeys = 0;
  DWORD max_subkey_length = 0;  // longest subkey name, bytes, without NUL
  DWORD values = 0;
  DWORD max_value_name_length = 0;
  DWORD max_value_length = 0;   // longest value data, bytes
};

// Which parts of a key a content signature covers (see Signature).
enum SignatureParts : unsigned {
  kSignatureNames = 1,   // names of the subkeys
  kSignatureValues = 2,  // names, types and data of the values
};

// What the server end of a pipe between hosts learns of its client
// (ConsumePeerProof).
struct PeerProof {
  std::string user;        // the client's user as the store knows it
  bool may_write = false;  // that user may write the store
};

class Store {
 public:
  virtual ~Store() = default;

  // The file (or address) of this store.
  virtual const std::string& path() const = 0;
  // True when this process may only read the store.
  virtual bool read_only() const = 0;

  // Machines. FindMachine: ERROR_SUCCESS or ERROR_BAD_NETPATH (no such machine;
  // the online flag is not examined here).
  virtual DWORD FindMachine(std::string_view name, MachineRoots* roots) = 0;
  virtual DWORD ListMachines(std::vector<MachineInfo>* machines) = 0;
  // ERROR_ALREADY_EXISTS when a machine of that name exists. NAME is not checked.
  virtual DWORD AddMachine(std::string_view name, std::string_view domain) = 0;
  // Removes the machine and both of its registries. ERROR_BAD_NETPATH when unknown.
  virtual DWORD RemoveMachine(std::string_view name) = 0;
  virtual DWORD SetMachineOnline(std::string_view name, bool online) = 0;

  // Walks COMPONENTS (each a non-empty key name) down from BASE. ERROR_FILE_NOT_FOUND
  // when a level is missing. With CREATE, missing levels are made in the same
  // transaction and *CREATED tells whether the last one was made.
  virtual DWORD OpenPath(KeyId base, const std::vector<std::string_view>& components,
                         bool create, KeyId* key, bool* created) = 0;
  // ERROR_SUCCESS when KEY exists, else ERROR_KEY_DELETED.
  virtual DWORD KeyExists(KeyId key) = 0;
  virtual DWORD QueryKeyInfo(KeyId key, KeyInfo* info) = 0;
  // The names of KEY's subkeys in enumeration order (one ordered scan).
  virtual DWORD ListSubkeys(KeyId key, std::vector<std::string>* names) = 0;
  // KEY's values in enumeration order.
  virtual DWORD ListValues(KeyId key, std::vector<StoredValue>* values) = 0;
  // Deletes the subkey NAME of PARENT. ERROR_FILE_NOT_FOUND when there is none,
  // ERROR_ACCESS_DENIED when it has subkeys of its own.
  virtual DWORD DeleteSubkey(KeyId parent, std::string_view name) = 0;
  // Deletes KEY with everything below it (administration only).
  virtual DWORD DeleteTree(KeyId key) = 0;

  // ERROR_FILE_NOT_FOUND when KEY has no value NAME ("" is the default value).
  virtual DWORD GetValue(KeyId key, std::string_view name, DWORD* type, std::string* data) = 0;
  virtual DWORD SetValue(KeyId key, std::string_view name, DWORD type, std::string_view data) = 0;
  virtual DWORD DeleteValue(KeyId key, std::string_view name) = 0;

  // A number that changes whenever anything in the store may have changed,
  // by this process or another one. Cheap enough to ask before every use of a cache.
  virtual uint64_t ChangeCounter() = 0;
  // The number of writes this process committed to the store; cheaper than
  // ChangeCounter (no statement) and blind to other processes.
  virtual uint64_t LocalChanges() = 0;
  // Creates every NAME (a single level each) below PARENT that is missing, in one
  // transaction.
  virtual DWORD CreateSubkeys(KeyId parent, const std::vector<std::string>& names) = 0;
  // A hash of the PARTS of KEY (and, with SUBTREE, of every key below it); equal
  // hashes mean nothing watched changed. ERROR_KEY_DELETED when KEY is gone.
  virtual DWORD Signature(KeyId key, bool subtree, unsigned parts, uint64_t* hash) = 0;

  // The identity step of a pipe of MACHINE reached over TCP (platform/pipes/pipes.h):
  // the client records the server's NONCE with the connection's BINDING through
  // its own connection to the store, and the server then consumes it, learning
  // who recorded it. Consume: ERROR_ACCESS_DENIED when no such record exists (it
  // is used once). The default records under the machine's host keys with the
  // store's ordinary writes: a client that may write the store is a writer, and
  // the user it names is its claim; an engine with logins of its own overrides
  // both with what its server attests.
  virtual DWORD RecordPeerProof(std::string_view machine, std::string_view nonce,
                                std::string_view binding);
  // Who may write, the store's own policy. For the local user UID (primary
  // group GID): by default the store file's owner, group and mode bits (root
  // may unless no write bit is set). For USER, proven through the store: by
  // default the local user of that name. False when it cannot be told.
  virtual bool LocalUserMayWrite(uint32_t uid, uint32_t gid);
  virtual bool UserMayWrite(std::string_view user);
  virtual DWORD ConsumePeerProof(std::string_view machine, std::string_view nonce,
                                 std::string_view binding, PeerProof* proof);
};

// The store of this process: the file StorePath() names, opened on first use and
// opened again when ZARVEL_STORE names another file; the local computer
// (LocalComputerName) is added to it when missing. Null with *ERROR set when the
// file cannot be opened or created. Handles keep the store they were opened on.
std::shared_ptr<Store> CurrentStore(DWORD* error);

// Tests: until CloseCurrentStore, CurrentStore gives STORE (for example a
// wrapper that makes chosen calls fail) whatever ZARVEL_STORE names.
void InstallStoreForTesting(std::shared_ptr<Store> store);

// Opens the SQLite store at PATH (created with its directory when missing).
DWORD OpenSqliteStore(const std::string& path, std::shared_ptr<Store>* store);

}  // namespace zarvel::host
