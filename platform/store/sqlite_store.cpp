// The machine store on one SQLite file (tables: platform/store/store_schema.h).
//
// One connection per store per process, guarded by a mutex; every statement is
// prepared once when the connection opens and reused. WAL lets many processes
// read and write at once; synchronous=FULL makes each commit durable. A write
// that first reads (a path walk that creates, a delete that checks) runs in
// BEGIN IMMEDIATE: a deferred transaction that upgrades would get SQLITE_BUSY at
// once, whatever the busy timeout. Single-statement writes run in autocommit.
// The change signal lives in shared memory beside the file
// (shared_change_signal.h), so that readers check it without a statement;
// the counts of RegQueryInfoKeyA and the change stamps of signatures are kept
// by triggers (store_migration.cpp).
// A thread's transaction scope holds the connection's (recursive) mutex from
// BeginTransaction to EndTransaction; inside it, multi-statement writes are
// savepoints, so that a failed call undoes only its own part. Outside a scope,
// reads share one read transaction kept open while the change signal stands
// (read_snapshot.h): taking the mutex ends one the signal has left behind, and
// every write ends it first.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/kernel/identity.h"
#include "platform/store/change_stamps.h"
#include "platform/store/read_snapshot.h"
#include "platform/store/store.h"
#include "platform/store/shared_change_signal.h"
#include "platform/store/store_failure.h"
#include "platform/store/store_migration.h"
#include "platform/store/store_schema.h"
#include "platform/text/text.h"

namespace zarvel::host {
namespace {

constexpr int kBusyTimeoutMs = 30000;
constexpr int kOpenRetryMs = 5;
// Without a shared change signal, WaitForChange asks the database this often.
constexpr uint32_t kFallbackPollMs = 20;
constexpr DWORD kErrorBusy = 170;      // ERROR_BUSY
constexpr DWORD kErrorDiskFull = 112;  // ERROR_DISK_FULL

// The one place where SQLite's result codes become Win32 error numbers.
DWORD SqliteToWin32(int rc) {
  switch (rc) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_CONSTRAINT_FOREIGNKEY:
      return ERROR_KEY_DELETED;  // the key written to was deleted meanwhile
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
      return ERROR_ALREADY_EXISTS;
  }
  switch (rc & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kErrorBusy;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    case SQLITE_FULL:
      return kErrorDiskFull;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
      return ERROR_BADDB;
    case SQLITE_IOERR:
      return ERROR_CANTWRITE;
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
    case SQLITE_MISMATCH:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_BADDB;
  }
}

std::string Fold(std::string_view name) { return FoldKey(name); }

// A count for LIMIT or OFFSET (the largest one SQLite takes for anything larger).
int64_t AsSqlCount(uint64_t n) {
  return n > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(n);
}

// A prepared statement, reset after every use by Use.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  // COUNTER (the store's) counts every use.
  int Prepare(sqlite3* db, const char* sql, std::function<void()> counter) {
    counter_ = std::move(counter);
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  sqlite3_stmt* get() const { return stmt_; }
  void Count() const { counter_(); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  std::function<void()> counter_;
};

// Binds, steps and reads one use of a statement; resets it when done.
class Use {
 public:
  explicit Use(Statement& s) : stmt_(s.get()) { s.Count(); }
  ~Use() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Use& Bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  // Zero-length blobs must not be bound from a null pointer (that binds NULL).
  Use& Bind(int i, std::string_view v) {
    static const char kEmpty = 0;
    sqlite3_bind_blob(stmt_, i, v.empty() ? &kEmpty : v.data(), static_cast<int>(v.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  // A damaged file is noted for the programs (store_failure.h) as well.
  int Step() {
    int rc = sqlite3_step(stmt_);
    if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) {
      const char* file = sqlite3_db_filename(sqlite3_db_handle(stmt_), "main");
      NoteStoreDamaged(file != nullptr ? file : "");
    }
    return rc;
  }
  sqlite3_stmt* statement() const { return stmt_; }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string_view Blob(int col) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n))
             : std::string_view();
  }

 private:
  sqlite3_stmt* stmt_;
};

// Runs a statement that returns no rows.
DWORD Exec(Statement& s) {
  Use use(s);
  return SqliteToWin32(use.Step());
}

// A key's change stamps (change_stamps.h) and whether its subtree is
// watched, when it exists.
#define ZARVEL_VALUE_UPDATES(key) \
  "(SELECT coalesce(sum(stamp), 0) FROM reg_values WHERE reg_values.key = " key ")"
constexpr char kSqlKeyStamps[] =
    "SELECT born, names_stamp, values_stamp, below_names, below_values, watched, "
    ZARVEL_VALUE_UPDATES("keys.id") " FROM keys WHERE id=?1";
// Every key below ?1 with its own stamps and the subkey of ?1 it is in.
constexpr char kSqlStampsBelow[] =
    "WITH RECURSIVE t(top, id) AS (SELECT id, id FROM keys WHERE parent=?1 UNION ALL"
    " SELECT t.top, keys.id FROM keys JOIN t ON keys.parent = t.id)"
    " SELECT t.top, k.id, k.born, k.names_stamp, k.values_stamp, " ZARVEL_VALUE_UPDATES("k.id")
    " FROM t JOIN keys k ON k.id = t.id";
#undef ZARVEL_VALUE_UPDATES
constexpr char kSqlSubkeyIds[] = "SELECT name, id FROM keys WHERE parent=?1 ORDER BY fold";
// Makes the keys above every later change count it (the triggers of version 6).
constexpr char kSqlWatchSubtree[] = "UPDATE keys SET watched = 1 WHERE id=?1";
// How long the first signature of a subtree waits for other writers before it
// hashes the subtree instead (that time, once per key).
constexpr int kWatchTimeoutMs = 1000;

// Usage samples go in batches of this many rows a statement (3 parameters a row).
constexpr size_t kUsageRowsPerStatement = 500;

// One INSERT of ROWS samples: ?1 the parent, then fold, time and bytes a row.
std::string AppendUsageSql(size_t rows) {
  std::string sql =
      "INSERT INTO usage_history(key, resolution, time, bytes)"
      " SELECT k.id, 0, v.column2, v.column3 FROM (VALUES ";
  for (size_t i = 0; i < rows; ++i) {
    int first = 2 + static_cast<int>(3 * i);
    sql += (i == 0 ? "(?" : ",(?") + std::to_string(first) + ",?" + std::to_string(first + 1) +
           ",?" + std::to_string(first + 2) + ")";
  }
  return sql +
         ") v JOIN keys k ON k.parent = ?1 AND k.fold = v.column1 WHERE true ORDER BY k.id"
         " ON CONFLICT(key, resolution, time) DO UPDATE SET bytes = excluded.bytes";
}

// Folding: the rows of one resolution before ?2 into the maximum of their
// bucket at the next (a bucket met twice keeps the larger maximum); dropping:
// the rows of one resolution before ?2. ?1 is the definitions' parent.
constexpr const char* kFoldUsageIntoHours =
    "INSERT INTO usage_history(key, resolution, time, bytes)"
    " SELECT h.key, 1, h.time - h.time % 3600, max(h.bytes) FROM usage_history h"
    " JOIN keys k ON k.id = h.key WHERE k.parent = ?1 AND h.resolution = 0 AND h.time < ?2"
    " GROUP BY h.key, h.time - h.time % 3600"
    " ON CONFLICT(key, resolution, time) DO UPDATE SET bytes = max(bytes, excluded.bytes)";
constexpr const char* kFoldUsageIntoDays =
    "INSERT INTO usage_history(key, resolution, time, bytes)"
    " SELECT h.key, 2, h.time - h.time % 86400, max(h.bytes) FROM usage_history h"
    " JOIN keys k ON k.id = h.key WHERE k.parent = ?1 AND h.resolution = 1 AND h.time < ?2"
    " GROUP BY h.key, h.time - h.time % 86400"
    " ON CONFLICT(key, resolution, time) DO UPDATE SET bytes = max(bytes, excluded.bytes)";
#define ZARVEL_DROP_USAGE(resolution)                                             \
  "DELETE FROM usage_history WHERE resolution = " #resolution " AND time < ?2" \
  " AND key IN (SELECT id FROM keys WHERE parent = ?1)"
constexpr const char* kDropUsageSamples = ZARVEL_DROP_USAGE(0);
constexpr const char* kDropUsageHours = ZARVEL_DROP_USAGE(1);
constexpr const char* kDropUsageDays = ZARVEL_DROP_USAGE(2);
#undef ZARVEL_DROP_USAGE

// A path walk of up to this many levels is one statement (a chain of joins,
// each level found through keys_by_parent); a longer one takes a statement a
// chain.
constexpr size_t kWalkChain = 8;
// A batched machine lookup asks this many names a statement.
constexpr size_t kMachinesPerStatement = 100;

// The joins that walk LEVELS levels down from ?1, the folds of the levels
// being ?3, ?4, ...: level I is kI (NULL from the first missing level on).
// The alias of level I of a walk.
std::string Level(size_t i) {
  std::string k("k");
  return k.append(std::to_string(i));
}

std::string WalkJoins(size_t levels) {
  std::string sql = " FROM (SELECT 1) o";
  for (size_t i = 1; i <= levels; ++i) {
    const std::string k = Level(i);
    sql.append(" LEFT JOIN keys ").append(k).append(" ON ").append(k).append(".parent = ");
    if (i == 1) sql.append("?1");
    else sql.append(Level(i - 1)).append(".id");
    sql.append(" AND ").append(k).append(".fold = ?").append(std::to_string(i + 2));
  }
  return sql;
}

// One row: whether the base ?1 exists, then the id of every level (NULL from
// the first missing one on).
std::string WalkSql(size_t levels) {
  std::string sql = "SELECT EXISTS(SELECT 1 FROM keys WHERE id = ?1)";
  for (size_t i = 1; i <= levels; ++i) sql.append(", ").append(Level(i)).append(".id");
  return sql.append(WalkJoins(levels));
}

// The subkeys of the key LEVELS levels down from ?1, in enumeration order,
// with VALUES each subkey's values too (in enumeration order): rows of (the
// key, subkey id, subkey name, value name, type, data); no row when the key
// is missing or has no subkeys (WalkSql then tells which). The walk is a
// scalar subquery, so that the key's index gives the order without a sort;
// without values the values table is not joined at all (a seek in it reads
// whole rows, large ones too).
std::string SubkeysSql(size_t levels, bool values) {
  std::string key = "?1";
  if (levels > 0) key = "(SELECT " + Level(levels) + ".id" + WalkJoins(levels) + ")";
  std::string sql = "SELECT c.parent, c.id, c.name";
  if (!values)
    return sql.append(", NULL, NULL, NULL FROM keys c WHERE c.parent = ")
        .append(key)
        .append(" ORDER BY c.fold");
  return sql.append(", v.name, v.type, v.data FROM keys c LEFT JOIN reg_values v ON v.key = c.id")
      .append(" WHERE c.parent = ")
      .append(key)
      .append(" ORDER BY c.fold, v.fold");
}

std::string FindMachinesSql() {
  std::string sql = "SELECT fold, name, domain, online, hklm, users FROM machines WHERE fold IN (";
  for (size_t i = 1; i <= kMachinesPerStatement; ++i)
    sql.append(i == 1 ? "?" : ",?").append(std::to_string(i));
  return sql.append(")");
}

class SqliteStore final : public Store {
  using Lock = std::lock_guard<SnapshotMutex>;

