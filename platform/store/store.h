// The machine store: machines and their registries, behind an interface with
// one engine per kind of database (SQLite for one host; a shared server for
// fleets of hosts). The registry functions (platform/registry/registry.h) and the
// machine functions (platform/store/machines.h) are its only users.
//
// Keys are named by ids (KeyId); names compare without regard to case and keep
// their case. Every function returns a Win32 error number: ERROR_SUCCESS, or
// ERROR_KEY_DELETED when a key id given no longer exists, ERROR_ACCESS_DENIED
// on every write to a store this process may only read, ERROR_BADDB and
// friends for a broken store. Each write is one durable transaction, unless the
// calling thread holds a transaction (BeginTransaction), which it then joins.
//
// Cost: every method is one round trip to the database (one statement, or one
// transaction of statements prepared once), except where its comment says
// otherwise; ChangeCounter, LocalChanges and Statistics make none at all.
//
// Thread safety: every method may be called from several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/machines.h"
#include "platform/store/subkey_stamp.h"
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

// What RegQueryInfoKeyA reports, kept with the key (so that it costs the same
// for any number of subkeys). The longest lengths are high-water marks: they
// grow with every longer name or value written and return to 0 only when the
// key has no subkeys (values) left, so a buffer of that size always suffices.
struct KeyInfo {
  DWORD subkeys = 0;
  DWORD max_subkey_length = 0;  // longest subkey name, bytes, without NUL
  DWORD values = 0;
  DWORD max_value_name_length = 0;
  DWORD max_value_length = 0;   // longest value data, bytes
};

// One value of a batched read (ReadValues): the value NAME of the key reached
// by walking COMPONENTS (possibly none) down from BASE.
struct ValueRequest {
  KeyId base = 0;
  std::vector<std::string> components;
  std::string name;
};

// The answer to one ValueRequest: ERROR_SUCCESS with TYPE and DATA, or
// ERROR_FILE_NOT_FOUND (a level or the value is missing), ERROR_KEY_DELETED
// (BASE is gone) or the store's error.
struct ValueResult {
  DWORD error = ERROR_FILE_NOT_FOUND;
  DWORD type = 0;
  std::string data;
};

// The answer for one name of a batched machine lookup (FindMachines), as
// FindMachine gives it: ERROR_SUCCESS with ROOTS, or ERROR_BAD_NETPATH.
struct MachineLookup {
  DWORD error = ERROR_BAD_NETPATH;
  MachineRoots roots;
};

// One request of a batched listing (ReadSubkeys): the key reached by walking
// COMPONENTS (possibly none) down from BASE, and its subkeys, with VALUES each
// subkey's values too.
struct SubkeysRequest {
  KeyId base = 0;
  std::vector<std::string> components;
  bool values = false;
};

// The answer to one SubkeysRequest: ERROR_SUCCESS with KEY (the key reached),
// NAMES (its subkeys in enumeration order) and, when asked, VALUES (one list a
// name, in enumeration order); or ERROR_FILE_NOT_FOUND (a level is missing),
// ERROR_KEY_DELETED (BASE is gone) or the store's error.
struct SubkeysResult {
  DWORD error = ERROR_FILE_NOT_FOUND;
  KeyId key = 0;
  std::vector<std::string> names;
  std::vector<std::vector<StoredValue>> values;
};

// Whether ERROR, the error of one answer of a batched read, is an answer (a
// missing machine, key or value) and not the store failing, which fails the
// whole batch.
bool IsBatchAnswer(DWORD error);

// Counters of the work a store did, for benchmarks and diagnostics.
struct StoreStatistics {
  // Statements sent to the database (BEGIN and COMMIT included; where the
  // server prepares them, each preparation too): its round trips.
  uint64_t statements = 0;
  uint64_t commits = 0;     // write transactions committed
};

// Usage history (platform/history/usage_history.h): samples of the bytes a
// definition used, kept per key and deleted with it.
enum class UsageResolution : int { kSample = 0, kHourMaximum = 1, kDayMaximum = 2 };

struct UsageSample {
  int64_t time = 0;  // seconds since the epoch, UTC (for maxima: the hour or day it began)
  uint64_t bytes = 0;
  UsageResolution resolution = UsageResolution::kSample;
};

// One new sample for the subkey NAME of the key given to AppendUsage.
struct UsageRecord {
  std::string name;
  int64_t time = 0;
  uint64_t bytes = 0;
};

// The samples of one subkey, oldest first.
struct UsageSeries {
  std::string name;  // as stored
  std::vector<UsageSample> samples;
};

