// The machine store on one SQLite file (tables: platform/store/store_schema.h).
//
// One connection per store per process, guarded by a mutex; every statement is
// prepared once when the connection opens and reused. WAL lets many processes
// read and write at once; synchronous=FULL makes each commit durable. A write
// that first reads (a path walk that creates, a delete that checks) runs in
// BEGIN IMMEDIATE: a deferred transaction that upgrades would get SQLITE_BUSY at
// once, whatever the busy timeout. Single-statement writes run in autocommit.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/kernel/identity.h"
#include "platform/store/store.h"
#include "platform/store/store_migration.h"
#include "platform/store/store_schema.h"
#include "platform/text/text.h"

namespace zarvel::host {
namespace {

constexpr int kBusyTimeoutMs = 30000;
constexpr int kOpenRetryMs = 5;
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

// A prepared statement, reset after every use by Use.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  int Prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Binds, steps and reads one use of a statement; resets it when done.
class Use {
 public:
  explicit Use(Statement& s) : stmt_(s.get()) {}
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
  int Step() { return sqlite3_step(stmt_); }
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

uint64_t Mix(uint64_t hash, std::string_view bytes) {
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  // The length ends each field, so that ("ab","c") and ("a","bc") differ.
  for (size_t n = bytes.size(), i = 0; i < 8; ++i, n >>= 8) hash = (hash ^ (n & 0xff)) * 1099511628211ull;
  return hash;
}

class SqliteStore final : public Store {
 public:
  // close_v2 waits for the statements, which the members finalize after this.
  ~SqliteStore() override { sqlite3_close_v2(db_); }

  DWORD Open(const std::string& path, std::string* message);

  const std::string& path() const override { return path_; }
  bool read_only() const override { return read_only_; }

  DWORD FindMachine(std::string_view name, MachineRoots* roots) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FindMachineLocked(name, roots);
  }

  DWORD ListMachines(std::vector<MachineInfo>* machines) override {
    std::lock_guard<std::mutex> lock(mutex_);
    machines->clear();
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
    std::lock_guard<std::mutex> lock(mutex_);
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
    std::lock_guard<std::mutex> lock(mutex_);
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
    std::lock_guard<std::mutex> lock(mutex_);
    Use use(*set_online_);
    use.Bind(1, online ? 1 : 0).Bind(2, Fold(name));
    if (DWORD e = SqliteToWin32(use.Step())) return e;
    if (sqlite3_changes(db_) == 0) return ERROR_BAD_NETPATH;
    ++local_commits_;
    return ERROR_SUCCESS;
  }

  DWORD OpenPath(KeyId base, const std::vector<std::string_view>& components, bool create,
                 KeyId* key, bool* created) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (created) *created = false;
    // Most opens find every level: walk without a write transaction first.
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
    std::lock_guard<std::mutex> lock(mutex_);
    return KeyExistsLocked(key);
  }

  DWORD QueryKeyInfo(KeyId key, KeyInfo* info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return InRead([&]() -> DWORD {
      if (DWORD e = KeyExistsLocked(key)) return e;
      {
        Use use(*subkey_info_);
        use.Bind(1, key);
        int rc = use.Step();
        if (rc != SQLITE_ROW) return SqliteToWin32(rc);
        info->subkeys = static_cast<DWORD>(use.Int(0));
        info->max_subkey_length = static_cast<DWORD>(use.Int(1));
      }
      Use use(*value_info_);
      use.Bind(1, key);
      int rc = use.Step();
      if (rc != SQLITE_ROW) return SqliteToWin32(rc);
      info->values = static_cast<DWORD>(use.Int(0));
      info->max_value_name_length = static_cast<DWORD>(use.Int(1));
      info->max_value_length = static_cast<DWORD>(use.Int(2));
      return ERROR_SUCCESS;
    });
  }