 public:
  // close_v2 waits for the statements, which the members finalize after this.
  ~SqliteStore() override {
    mutex_.Attach(nullptr);
    snapshot_.reset();  // its thread uses the connection
    sqlite3_close_v2(db_);
  }

  DWORD Open(const std::string& path, std::string* message);

  const std::string& path() const override { return path_; }
  bool read_only() const override { return read_only_; }

  DWORD FindMachine(std::string_view name, MachineRoots* roots) override {
    Lock lock(mutex_);
    JoinSnapshot();
    return FindMachineLocked(name, roots);
  }

  DWORD ListMachines(std::vector<MachineInfo>* machines) override {
    Lock lock(mutex_);
    machines->clear();
    JoinSnapshot();
    Use use(*list_machines_);
    int rc;
    while ((rc = use.Step()) == SQLITE_ROW) {
      MachineInfo m;
      m.name = use.Blob(0);
      m.domain = use.Blob(1);
      m.online = use.Int(2) != 0;
      machines->push_back(std::move(m));
    }
    return SqliteToWin32(rc);
  }

  DWORD AddMachine(std::string_view name, std::string_view domain) override {
    Lock lock(mutex_);
    return InTransaction([&]() -> DWORD {
      if (FindMachineLocked(name, nullptr) == ERROR_SUCCESS) return ERROR_ALREADY_EXISTS;
      KeyId hklm = 0, users = 0;
      if (DWORD e = InsertKey(0, "HKEY_LOCAL_MACHINE", &hklm)) return e;
      if (DWORD e = InsertKey(0, "HKEY_USERS", &users)) return e;
      Use use(*insert_machine_);
      use.Bind(1, Fold(name)).Bind(2, name).Bind(3, domain).Bind(4, hklm).Bind(5, users);
      return SqliteToWin32(use.Step());
    });
  }

  DWORD RemoveMachine(std::string_view name) override {
    Lock lock(mutex_);
    return InTransaction([&]() -> DWORD {
      MachineRoots roots;
      if (DWORD e = FindMachineLocked(name, &roots)) return e;
      {
        Use use(*delete_machine_);
        use.Bind(1, Fold(name));
        if (DWORD e = SqliteToWin32(use.Step())) return e;
      }
      if (DWORD e = DeleteTreeLocked(roots.hklm)) return e;
      return DeleteTreeLocked(roots.users);
    });
  }

  DWORD SetMachineOnline(std::string_view name, bool online) override {
    Lock lock(mutex_);
    return InAutocommit([&]() -> DWORD {
      Use use(*set_online_);
      use.Bind(1, online ? 1 : 0).Bind(2, Fold(name));
      if (DWORD e = SqliteToWin32(use.Step())) return e;
      return sqlite3_changes(db_) == 0 ? ERROR_BAD_NETPATH : ERROR_SUCCESS;
    });
  }

  DWORD OpenPath(KeyId base, const std::vector<std::string_view>& components, bool create,
                 KeyId* key, bool* created) override {
    Lock lock(mutex_);
    if (created) *created = false;
    // Most opens find every level: walk without a write transaction first.
    JoinSnapshot();
    size_t depth = 0;
    KeyId at = base;
    DWORD error = Walk(&at, components, &depth);
    if (error == ERROR_FILE_NOT_FOUND && depth == 0 && KeyExistsLocked(base) != ERROR_SUCCESS)
      return ERROR_KEY_DELETED;
    if (error == ERROR_SUCCESS && components.empty()) error = KeyExistsLocked(base);
    if (error != ERROR_FILE_NOT_FOUND || !create) {
      if (error == ERROR_SUCCESS) *key = at;
      return error;
    }
    return InTransaction([&]() -> DWORD {
      // Walk again under the write lock: another process may have made or
      // removed levels since.
      KeyId k = base;
      size_t d = 0;
      if (DWORD e = KeyExistsLocked(base)) return e;
      DWORD e = Walk(&k, components, &d);
      if (e == ERROR_SUCCESS) {
        *key = k;
        return ERROR_SUCCESS;
      }
      if (e != ERROR_FILE_NOT_FOUND) return e;
      for (; d < components.size(); ++d)
        if (DWORD ie = InsertKey(k, components[d], &k)) return ie;
      *key = k;
      if (created) *created = true;
      return ERROR_SUCCESS;
    });
  }

  DWORD KeyExists(KeyId key) override {
    Lock lock(mutex_);
    JoinSnapshot();
    return KeyExistsLocked(key);
  }