// Compaction bounds: raw samples before RAW_BEFORE become hourly maxima, hourly
// maxima before HOURLY_BEFORE daily maxima, daily maxima before DROP_BEFORE go.
struct UsageCompaction {
  int64_t raw_before = 0;
  int64_t hourly_before = 0;
  int64_t drop_before = 0;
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
  // KEY's counts and longest lengths, read from the key itself (O(1)).
  virtual DWORD QueryKeyInfo(KeyId key, KeyInfo* info) = 0;
  // The names of KEY's subkeys in enumeration order (one ordered scan).
  virtual DWORD ListSubkeys(KeyId key, std::vector<std::string>* names) = 0;
  // One page of KEY's subkey names in enumeration order, as one read: the
  // subkeys that sort after the name AFTER ("" for all of them; AFTER need not
  // exist), of which the first SKIP are passed over, at most LIMIT (> 0) of them.
  // Fewer than LIMIT names mean the list ends there. One statement on the
  // fold-order index: it costs O(log n + SKIP + LIMIT), and no name is read for
  // the subkeys passed over. *NAMES_SIGNATURE (when given) receives what
  // Signature(KEY, false, kSignatureNames) gave for the state the page was
  // read from, so that a later Signature tells whether the names changed.
  virtual DWORD ListSubkeysPage(KeyId key, std::string_view after, uint64_t skip, size_t limit,
                                std::vector<std::string>* names,
                                uint64_t* names_signature = nullptr) = 0;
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

  // Walks COMPONENTS down from BASE and reads the value NAME of the key reached,
  // as one read of one state of the store. ERROR_SUCCESS with *KEY, *TYPE and
  // *DATA; ERROR_FILE_NOT_FOUND when a level is missing (*KEY is then 0) or the
  // key has no value NAME (*KEY is then the key's id); ERROR_KEY_DELETED when
  // BASE is gone.
  virtual DWORD ReadPathValue(KeyId base, const std::vector<std::string_view>& components,
                              std::string_view name, KeyId* key, DWORD* type,
                              std::string* data) = 0;
  // Walks COMPONENTS down from BASE, with CREATE making the missing levels, and
  // sets the value NAME of the key reached, all in one transaction: a key made
  // here never exists without the value. *KEY receives the key's id, *CREATED
  // (when given) whether its last level was made. ERROR_FILE_NOT_FOUND when a
  // level is missing and CREATE is false (nothing written).
  virtual DWORD WritePathValue(KeyId base, const std::vector<std::string_view>& components,
                               bool create, std::string_view name, DWORD type,
                               std::string_view data, KeyId* key, bool* created) = 0;
  // Batched read: answers every request in REQUESTS, in order, into *RESULTS,
  // as one read of one state of the store. The result is ERROR_SUCCESS when the
  // store could be read (each request has its own error), else the store's error.
  virtual DWORD ReadValues(const std::vector<ValueRequest>& requests,
                           std::vector<ValueResult>* results) = 0;

  // Batched reads for a caller that knows many machines or keys in advance
  // (a report over a list of servers). FindMachines answers FindMachine for
  // every name of NAMES, in order; ReadSubkeys answers every request, in order;
  // each as one read of one state of the store. The result is ERROR_SUCCESS
  // when the store could be read (each answer has its own error), else the
  // store's error. The defaults ask one name or request at a time; an engine
  // overrides them with a round trip for the batch.
  virtual DWORD FindMachines(const std::vector<std::string>& names,
                             std::vector<MachineLookup>* found);
  virtual DWORD ReadSubkeys(const std::vector<SubkeysRequest>& requests,
                            std::vector<SubkeysResult>* results);

  // Transaction scope: until the matching EndTransaction, every call this
  // thread makes on the store joins one write transaction (other threads wait);
  // scopes nest, and only the outermost one commits. A call that fails inside
  // the scope undoes only its own part. EndTransaction(true) commits (its
  // error, for example a full disk, undoes everything), EndTransaction(false)
  // undoes everything since BeginTransaction; an inner scope ended with false
  // makes the outermost one undo everything as well. ERROR_ACCESS_DENIED when
  // this process may only read. A process that dies inside a scope leaves
  // nothing of it behind.
  virtual DWORD BeginTransaction() = 0;
  virtual DWORD EndTransaction(bool commit) = 0;