  DWORD ListSubkeys(KeyId key, std::vector<std::string>* names) override {
    std::lock_guard<std::mutex> lock(mutex_);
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

  DWORD ListValues(KeyId key, std::vector<StoredValue>* values) override {
    std::lock_guard<std::mutex> lock(mutex_);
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
    std::lock_guard<std::mutex> lock(mutex_);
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
    std::lock_guard<std::mutex> lock(mutex_);
    return InTransaction([&]() -> DWORD {
      if (DWORD e = KeyExistsLocked(key)) return e;
      return DeleteTreeLocked(key);
    });
  }

  DWORD GetValue(KeyId key, std::string_view name, DWORD* type, std::string* data) override {
    std::lock_guard<std::mutex> lock(mutex_);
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

  DWORD SetValue(KeyId key, std::string_view name, DWORD type, std::string_view data) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Use use(*set_value_);
    use.Bind(1, key).Bind(2, Fold(name)).Bind(3, name).Bind(4, type).Bind(5, data);
    DWORD e = SqliteToWin32(use.Step());
    if (e == ERROR_SUCCESS) ++local_commits_;
    return e;
  }

  DWORD DeleteValue(KeyId key, std::string_view name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    {
      Use use(*delete_value_);
      use.Bind(1, key).Bind(2, Fold(name));
      if (DWORD e = SqliteToWin32(use.Step())) return e;
    }
    if (sqlite3_changes(db_) > 0) {
      ++local_commits_;
      return ERROR_SUCCESS;
    }
    if (DWORD e = KeyExistsLocked(key)) return e;
    return ERROR_FILE_NOT_FOUND;
  }

  uint64_t ChangeCounter() override {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t version = 0;
    Use use(*data_version_);
    if (use.Step() == SQLITE_ROW) version = static_cast<uint64_t>(use.Int(0));
    // data_version counts the commits of other connections, local_commits_ ours.
    return (version << 32) ^ local_commits_.load();
  }

  uint64_t LocalChanges() override { return local_commits_.load(); }

  DWORD CreateSubkeys(KeyId parent, const std::vector<std::string>& names) override {
    std::lock_guard<std::mutex> lock(mutex_);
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

  DWORD Signature(KeyId key, bool subtree, unsigned parts, uint64_t* hash) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *hash = 0;
    return InRead([&]() -> DWORD {
      if (DWORD e = KeyExistsLocked(key)) return e;
      return SignatureLocked(key, subtree, parts, hash);
    });
  }

 private:
  DWORD Prepare(std::unique_ptr<Statement>* s, const char* sql) {
    *s = std::make_unique<Statement>();
    return SqliteToWin32((*s)->Prepare(db_, sql));
  }
  DWORD PrepareAll();
  DWORD CreateSchema(std::string* message);

  // Runs BODY inside BEGIN IMMEDIATE ... COMMIT; rolls back when it fails.
  template <class Body>
  DWORD InTransaction(Body body) {
    if (read_only_) return ERROR_ACCESS_DENIED;
    if (DWORD e = Exec(*begin_immediate_)) return e;
    DWORD e = body();
    if (e == ERROR_SUCCESS) e = Exec(*commit_);
    if (e != ERROR_SUCCESS) {
      Exec(*rollback_);
      return e;
    }
    ++local_commits_;
    return ERROR_SUCCESS;
  }

  // Runs BODY inside one read transaction, so that what it reads is one state.
  template <class Body>
  DWORD InRead(Body body) {
    if (DWORD e = Exec(*begin_)) return e;
    DWORD e = body();
    DWORD c = Exec(*commit_);
    if (c != ERROR_SUCCESS) Exec(*rollback_);
    return e != ERROR_SUCCESS ? e : c;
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

  DWORD KeyExistsLocked(KeyId key) {
    Use use(*key_exists_);
    use.Bind(1, key);
    int rc = use.Step();
    if (rc == SQLITE_ROW) return ERROR_SUCCESS;
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : SqliteToWin32(rc);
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
  DWORD Walk(KeyId* at, const std::vector<std::string_view>& components, size_t* depth) {
    for (; *depth < components.size(); ++*depth) {
      KeyId child = 0;
      if (DWORD e = FindChild(*at, components[*depth], &child)) return e;
      *at = child;
    }
    return ERROR_SUCCESS;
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

  // One statement per part over the whole subtree; rows are hashed one by one
  // and summed, so that their order does not matter (and needs no sort).
  DWORD SignatureLocked(KeyId key, bool subtree, unsigned parts, uint64_t* hash) {
    struct Part {
      unsigned part;
      Statement& statement;
      int columns;
    } const all[] = {{kSignatureNames, *subtree_names_, 2}, {kSignatureValues, *subtree_values_, 4}};
    for (const Part& p : all) {
      if ((parts & p.part) == 0) continue;
      Use use(p.statement);
      use.Bind(1, key).Bind(2, subtree ? 1 : 0);
      int rc;
      while ((rc = use.Step()) == SQLITE_ROW) {
        uint64_t row = Mix(14695981039346656037ull, std::to_string(use.Int(0)));
        for (int c = 1; c < p.columns; ++c) row = Mix(row, use.Blob(c));
        *hash += row;
      }
      if (rc != SQLITE_DONE) return SqliteToWin32(rc);
    }
    return ERROR_SUCCESS;
  }

  std::mutex mutex_;
  std::string path_;
  bool read_only_ = false;
  sqlite3* db_ = nullptr;
  std::atomic<uint64_t> local_commits_{0};

  std::unique_ptr<Statement> begin_, begin_immediate_, commit_, rollback_, data_version_;
  std::unique_ptr<Statement> find_machine_, list_machines_, insert_machine_, delete_machine_,
      set_online_;
  std::unique_ptr<Statement> key_exists_, find_child_, insert_key_, delete_key_, has_subkeys_,
      subtree_, list_subkeys_, subkey_info_, subtree_names_, subtree_values_;
  std::unique_ptr<Statement> get_value_, set_value_, delete_value_, list_values_, value_info_;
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
  return PrepareAll();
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

// Makes the tables of a new file and upgrades an older one, in one write
// transaction (nothing changes when a step fails); refuses a file newer than this
// build without touching it.
DWORD SqliteStore::CreateSchema(std::string* message) {
  int version = 0;
  if (DWORD e = ReadSchemaVersion(db_, &version)) return e;
  if (version == kStoreSchemaVersion) return ERROR_SUCCESS;
  if (version > kStoreSchemaVersion) return ERROR_BADDB;
  if (read_only_) {
    *message = "it was made by an older version (store schema " + std::to_string(version) +
               ") and this process may not upgrade it";
    return ERROR_BADDB;
  }
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return SqliteToWin32(rc);
  // Another process may have made or upgraded the tables meanwhile: read again
  // under the write lock.
  DWORD e = ReadSchemaVersion(db_, &version);
  if (e == ERROR_SUCCESS && version == 0) {
    rc = sqlite3_exec(db_, kStoreSchemaV1, nullptr, nullptr, nullptr);
    e = SqliteToWin32(rc);
    version = 1;
  }
  if (e == ERROR_SUCCESS && version > kStoreSchemaVersion) e = ERROR_BADDB;
  if (e == ERROR_SUCCESS && version < kStoreSchemaVersion) {
    e = MigrateStore(db_, version, message);
    if (e != ERROR_SUCCESS && !message->empty())
      *message = "it was made by an older version (store schema " + std::to_string(version) +
                 ") and cannot be upgraded: " + *message;
  }
  if (e == ERROR_SUCCESS) e = SqliteToWin32(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr));
  if (e != ERROR_SUCCESS) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return e;
  }
  if (DWORD re = ReadSchemaVersion(db_, &version)) return re;
  return version == kStoreSchemaVersion ? ERROR_SUCCESS : ERROR_BADDB;
}

DWORD SqliteStore::PrepareAll() {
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
      // The key (?2 = 0) or its whole subtree (?2 = 1): its keys' subkey names,
      // and its keys' values (the type is read as a blob of its decimal text).
      {&subtree_names_,
       "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL"
       " SELECT keys.id FROM keys JOIN t ON keys.parent = t.id WHERE ?2)"
       " SELECT k.id, k.name FROM keys k JOIN t ON k.parent = t.id"},
      {&subtree_values_,
       "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL"
       " SELECT keys.id FROM keys JOIN t ON keys.parent = t.id WHERE ?2)"
       " SELECT v.key, v.name, CAST(v.type AS TEXT), v.data FROM reg_values v JOIN t ON v.key = t.id"},
      {&subkey_info_, "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent=?1"},
      {&get_value_, kSqlGetValue},
      {&set_value_, kSqlSetValue},
      {&delete_value_, "DELETE FROM reg_values WHERE key=?1 AND fold=?2"},
      {&list_values_, "SELECT name, type, data FROM reg_values WHERE key=?1 ORDER BY fold"},
      {&value_info_,
       "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0)"
       " FROM reg_values WHERE key=?1"},
  };
  for (const Entry& e : entries)
    if (DWORD error = Prepare(e.statement, e.sql)) return error;
  return ERROR_SUCCESS;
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