  DWORD QueryKeyInfo(KeyId key, KeyInfo* info) override {
    Lock lock(mutex_);
    if (DWORD e = TransactionError()) return e;
    JoinSnapshot();
    Use use(*key_info_);
    use.Bind(1, key);
    int rc = use.Step();
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return SqliteToWin32(rc);
    info->subkeys = static_cast<DWORD>(use.Int(0));
    info->max_subkey_length = static_cast<DWORD>(use.Int(1));
    info->values = static_cast<DWORD>(use.Int(2));
    info->max_value_name_length = static_cast<DWORD>(use.Int(3));
    info->max_value_length = static_cast<DWORD>(use.Int(4));
    return ERROR_SUCCESS;
  }

  DWORD ListSubkeys(KeyId key, std::vector<std::string>* names) override {
    Lock lock(mutex_);
    names->clear();
    return InRead([&]() -> DWORD {
      if (DWORD e = KeyExistsLocked(key)) return e;
      Use use(*list_subkeys_);
      use.Bind(1, key);
      int rc;
      while ((rc = use.Step()) == SQLITE_ROW) names->emplace_back(use.Blob(0));
      return SqliteToWin32(rc);
    });
  }

  DWORD ListSubkeysPage(KeyId key, std::string_view after, uint64_t skip, size_t limit,
                        std::vector<std::string>* names, uint64_t* names_signature) override {
    Lock lock(mutex_);
    names->clear();
    if (DWORD e = TransactionError()) return e;
    JoinSnapshot();
    Use use(*list_subkeys_page_);
    use.Bind(1, key).Bind(2, Fold(after)).Bind(3, AsSqlCount(limit)).Bind(4, AsSqlCount(skip));
    // The key's own row always comes (with its stamps), with a null name when
    // the page is empty.
    bool key_found = false;
    int rc;
    while ((rc = use.Step()) == SQLITE_ROW) {
      if (!key_found && names_signature != nullptr)
        *names_signature = StampSignature(key, {use.Int(1), use.Int(2), 0, 0, 0}, false,
                                          kSignatureNames);
      key_found = true;
      if (sqlite3_column_type(use.statement(), 0) != SQLITE_NULL) names->emplace_back(use.Blob(0));
    }
    if (rc != SQLITE_DONE) return SqliteToWin32(rc);
    return key_found ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  }

  DWORD ListValues(KeyId key, std::vector<StoredValue>* values) override {
    Lock lock(mutex_);
    values->clear();
    return InRead([&]() -> DWORD {
      if (DWORD e = KeyExistsLocked(key)) return e;
      Use use(*list_values_);
      use.Bind(1, key);
      int rc;
      while ((rc = use.Step()) == SQLITE_ROW) {
        StoredValue v;
        v.name = use.Blob(0);
        v.type = static_cast<DWORD>(use.Int(1));
        v.data = use.Blob(2);
        values->push_back(std::move(v));
      }
      return SqliteToWin32(rc);
    });
  }

  DWORD DeleteSubkey(KeyId parent, std::string_view name) override {
    Lock lock(mutex_);
    return InTransaction([&]() -> DWORD {
      if (DWORD e = KeyExistsLocked(parent)) return e;
      KeyId child = 0;
      if (DWORD e = FindChild(parent, name, &child)) return e;
      {
        Use use(*has_subkeys_);
        use.Bind(1, child);
        int rc = use.Step();
        if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
        if (rc != SQLITE_DONE) return SqliteToWin32(rc);
      }
      Use use(*delete_key_);
      use.Bind(1, child);
      return SqliteToWin32(use.Step());
    });
  }

  DWORD DeleteTree(KeyId key) override {
    Lock lock(mutex_);
    return InTransaction([&]() -> DWORD {
      if (DWORD e = KeyExistsLocked(key)) return e;
      return DeleteTreeLocked(key);
    });
  }

  DWORD GetValue(KeyId key, std::string_view name, DWORD* type, std::string* data) override {
    Lock lock(mutex_);
    if (DWORD e = TransactionError()) return e;
    JoinSnapshot();
    return GetValueLocked(key, name, type, data);
  }

  DWORD SetValue(KeyId key, std::string_view name, DWORD type, std::string_view data) override {
    Lock lock(mutex_);
    return InAutocommit([&] { return SetValueLocked(key, name, type, data); });
  }

  DWORD DeleteValue(KeyId key, std::string_view name) override {
    Lock lock(mutex_);
    return InAutocommit([&]() -> DWORD {
      {
        Use use(*delete_value_);
        use.Bind(1, key).Bind(2, Fold(name));
        if (DWORD e = SqliteToWin32(use.Step())) return e;
      }
      if (sqlite3_changes(db_) > 0) return ERROR_SUCCESS;
      if (DWORD e = KeyExistsLocked(key)) return e;
      return ERROR_FILE_NOT_FOUND;
    });
  }

  DWORD ReadPathValue(KeyId base, const std::vector<std::string_view>& components,
                      std::string_view name, KeyId* key, DWORD* type,
                      std::string* data) override {
    Lock lock(mutex_);
    *key = 0;
    if (DWORD e = TransactionError()) return e;
    if (components.size() == 1) {
      JoinSnapshot();
      return ReadChildValue(base, components[0], name, key, type, data);
    }
    return InRead([&]() -> DWORD {
      KeyId at = base;
      if (DWORD e = WalkFrom(&at, components)) return e;
      *key = at;
      return GetValueLocked(at, name, type, data);
    });
  }

  DWORD WritePathValue(KeyId base, const std::vector<std::string_view>& components, bool create,
                       std::string_view name, DWORD type, std::string_view data, KeyId* key,
                       bool* created) override {
    Lock lock(mutex_);
    if (created) *created = false;
    return InTransaction([&]() -> DWORD {
      KeyId at = base;
      size_t depth = 0;
      DWORD e = Walk(&at, components, &depth);
      if (e == ERROR_FILE_NOT_FOUND && create) {
        // A missing base shows as the insert's foreign-key error (ERROR_KEY_DELETED).
        for (; depth < components.size(); ++depth)
          if (DWORD ie = InsertKey(at, components[depth], &at)) return ie;
        if (created) *created = true;
        e = ERROR_SUCCESS;
      } else if (e == ERROR_FILE_NOT_FOUND && depth == 0) {
        if (DWORD ke = KeyExistsLocked(base)) return ke;
      }
      if (e != ERROR_SUCCESS) return e;
      *key = at;
      return SetValueLocked(at, name, type, data);
    });
  }

  DWORD ReadValues(const std::vector<ValueRequest>& requests,
                   std::vector<ValueResult>* results) override {
    Lock lock(mutex_);
    results->assign(requests.size(), ValueResult());
    if (DWORD e = TransactionError()) return e;
    return InRead([&]() -> DWORD {
      std::vector<std::string_view> components;
      for (size_t i = 0; i < requests.size(); ++i) {
        const ValueRequest& request = requests[i];
        ValueResult& result = (*results)[i];
        components.assign(request.components.begin(), request.components.end());
        KeyId at = request.base;
        if (components.size() == 1) {  // one statement: the child and its value
          result.error = ReadChildValue(at, components[0], request.name, &at, &result.type,
                                        &result.data);
        } else {
          result.error = WalkFrom(&at, components);
          if (result.error == ERROR_SUCCESS)
            result.error = GetValueLocked(at, request.name, &result.type, &result.data);
        }
        if (!IsBatchAnswer(result.error)) return result.error;
      }
      return ERROR_SUCCESS;
    });
  }

  DWORD FindMachines(const std::vector<std::string>& names,
                     std::vector<MachineLookup>* found) override {
    Lock lock(mutex_);
    found->assign(names.size(), MachineLookup());
    if (DWORD e = TransactionError()) return e;
    std::vector<std::string> folds;
    for (const std::string& name : names) folds.push_back(Fold(name));
    auto batch = [&]() -> DWORD {
      for (size_t at = 0; at < names.size(); at += kMachinesPerStatement) {
        size_t count = std::min(kMachinesPerStatement, names.size() - at);
        Use use(*find_machines_);
        for (size_t i = 0; i < count; ++i) use.Bind(static_cast<int>(i + 1), folds[at + i]);
        int rc;
        while ((rc = use.Step()) == SQLITE_ROW) {
          MachineLookup lookup;
          lookup.error = ERROR_SUCCESS;
          lookup.roots.info.name = use.Blob(1);
          lookup.roots.info.domain = use.Blob(2);
          lookup.roots.info.online = use.Int(3) != 0;
          lookup.roots.hklm = use.Int(4);
          lookup.roots.users = use.Int(5);
          for (size_t i = at; i < at + count; ++i)
            if (folds[i] == use.Blob(0)) (*found)[i] = lookup;
        }
        if (rc != SQLITE_DONE) return SqliteToWin32(rc);
      }
      return ERROR_SUCCESS;
    };
    // One statement is one state; more of them read in one transaction.
    if (names.size() > kMachinesPerStatement) return InRead(batch);
    JoinSnapshot();
    return batch();
  }