  // Change signal. ChangeCounter is a number that changes whenever anything in
  // the store may have changed, by this process or another one, by the time the
  // change can be read; it may change more often than needed, never less. It
  // makes no round trip: ask it before every use of a cache.
  virtual uint64_t ChangeCounter() = 0;
  // The word in memory that ChangeCounter reads, when reading it is all
  // ChangeCounter does (null otherwise), for callers that ask the counter on
  // every call of their own; valid while the store lives.
  virtual const std::atomic<uint64_t>* ChangeCounterWord() { return nullptr; }
  // Blocks until ChangeCounter() differs from SEEN or TIMEOUT_MS milliseconds
  // have passed, woken by the writers (no polling of the database), and returns
  // ChangeCounter(). A TIMEOUT_MS of 0 only asks.
  virtual uint64_t WaitForChange(uint64_t seen, uint32_t timeout_ms) = 0;
  // The number of writes this process committed to the store; blind to other
  // processes.
  virtual uint64_t LocalChanges() = 0;
  // This process's counters, or with EVERY_PROCESS the sum over every process
  // that used the store since the engine began counting (where the engine cannot
  // tell, this process's alone).
  virtual StoreStatistics Statistics(bool every_process) = 0;
  // Creates every NAME (a single level each) below PARENT that is missing, in one
  // transaction.
  virtual DWORD CreateSubkeys(KeyId parent, const std::vector<std::string>& names) = 0;
  // Usage history of the subkeys of PARENT. AppendUsage adds RECORDS as raw
  // samples in one transaction (a record naming no subkey is skipped; a second
  // sample of a subkey at the same second replaces the first). CompactUsage
  // folds the samples of every subkey by BOUNDS in one transaction (a fold
  // keeps the maximum). ReadUsage gives, as one read, the samples at or after
  // SINCE, oldest first, of each subkey in NAMES that exists (with NAMES empty:
  // of every subkey that has samples, in enumeration order), named as stored.
  // ERROR_KEY_DELETED when PARENT is gone.
  virtual DWORD AppendUsage(KeyId parent, const std::vector<UsageRecord>& records) = 0;
  virtual DWORD CompactUsage(KeyId parent, const UsageCompaction& bounds) = 0;
  virtual DWORD ReadUsage(KeyId parent, const std::vector<std::string>& names, int64_t since,
                          std::vector<UsageSeries>* series) = 0;

  // A hash of the PARTS of KEY (and, with SUBTREE, of every key below it) as
  // committed (an open transaction scope's writes are not in it); equal hashes
  // mean nothing watched changed. Every committed change of a watched part
  // counts (a value set again to its type and data is none). ERROR_KEY_DELETED when
  // KEY is gone. It reads the change stamps kept with KEY (one row, whatever
  // the subtree holds; an engine may first have to begin counting below KEY,
  // once), and does not hold up the other calls of the process meanwhile.
  virtual DWORD Signature(KeyId key, bool subtree, unsigned parts, uint64_t* hash) = 0;
  // The subkeys of KEY in enumeration order, each with a stamp that changes
  // with every committed change of the subkey's names or values or of any key
  // below it, as one read of what is committed, without holding up the
  // process's other calls (it may cost a scan of KEY's subtree's keys):
  // a reader of many subkeys reads again only those whose stamp moved.
  // ERROR_KEY_DELETED when KEY is gone.
  virtual DWORD SubkeyStamps(KeyId key, std::vector<SubkeyStamp>* stamps) = 0;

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
  // Where a host keeps this store's runtime files (the pipes' sockets) for the
  // user UID: beside a store file by default; "" when the engine has no place
  // (the system's runtime directory is used then).
  virtual std::string RuntimeDirectory(uint32_t uid) const;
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

// Opens the SQLite store at PATH (created with its directory when missing),
// upgrading a store of an older version. When an upgrade cannot be made,
// *MESSAGE (when given) says why in words that follow "cannot use the store
// PATH: " (platform/store/store_failure.h); otherwise it is left empty.
DWORD OpenSqliteStore(const std::string& path, std::shared_ptr<Store>* store,
                      std::string* message = nullptr);

// Whether LOCATOR names a PostgreSQL database (a postgresql:// or postgres:// URI).
bool IsPostgresLocator(const std::string& locator);
// Opens the PostgreSQL store at LOCATOR (a libpq URI; its password is libpq's
// business: .pgpass, PGPASSFILE or a service file);
// its tables are made on first use by a member of zarvel_write, in the first
// schema of the search path (made too when missing). ERROR_CANTOPEN when the
// database cannot be reached, ERROR_BADDB when its tables are missing (for a
// reader) or of another schema version (platform/store/postgres_failure.h
// tells a program which).
DWORD OpenPostgresStore(const std::string& locator, std::shared_ptr<Store>* store);

// Opens the store LOCATOR names, whichever engine it is; *MESSAGE as for
// OpenSqliteStore.
DWORD OpenStore(const std::string& locator, std::shared_ptr<Store>* store,
                std::string* message = nullptr);

}  // namespace zarvel::host