  DWORD ReadSubkeys(const std::vector<SubkeysRequest>& requests,
                    std::vector<SubkeysResult>* results) override {
    Lock lock(mutex_);
    results->assign(requests.size(), SubkeysResult());
    if (DWORD e = TransactionError()) return e;
    return InRead([&]() -> DWORD {
      for (size_t i = 0; i < requests.size(); ++i) {
        SubkeysResult& result = (*results)[i];
        result.error = ReadSubkeysLocked(requests[i], &result);
        if (result.error == ERROR_SUCCESS) continue;
        result.names.clear();
        result.values.clear();
        if (!IsBatchAnswer(result.error)) return result.error;
      }
      return ERROR_SUCCESS;
    });
  }

  DWORD BeginTransaction() override {
    mutex_.lock();  // held until the matching EndTransaction
    if (read_only_) {
      mutex_.unlock();
      return ERROR_ACCESS_DENIED;
    }
    if (scope_depth_ == 0) {
      EndSnapshot();
      if (DWORD e = Exec(*begin_immediate_)) {
        mutex_.unlock();
        return e;
      }
      scope_error_ = ERROR_SUCCESS;
      scope_doomed_ = false;
      scope_wrote_ = false;
    }
    ++scope_depth_;
    return ERROR_SUCCESS;
  }

  DWORD EndTransaction(bool commit) override {
    // The caller's BeginTransaction holds the mutex; this thread owns it.
    if (scope_depth_ == 0) return ERROR_INVALID_PARAMETER;
    DWORD result = ERROR_SUCCESS;
    if (!commit) scope_doomed_ = true;
    if (--scope_depth_ == 0) {
      // SQLite may have ended the transaction itself (a full disk, an I/O error).
      bool open = sqlite3_get_autocommit(db_) == 0;
      result = scope_error_;
      if (open && commit && !scope_doomed_ && result == ERROR_SUCCESS) {
        if (scope_wrote_) BumpSignal(false);
        result = Exec(*commit_);
        if (result == ERROR_SUCCESS && scope_wrote_) Committed();
      } else if (commit && result == ERROR_SUCCESS) {
        result = scope_doomed_ ? ERROR_CANCELLED : ERROR_CANTWRITE;
      }
      if (sqlite3_get_autocommit(db_) == 0) Exec(*rollback_);
    }
    mutex_.unlock();
    return result;
  }

  const std::atomic<uint64_t>* ChangeCounterWord() override {
    return signal_ ? signal_->ChangesWord() : nullptr;
  }

  uint64_t ChangeCounter() override {
    if (signal_) return signal_->Changes();
    Lock lock(mutex_);
    uint64_t version = 0;
    Use use(*data_version_);
    if (use.Step() == SQLITE_ROW) version = static_cast<uint64_t>(use.Int(0));
    // data_version counts the commits of other connections, local_commits_ ours.
    return (version << 32) ^ local_commits_.load();
  }

  uint64_t WaitForChange(uint64_t seen, uint32_t timeout_ms) override {
    if (signal_) return signal_->Wait(seen, timeout_ms);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    uint64_t now = ChangeCounter();
    while (now == seen && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kFallbackPollMs));
      now = ChangeCounter();
    }
    return now;
  }

  uint64_t LocalChanges() override { return local_commits_.load(); }

  StoreStatistics Statistics(bool every_process) override {
    StoreStatistics statistics;
    if (every_process && signal_) {
      statistics.statements = signal_->Statements();
      statistics.commits = signal_->Commits();
    } else {
      statistics.statements = local_statements_.load();
      statistics.commits = local_commits_.load();
    }
    return statistics;
  }

  DWORD CreateSubkeys(KeyId parent, const std::vector<std::string>& names) override {
    Lock lock(mutex_);
    return InTransaction([&]() -> DWORD {
      if (DWORD e = KeyExistsLocked(parent)) return e;
      for (const std::string& name : names) {
        KeyId child = 0;
        DWORD e = FindChild(parent, name, &child);
        if (e == ERROR_FILE_NOT_FOUND) e = InsertKey(parent, name, &child);
        if (e) return e;
      }
      return ERROR_SUCCESS;
    });
  }

  DWORD AppendUsage(KeyId parent, const std::vector<UsageRecord>& records) override {
    Lock lock(mutex_);
    if (records.empty()) {
      if (DWORD e = TransactionError()) return e;
      JoinSnapshot();
      return KeyExistsLocked(parent);
    }
    return InTransaction([&]() -> DWORD {
      for (size_t at = 0; at < records.size(); at += kUsageRowsPerStatement) {
        size_t rows = std::min(kUsageRowsPerStatement, records.size() - at);
        Statement* insert = append_usage_.get();
        std::unique_ptr<Statement> partial;
        if (rows != kUsageRowsPerStatement) {
          if (DWORD e = Prepare(&partial, AppendUsageSql(rows).c_str())) return e;
          insert = partial.get();
        }
        Use use(*insert);
        use.Bind(1, parent);
        for (size_t i = 0; i < rows; ++i) {
          const UsageRecord& r = records[at + i];
          int first = 2 + static_cast<int>(3 * i);
          use.Bind(first, Fold(r.name))
              .Bind(first + 1, r.time)
              .Bind(first + 2, static_cast<int64_t>(std::min<uint64_t>(r.bytes, INT64_MAX)));
        }
        if (DWORD e = SqliteToWin32(use.Step())) return e;
      }
      return KeyExistsLocked(parent);
    });
  }

  DWORD CompactUsage(KeyId parent, const UsageCompaction& bounds) override {
    Lock lock(mutex_);
    return InTransaction([&]() -> DWORD {
      if (DWORD e = KeyExistsLocked(parent)) return e;
      struct Fold {
        Statement& fold;
        Statement& drop;
        int64_t before;
      } folds[] = {{*fold_usage_hours_, *drop_usage_raw_, bounds.raw_before},
                   {*fold_usage_days_, *drop_usage_hours_, bounds.hourly_before}};
      for (Fold& f : folds) {
        {
          Use use(f.fold);
          use.Bind(1, parent).Bind(2, f.before);
          if (DWORD e = SqliteToWin32(use.Step())) return e;
        }
        Use use(f.drop);
        use.Bind(1, parent).Bind(2, f.before);
        if (DWORD e = SqliteToWin32(use.Step())) return e;
      }
      Use use(*drop_usage_days_);
      use.Bind(1, parent).Bind(2, bounds.drop_before);
      return SqliteToWin32(use.Step());
    });
  }

  DWORD ReadUsage(KeyId parent, const std::vector<std::string>& names, int64_t since,
                  std::vector<UsageSeries>* series) override {
    Lock lock(mutex_);
    series->clear();
    if (DWORD e = TransactionError()) return e;
    // Rows of (name, resolution, time, bytes); a NULL time: the subkey has none.
    auto collect = [&](Use& use) -> int {
      int rc;
      while ((rc = use.Step()) == SQLITE_ROW) {
        std::string_view name = use.Blob(0);
        if (series->empty() || series->back().name != name) series->push_back({std::string(name), {}});
        if (sqlite3_column_type(use.statement(), 2) == SQLITE_NULL) continue;
        series->back().samples.push_back({use.Int(2), static_cast<uint64_t>(use.Int(3)),
                                          static_cast<UsageResolution>(use.Int(1))});
      }
      return rc;
    };
    return InRead([&]() -> DWORD {
      if (names.empty()) {
        Use use(*read_all_usage_);
        use.Bind(1, parent).Bind(2, since);
        if (int rc = collect(use); rc != SQLITE_DONE) return SqliteToWin32(rc);
      }
      for (const std::string& name : names) {
        Use use(*read_usage_);
        use.Bind(1, parent).Bind(2, Fold(name)).Bind(3, since);
        if (int rc = collect(use); rc != SQLITE_DONE) return SqliteToWin32(rc);
      }
      // Each resolution's rows came in time order: oldest first across them.
      for (UsageSeries& one : *series)
        std::stable_sort(one.samples.begin(), one.samples.end(),
                         [](const UsageSample& a, const UsageSample& b) { return a.time < b.time; });
      return KeyExistsLocked(parent);
    });
  }

  // A subtree's first signature marks its key watched (one write, which no
  // writer can overlap: each then counts below it, or committed before it);
  // when that cannot be done at once (a process that may only read, or
  // another writer's long transaction), the subtree's own stamps are hashed.
  DWORD Signature(KeyId key, bool subtree, unsigned parts, uint64_t* hash) override {
    *hash = 0;
    ChangeStamps stamps;
    bool watched = false;
    DWORD e = OnWatchConnection([&](StampStatements& s) { return ReadStamps(s, key, &stamps, &watched); });
    if (e != ERROR_SUCCESS) return e;
    if (subtree && !watched) {
      if (WatchSubtree(key) == ERROR_SUCCESS) {
        e = OnWatchConnection([&](StampStatements& s) { return ReadStamps(s, key, &stamps, &watched); });
      } else {
        e = OnWatchConnection([&](StampStatements& s) { return HashSubtree(s, key, &stamps); });
      }
      if (e != ERROR_SUCCESS) return e;
    }
    *hash = StampSignature(key, stamps, subtree, parts);
    return ERROR_SUCCESS;
  }

  DWORD SubkeyStamps(KeyId key, std::vector<SubkeyStamp>* stamps) override {
    stamps->clear();
    return OnWatchConnection([&](StampStatements& s) -> DWORD {
      ChangeStamps own;
      bool watched = false;
      if (DWORD e = ReadStamps(s, key, &own, &watched)) return e;
      std::unordered_map<KeyId, uint64_t> hashes;  // by subkey: its subtree's stamps
      {
        Use use(*s.stamps_below);
        use.Bind(1, key);
        int rc;
        while ((rc = use.Step()) == SQLITE_ROW)
          hashes[use.Int(0)] ^=
              OwnStampsHash(use.Int(1), use.Int(2), use.Int(3), use.Int(4), use.Int(5));
        if (rc != SQLITE_DONE) return SqliteToWin32(rc);
      }
      Use use(*s.subkey_ids);
      use.Bind(1, key);
      int rc;
      while ((rc = use.Step()) == SQLITE_ROW)
        stamps->push_back({std::string(use.Blob(0)), hashes[use.Int(1)]});
      return SqliteToWin32(rc);
    });
  }

 private:
  DWORD Prepare(std::unique_ptr<Statement>* s, const char* sql) {
    *s = std::make_unique<Statement>();
    return SqliteToWin32((*s)->Prepare(db_, sql, [this] { CountStatement(); }));
  }
  DWORD PrepareAll();
  DWORD CreateSchema(std::string* message);

  // The statements that read change stamps, on either connection.
  struct StampStatements {
    Statement* key_stamps;
    Statement* stamps_below;
    Statement* subkey_ids;
  };

  // KEY's stamps; ERROR_KEY_DELETED when it is gone.
  static DWORD ReadStamps(StampStatements& s, KeyId key, ChangeStamps* stamps, bool* watched) {
    Use use(*s.key_stamps);
    use.Bind(1, key);
    int rc = use.Step();
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return SqliteToWin32(rc);
    *stamps = {use.Int(0), use.Int(1), use.Int(2), use.Int(3), use.Int(4), use.Int(6)};
    *watched = use.Int(5) != 0;
    return ERROR_SUCCESS;
  }

  // KEY's stamps with, in place of the counts below it, the hashes of the own
  // stamps of every key below it (one part each).
  static DWORD HashSubtree(StampStatements& s, KeyId key, ChangeStamps* stamps) {
    bool watched = false;
    if (DWORD e = ReadStamps(s, key, stamps, &watched)) return e;
    stamps->below_names = stamps->below_values = 0;
    Use use(*s.stamps_below);
    use.Bind(1, key);
    int rc;
    while ((rc = use.Step()) == SQLITE_ROW) {
      stamps->below_names ^=
          static_cast<int64_t>(OwnStampsHash(use.Int(1), use.Int(2), use.Int(3), -1, -1));
      stamps->below_values ^= static_cast<int64_t>(
          OwnStampsHash(use.Int(1), use.Int(2), -1, use.Int(4), use.Int(5)));
    }
    return SqliteToWin32(rc);
  }

  // Marks KEY's subtree watched, on the watch connection; fails rather than
  // wait longer than kWatchTimeoutMs for another writer.
  DWORD WatchSubtree(KeyId key) {
    if (read_only_) return ERROR_ACCESS_DENIED;
    std::lock_guard<std::mutex> lock(watch_mutex_);
    WatchConnection* w = Watch();
    if (w == nullptr) return ERROR_CANTOPEN;
    if (DWORD e = Exec(*w->begin_immediate)) return e;
    DWORD e;
    {
      Use use(*w->watch_subtree);
      use.Bind(1, key);
      e = SqliteToWin32(use.Step());
    }
    if (e == ERROR_SUCCESS) e = Exec(*w->commit);
    if (e != ERROR_SUCCESS) Exec(*w->rollback);
    return e;
  }

  // Runs BODY(StampStatements&) as one read of what is committed, on the watch
  // connection (opened on first use), so that it never holds up the calls of
  // the process's other threads; without that connection, on the main one.
  template <class Body>
  DWORD OnWatchConnection(Body body) {
    {
      std::lock_guard<std::mutex> lock(watch_mutex_);
      if (WatchConnection* w = Watch()) {
        if (DWORD e = Exec(*w->begin)) return e;
        StampStatements s{w->key_stamps.get(), w->stamps_below.get(), w->subkey_ids.get()};
        DWORD e = body(s);
        DWORD c = Exec(*w->commit);
        if (c != ERROR_SUCCESS) Exec(*w->rollback);
        return e != ERROR_SUCCESS ? e : c;
      }
    }
    Lock lock(mutex_);
    StampStatements s{key_stamps_.get(), stamps_below_.get(), subkey_ids_.get()};
    return InRead([&] { return body(s); });
  }

  // Runs BODY inside BEGIN IMMEDIATE ... COMMIT; rolls back when it fails.
  // Inside this thread's transaction scope, BODY runs in a savepoint of it.
  // The change signal moves before the commit and after it (see
  // shared_change_signal.h for why both).
  template <class Body>
  DWORD InTransaction(Body body) {
    if (read_only_) return ERROR_ACCESS_DENIED;
    if (scope_depth_ > 0) {
      if (DWORD e = TransactionError()) return e;
      if (DWORD e = Exec(*savepoint_)) return e;
      DWORD e = body();
      if (e != ERROR_SUCCESS) {
        if (sqlite3_get_autocommit(db_) == 0) Exec(*rollback_to_savepoint_);
        NoteScopeFailure(e);
      } else {
        scope_wrote_ = true;
      }
      if (sqlite3_get_autocommit(db_) == 0) Exec(*release_savepoint_);
      return e;
    }
    EndSnapshot();
    if (DWORD e = Exec(*begin_immediate_)) return e;
    DWORD e = body();
    if (e == ERROR_SUCCESS) {
      BumpSignal(false);
      e = Exec(*commit_);
    }
    if (e != ERROR_SUCCESS) {
      Exec(*rollback_);
      return e;
    }
    Committed();
    return ERROR_SUCCESS;
  }

  // A write of one statement: autocommit, or a part of this thread's scope.
  template <class Body>
  DWORD InAutocommit(Body body) {
    if (scope_depth_ > 0) {
      if (DWORD e = TransactionError()) return e;
      DWORD e = body();
      if (e == ERROR_SUCCESS) scope_wrote_ = true;
      else NoteScopeFailure(e);
      return e;
    }
    EndSnapshot();
    BumpSignal(false);
    DWORD e = body();
    if (e == ERROR_SUCCESS) Committed();
    return e;
  }

  // Runs BODY inside one read transaction, so that what it reads is one state
  // (within a transaction scope, inside that; else in the kept snapshot when
  // there is one).
  template <class Body>
  DWORD InRead(Body body) {
    if (scope_depth_ > 0) {
      if (DWORD e = TransactionError()) return e;
      return body();
    }
    if (JoinSnapshot()) return body();
    if (DWORD e = Exec(*begin_)) return e;
    DWORD e = body();
    DWORD c = Exec(*commit_);
    if (c != ERROR_SUCCESS) Exec(*rollback_);
    return e != ERROR_SUCCESS ? e : c;
  }

  // Before a read: true when it runs in the kept snapshot (read_snapshot.h).
  // Inside this thread's scope, the scope's transaction is read instead.
  bool JoinSnapshot() { return scope_depth_ == 0 && snapshot_ && snapshot_->Enter(); }
  // Before a write outside a scope, which needs the connection out of any
  // read transaction.
  void EndSnapshot() {
    if (snapshot_) snapshot_->End();
  }

  // After every commit of this process.
  void Committed() {
    ++local_commits_;
    if (signal_) signal_->CountCommit();
    BumpSignal(true);
  }
  void BumpSignal(bool wake) {
    if (signal_) signal_->Bump(wake);
  }
  void CountStatement() {
    ++local_statements_;
    if (signal_) signal_->CountStatement();
  }

  // Within a scope: a failure that SQLite answered by ending the transaction
  // (a full disk, an I/O error) fails every later call of the scope too.
  void NoteScopeFailure(DWORD e) {
    if (sqlite3_get_autocommit(db_) != 0 && scope_error_ == ERROR_SUCCESS) scope_error_ = e;
  }
  DWORD TransactionError() const { return scope_depth_ > 0 ? scope_error_ : ERROR_SUCCESS; }

  DWORD GetValueLocked(KeyId key, std::string_view name, DWORD* type, std::string* data) {
    {
      Use use(*get_value_);
      use.Bind(1, key).Bind(2, Fold(name));
      int rc = use.Step();
      if (rc == SQLITE_ROW) {
        *type = static_cast<DWORD>(use.Int(0));
        data->assign(use.Blob(1));
        return ERROR_SUCCESS;
      }
      if (rc != SQLITE_DONE) return SqliteToWin32(rc);
    }
    if (DWORD e = KeyExistsLocked(key)) return e;
    return ERROR_FILE_NOT_FOUND;
  }

  DWORD SetValueLocked(KeyId key, std::string_view name, DWORD type, std::string_view data) {
    Use use(*set_value_);
    use.Bind(1, key).Bind(2, Fold(name)).Bind(3, name).Bind(4, type).Bind(5, data);
    return SqliteToWin32(use.Step());
  }

  // The value NAME of the subkey CHILD of PARENT in one statement.
  DWORD ReadChildValue(KeyId parent, std::string_view child, std::string_view name, KeyId* key,
                       DWORD* type, std::string* data) {
    {
      Use use(*child_value_);
      use.Bind(1, parent).Bind(2, Fold(child)).Bind(3, Fold(name));
      int rc = use.Step();
      if (rc == SQLITE_ROW) {
        *key = use.Int(0);
        if (use.Int(1) == 0) return ERROR_FILE_NOT_FOUND;
        *type = static_cast<DWORD>(use.Int(2));
        data->assign(use.Blob(3));
        return ERROR_SUCCESS;
      }
      if (rc != SQLITE_DONE) return SqliteToWin32(rc);
    }
    if (DWORD e = KeyExistsLocked(parent)) return e;
    return ERROR_FILE_NOT_FOUND;
  }

  // Walks from *AT through every level; a missing first level of a base that
  // is gone is ERROR_KEY_DELETED.
  DWORD WalkFrom(KeyId* at, const std::vector<std::string_view>& components) {
    KeyId base = *at;
    size_t depth = 0;
    DWORD e = Walk(at, components, &depth);
    if (e == ERROR_FILE_NOT_FOUND && depth == 0)
      if (DWORD ke = KeyExistsLocked(base)) return ke;
    return e;  // with no levels, the value read that follows tells a missing base
  }

  DWORD FindMachineLocked(std::string_view name, MachineRoots* roots) {
    Use use(*find_machine_);
    use.Bind(1, Fold(name));
    int rc = use.Step();
    if (rc == SQLITE_DONE) return ERROR_BAD_NETPATH;
    if (rc != SQLITE_ROW) return SqliteToWin32(rc);
    if (roots) {
      roots->info.name = use.Blob(0);
      roots->info.domain = use.Blob(1);
      roots->info.online = use.Int(2) != 0;
      roots->hklm = use.Int(3);
      roots->users = use.Int(4);
    }
    return ERROR_SUCCESS;
  }

  DWORD KeyExistsLocked(KeyId key) { return ExistsWith(*key_exists_, key); }

  static DWORD ExistsWith(Statement& key_exists, KeyId key) {
    Use use(key_exists);
    use.Bind(1, key);
    int rc = use.Step();
    if (rc == SQLITE_ROW) return ERROR_SUCCESS;
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : SqliteToWin32(rc);
  }

  // The statements of the signature connection.
  struct WatchConnection {
    sqlite3* db = nullptr;
    std::unique_ptr<Statement> begin, begin_immediate, commit, rollback, key_stamps, stamps_below,
        subkey_ids, watch_subtree;
    // close_v2 waits for the statements, which the members finalize after this.
    ~WatchConnection() { sqlite3_close_v2(db); }
  };

  // The signature connection, opened on the first call; null when it cannot be.
  // Called with watch_mutex_ held.
  WatchConnection* Watch() {
    if (watch_tried_) return watch_.get();
    watch_tried_ = true;
    auto w = std::make_unique<WatchConnection>();
    int flags = SQLITE_OPEN_NOMUTEX | (read_only_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    if (sqlite3_open_v2(path_.c_str(), &w->db, flags, nullptr) != SQLITE_OK) return nullptr;
    // Its reads never wait for writers (WAL); only WatchSubtree's write does.
    sqlite3_busy_timeout(w->db, kWatchTimeoutMs);
    const std::pair<std::unique_ptr<Statement>*, const char*> entries[] = {
        {&w->begin, "BEGIN"},
        {&w->begin_immediate, "BEGIN IMMEDIATE"},
        {&w->commit, "COMMIT"},
        {&w->rollback, "ROLLBACK"},
        {&w->key_stamps, kSqlKeyStamps},
        {&w->stamps_below, kSqlStampsBelow},
        {&w->subkey_ids, kSqlSubkeyIds},
        {&w->watch_subtree, kSqlWatchSubtree}};
    for (const auto& [statement, sql] : entries) {
      *statement = std::make_unique<Statement>();
      if ((*statement)->Prepare(w->db, sql, [this] { CountStatement(); }) != SQLITE_OK)
        return nullptr;
    }
    watch_ = std::move(w);
    return watch_.get();
  }

  DWORD FindChild(KeyId parent, std::string_view name, KeyId* child) {
    Use use(*find_child_);
    use.Bind(1, parent).Bind(2, Fold(name));
    int rc = use.Step();
    if (rc == SQLITE_ROW) {
      *child = use.Int(0);
      return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : SqliteToWin32(rc);
  }

  // Follows COMPONENTS from *AT; *DEPTH counts the levels found.
  // Walks COMPONENTS from level *DEPTH on, down from *AT, a chain of levels a
  // statement: *AT ends at the deepest key found and *DEPTH counts the levels
  // found. ERROR_FILE_NOT_FOUND for a missing level; ERROR_KEY_DELETED when
  // the first level is missing because *AT itself is gone.
  DWORD Walk(KeyId* at, const std::vector<std::string_view>& components, size_t* depth) {
    while (*depth < components.size()) {
      size_t levels = std::min(kWalkChain, components.size() - *depth);
      Use use(*walk_[levels]);
      use.Bind(1, *at);
      for (size_t i = 0; i < levels; ++i)
        use.Bind(static_cast<int>(i + 3), Fold(components[*depth + i]));
      int rc = use.Step();
      if (rc != SQLITE_ROW) return SqliteToWin32(rc);
      if (use.Int(0) == 0) return *depth == 0 ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
      for (size_t i = 0; i < levels; ++i, ++*depth) {
        if (sqlite3_column_type(use.statement(), static_cast<int>(i + 1)) == SQLITE_NULL)
          return ERROR_FILE_NOT_FOUND;
        *at = use.Int(static_cast<int>(i + 1));
      }
    }
    return ERROR_SUCCESS;
  }

  // One request of ReadSubkeys: walks all but the last kWalkChain levels,
  // then reads the rest with the key's subkeys in one statement (and, when
  // that finds no subkey, walks them to tell a missing key from an empty one).
  DWORD ReadSubkeysLocked(const SubkeysRequest& request, SubkeysResult* result) {
    std::vector<std::string_view> components(request.components.begin(),
                                             request.components.end());
    KeyId at = request.base;
    size_t depth = 0;
    size_t first = components.size() > kWalkChain ? components.size() - kWalkChain : 0;
    std::vector<std::string_view> prefix(components.begin(), components.begin() + first);
    if (DWORD e = Walk(&at, prefix, &depth)) return e;
    size_t levels = components.size() - first;
    {
      Use use(*subkeys_[request.values ? 1 : 0][levels]);
      use.Bind(1, at);
      for (size_t i = 0; i < levels; ++i)
        use.Bind(static_cast<int>(i + 3), Fold(components[first + i]));
      sqlite3_stmt* row = use.statement();
      int rc;
      KeyId child = 0;
      while ((rc = use.Step()) == SQLITE_ROW) {
        result->key = use.Int(0);
        if (result->names.empty() || use.Int(1) != child) {
          child = use.Int(1);
          result->names.emplace_back(use.Blob(2));
          if (request.values) result->values.emplace_back();
        }
        if (sqlite3_column_type(row, 3) == SQLITE_NULL) continue;  // no values
        StoredValue value;
        value.name = use.Blob(3);
        value.type = static_cast<DWORD>(use.Int(4));
        value.data = use.Blob(5);
        result->values.back().push_back(std::move(value));
      }
      if (rc != SQLITE_DONE) return SqliteToWin32(rc);
      if (!result->names.empty()) return ERROR_SUCCESS;
    }
    // No subkeys: the key has none, or it is not there.
    std::vector<std::string_view> rest(components.begin() + first, components.end());
    size_t found = 0;
    DWORD e = rest.empty() ? KeyExistsLocked(at) : Walk(&at, rest, &found);
    if (e == ERROR_KEY_DELETED && first > 0) e = ERROR_FILE_NOT_FOUND;
    if (e == ERROR_SUCCESS) result->key = at;
    return e;
  }

  // PARENT 0 makes a root.
  DWORD InsertKey(KeyId parent, std::string_view name, KeyId* id) {
    Use use(*insert_key_);
    if (parent != 0) use.Bind(1, parent);
    use.Bind(2, Fold(name)).Bind(3, name);
    if (DWORD e = SqliteToWin32(use.Step())) return e;
    *id = sqlite3_last_insert_rowid(db_);
    return ERROR_SUCCESS;
  }

  // Deletes the deepest keys first, so that no cascade recurses deeper than one
  // level (SQLite bounds the depth of cascades).
  DWORD DeleteTreeLocked(KeyId key) {
    std::vector<KeyId> ids;
    {
      Use use(*subtree_);
      use.Bind(1, key);
      int rc;
      while ((rc = use.Step()) == SQLITE_ROW) ids.push_back(use.Int(0));
      if (rc != SQLITE_DONE) return SqliteToWin32(rc);
    }
    for (KeyId id : ids) {
      Use use(*delete_key_);
      use.Bind(1, id);
      if (DWORD e = SqliteToWin32(use.Step())) return e;
    }
    return ERROR_SUCCESS;
  }

  SnapshotMutex mutex_;  // the connection's; every call takes it
  std::string path_;
  bool read_only_ = false;
  sqlite3* db_ = nullptr;
  std::unique_ptr<SharedChangeSignal> signal_;  // null: ask data_version instead
  std::unique_ptr<ReadSnapshot> snapshot_;      // null without signal_
  std::atomic<uint64_t> local_commits_{0};
  std::atomic<uint64_t> local_statements_{0};
  // This thread's transaction scope (only its owner, who holds mutex_, reads them).
  int scope_depth_ = 0;
  DWORD scope_error_ = ERROR_SUCCESS;
  bool scope_doomed_ = false;  // an inner scope ended without committing
  bool scope_wrote_ = false;

  std::unique_ptr<Statement> begin_, begin_immediate_, commit_, rollback_, data_version_,
      savepoint_, release_savepoint_, rollback_to_savepoint_;
  std::unique_ptr<Statement> find_machine_, list_machines_, insert_machine_, delete_machine_,
      set_online_;
  std::unique_ptr<Statement> key_exists_, find_child_, insert_key_, delete_key_, has_subkeys_,
      subtree_, list_subkeys_, list_subkeys_page_, key_info_, key_stamps_, stamps_below_,
      subkey_ids_;
  std::unique_ptr<Statement> get_value_, set_value_, delete_value_, list_values_, child_value_;
  // walk_[N] and subkeys_[VALUES][N] go N levels down (walk_[0] is never used).
  std::unique_ptr<Statement> walk_[kWalkChain + 1], subkeys_[2][kWalkChain + 1], find_machines_;
  std::mutex watch_mutex_;  // guards the two below
  bool watch_tried_ = false;
  std::unique_ptr<WatchConnection> watch_;

  std::unique_ptr<Statement> append_usage_, fold_usage_hours_, fold_usage_days_, drop_usage_raw_,
      drop_usage_hours_, drop_usage_days_, read_usage_, read_all_usage_;
};

// A file with no write permission bit at all is opened read-only even by root
// (who passes every access() check), so that the rule "the store's permissions
// decide" holds for every user.
bool MayWrite(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return true;  // created on open
  return access(path.c_str(), W_OK) == 0 && (st.st_mode & 0222) != 0;
}

DWORD SqliteStore::Open(const std::string& path, std::string* message) {
  path_ = path;
  std::error_code ignored;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
  read_only_ = !MayWrite(path);
  int flags = SQLITE_OPEN_NOMUTEX | (read_only_ ? SQLITE_OPEN_READONLY
                                                : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) return SqliteToWin32(rc);
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  const char* pragmas = read_only_ ? "PRAGMA foreign_keys=ON;" : kSqlPragmas;
  // Switching a new file to WAL needs an exclusive lock, and SQLite answers
  // SQLITE_BUSY at once (not through the busy handler) when processes that open
  // the same new file race for it: try again until the busy timeout.
  DWORD e = ERROR_SUCCESS;
  for (int waited = 0; waited < kBusyTimeoutMs; waited += kOpenRetryMs) {
    rc = sqlite3_exec(db_, pragmas, nullptr, nullptr, nullptr);
    e = rc == SQLITE_OK ? CreateSchema(message) : SqliteToWin32(rc);
    if (e != kErrorBusy) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kOpenRetryMs));
  }
  if (e != ERROR_SUCCESS) return e;
  signal_ = SharedChangeSignal::Open(path, !read_only_);
  if (DWORD e = PrepareAll()) return e;
  // Without the shared signal, the counter is data_version, which an open read
  // transaction would hold still: no kept snapshot then.
  if (signal_) {
    ReadSnapshot::Transaction transaction;
    transaction.begin = [this] { return Exec(*begin_); };
    transaction.end = [this] {
      if (Exec(*commit_) != ERROR_SUCCESS) Exec(*rollback_);
    };
    transaction.open = [this] { return sqlite3_get_autocommit(db_) == 0; };
    snapshot_ = std::make_unique<ReadSnapshot>(*signal_, mutex_.native(), std::move(transaction));
    mutex_.Attach(snapshot_.get());
  }
  return ERROR_SUCCESS;
}

// The schema version of the file: 0 when it has none yet (a new file).
DWORD ReadSchemaVersion(sqlite3* db, int* version) {
  *version = 0;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db,
                              "SELECT value FROM meta WHERE name='schema_version' AND EXISTS"
                              " (SELECT 1 FROM sqlite_schema WHERE name='meta')",
                              -1, &stmt, nullptr);
  if (rc == SQLITE_ERROR) return ERROR_SUCCESS;  // no meta table: an empty file
  if (rc != SQLITE_OK) return SqliteToWin32(rc);
  rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) *version = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : SqliteToWin32(rc);
}

// Makes the tables of a new file and upgrades an older one (in one write
// transaction: nothing changes when a step fails); refuses a newer file without
// touching it. *MESSAGE says why an upgrade cannot be made.
DWORD SqliteStore::CreateSchema(std::string* message) {
  int version = 0;
  if (DWORD e = ReadSchemaVersion(db_, &version)) return e;
  if (version == kStoreSchemaVersion) return ERROR_SUCCESS;
  if (version > kStoreSchemaVersion) return ERROR_BADDB;
  if (read_only_) {
    if (version != 0)
      *message = "it was made by an older version (store schema " + std::to_string(version) +
                 ") and this process may not upgrade it";
    return ERROR_BADDB;
  }
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return SqliteToWin32(rc);
  // Another process may have made or upgraded the tables meanwhile: read the
  // version again under the write lock.
  DWORD e = ReadSchemaVersion(db_, &version);
  if (e == ERROR_SUCCESS && version > kStoreSchemaVersion) e = ERROR_BADDB;
  if (e != ERROR_SUCCESS) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return e;
  }
  if (version == 0)
    rc = CreateStoreSchema(db_);
  else if (version < kStoreSchemaVersion)
    rc = MigrateStoreSchema(db_, version, message);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!message->empty())
      *message = "it was made by an older version (store schema " + std::to_string(version) +
                 ") and cannot be upgraded: " + *message;
    return rc == SQLITE_CONSTRAINT ? ERROR_BADDB : SqliteToWin32(rc);
  }
  if (DWORD e = ReadSchemaVersion(db_, &version)) return e;
  return version == kStoreSchemaVersion ? ERROR_SUCCESS : ERROR_BADDB;
}

DWORD SqliteStore::PrepareAll() {
  const std::string append_usage_sql = AppendUsageSql(kUsageRowsPerStatement);
  struct Entry {
    std::unique_ptr<Statement>* statement;
    const char* sql;
  };
  const Entry entries[] = {
      {&begin_, "BEGIN"},
      {&begin_immediate_, "BEGIN IMMEDIATE"},
      {&commit_, "COMMIT"},
      {&rollback_, "ROLLBACK"},
      {&data_version_, "PRAGMA data_version"},
      {&find_machine_, "SELECT name, domain, online, hklm, users FROM machines WHERE fold=?1"},
      {&list_machines_, "SELECT name, domain, online FROM machines ORDER BY fold"},
      {&insert_machine_,
       "INSERT INTO machines(fold, name, domain, online, hklm, users) VALUES(?1,?2,?3,1,?4,?5)"},
      {&delete_machine_, "DELETE FROM machines WHERE fold=?1"},
      {&set_online_, "UPDATE machines SET online=?1 WHERE fold=?2"},
      {&key_exists_, "SELECT 1 FROM keys WHERE id=?1"},
      {&find_child_, "SELECT id FROM keys WHERE parent=?1 AND fold=?2"},
      {&insert_key_, kSqlInsertKey},
      {&delete_key_, "DELETE FROM keys WHERE id=?1"},
      {&has_subkeys_, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1"},
      {&subtree_,
       "WITH RECURSIVE t(id, depth) AS (SELECT ?1, 0 UNION ALL"
       " SELECT keys.id, t.depth + 1 FROM keys JOIN t ON keys.parent = t.id)"
       " SELECT id FROM t ORDER BY depth DESC"},
      {&list_subkeys_, kSqlListSubkeys},
      // The key joined with its page: the first name of the page is found by
      // walking the index past ?4 names after ?2, then ?3 names are read from it.
      {&list_subkeys_page_,
       "SELECT c.name, p.born, p.names_stamp FROM keys p"
       " LEFT JOIN keys c ON c.parent = p.id AND c.fold >="
       " (SELECT fold FROM keys WHERE parent = ?1 AND fold > ?2 ORDER BY fold LIMIT 1 OFFSET ?4)"
       " WHERE p.id = ?1 ORDER BY c.fold LIMIT ?3"},
      {&key_stamps_, kSqlKeyStamps},
      {&stamps_below_, kSqlStampsBelow},
      {&subkey_ids_, kSqlSubkeyIds},
      {&key_info_,
       "SELECT subkeys, max_subkey_length, value_count, max_value_name_length, max_value_length"
       " FROM keys WHERE id=?1"},
      {&savepoint_, "SAVEPOINT part"},
      {&release_savepoint_, "RELEASE part"},
      {&rollback_to_savepoint_, "ROLLBACK TO part"},
      // The child's id, whether it has the value, and the value.
      {&child_value_,
       "SELECT k.id, v.key IS NOT NULL, v.type, v.data FROM keys k"
       " LEFT JOIN reg_values v ON v.key = k.id AND v.fold = ?3"
       " WHERE k.parent = ?1 AND k.fold = ?2"},
      {&get_value_, kSqlGetValue},
      {&set_value_, kSqlSetValue},
      {&delete_value_, "DELETE FROM reg_values WHERE key=?1 AND fold=?2"},
      {&list_values_, "SELECT name, type, data FROM reg_values WHERE key=?1 ORDER BY fold"},
      {&append_usage_, append_usage_sql.c_str()},
      {&fold_usage_hours_, kFoldUsageIntoHours},
      {&fold_usage_days_, kFoldUsageIntoDays},
      {&drop_usage_raw_, kDropUsageSamples},
      {&drop_usage_hours_, kDropUsageHours},
      {&drop_usage_days_, kDropUsageDays},
      // The subkey alone (no samples) or with each sample; and every subkey's
      // samples, by subkey in enumeration order. In the order of the primary
      // key (no sorter over the rows): ReadUsage puts each series in time order.
      {&read_usage_,
       "SELECT k.name, h.resolution, h.time, h.bytes FROM keys k"
       " LEFT JOIN usage_history h ON h.key = k.id AND h.time >= ?3"
       " WHERE k.parent = ?1 AND k.fold = ?2 ORDER BY h.resolution, h.time"},
      {&read_all_usage_,
       "SELECT k.name, h.resolution, h.time, h.bytes FROM keys k"
       " JOIN usage_history h ON h.key = k.id"
       " WHERE k.parent = ?1 AND h.time >= ?2 ORDER BY k.fold, h.resolution, h.time"},
  };
  for (const Entry& e : entries)
    if (DWORD error = Prepare(e.statement, e.sql)) return error;
  for (size_t levels = 0; levels <= kWalkChain; ++levels) {
    if (levels > 0)
      if (DWORD error = Prepare(&walk_[levels], WalkSql(levels).c_str())) return error;
    for (bool values : {false, true})
      if (DWORD error = Prepare(&subkeys_[values][levels], SubkeysSql(levels, values).c_str()))
        return error;
  }
  return Prepare(&find_machines_, FindMachinesSql().c_str());
}

}  // namespace

DWORD OpenSqliteStore(const std::string& path, std::shared_ptr<Store>* store,
                      std::string* message) {
  auto s = std::make_shared<SqliteStore>();
  std::string why;
  if (DWORD e = s->Open(path, &why)) {
    if (message) *message = why;
    return e;
  }
  *store = std::move(s);
  return ERROR_SUCCESS;
}

}  // namespace zarvel::host
