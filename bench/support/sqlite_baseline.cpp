/*
 * Performs key and value operations directly on an SQLite file through four statements that are
 * prepared once and reused. Create opens the file, and Open applies the settings and schema,
 * inserts the parent key and prepares the statements, which need the tables to exist. Set and
 * Insert do the writing for the public methods, which decide where a transaction begins and ends.
 * Each use of a statement binds, steps and then resets it, so one object serves one call at a
 * time.
 */
#include "bench/support/sqlite_baseline.h"

#include <sqlite3.h>

#include <cstring>

#include "platform/store/store_schema.h"

namespace zarvel::host {

namespace {

// The benchmark's names are ASCII: the baseline folds them by the plain byte rule.
std::string AsciiFold(std::string_view name) {
  std::string fold(name);
  // Bytes outside a to z stay as they are: "Data" becomes "DATA".
  for (char& c : fold)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return fold;
}

class Baseline final : public SqliteBaseline {
 public:
  ~Baseline() override {
    // Statements are finalized before the connection closes. Finalizing null does nothing, so an
    // Open that failed halfway is covered.
    for (sqlite3_stmt* s : {set_, get_, insert_, scan_}) sqlite3_finalize(s);
    sqlite3_close_v2(db_);
  }

  bool Open(const std::string& path) {
    // SQLITE_OPEN_NOMUTEX leaves out the connection's lock, so two threads must not use it at the
    // same time.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      return false;
    // A lock held by another connection is waited for up to 30 seconds before a statement fails.
    sqlite3_busy_timeout(db_, 30000);
    if (sqlite3_exec(db_, kSqlPragmas, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, kStoreSchemaV1, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, "INSERT INTO keys(id, parent, fold, name) VALUES(1, NULL, x'52', x'52')",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
      return false;
    return Prepare(kSqlSetValue, &set_) && Prepare(kSqlGetValue, &get_) &&
           Prepare(kSqlInsertKey, &insert_) && Prepare(kSqlListSubkeys, &scan_);
  }

  DWORD SetValue(std::string_view name, DWORD type, std::string_view data) override {
    // No BEGIN surrounds this, so the commit is part of every call.
    return Set(kParent, name, type, data) ? ERROR_SUCCESS : ERROR_CANTWRITE;
  }

  DWORD WriteDefinition(std::string_view name, DWORD type, std::string_view data) override {
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // The row id of the new key is read right after Insert and before Set, whose own insert may
    // change it. The && chain keeps that order and skips the commit after a failure.
    bool ok = Insert(name) && Set(sqlite3_last_insert_rowid(db_), "Data", type, data) &&
              sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return ok ? ERROR_SUCCESS : ERROR_CANTWRITE;
  }

  DWORD GetValue(std::string_view name, DWORD* type, void* buffer, DWORD* size) override {
    std::string fold = AsciiFold(name);
    sqlite3_bind_int64(get_, 1, kParent);
    sqlite3_bind_blob(get_, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
    DWORD e = ERROR_FILE_NOT_FOUND;
    // Without a row, *type and *size keep the caller's values and the result is
    // ERROR_FILE_NOT_FOUND.
    if (sqlite3_step(get_) == SQLITE_ROW) {
      *type = static_cast<DWORD>(sqlite3_column_int64(get_, 0));
      DWORD n = static_cast<DWORD>(sqlite3_column_bytes(get_, 1));
      // *size is the buffer's capacity on entry and the value's length on return. With 8 bytes
      // stored and a capacity of 4, nothing is copied, *size becomes 8 and the result is
      // ERROR_MORE_DATA.
      e = n <= *size ? ERROR_SUCCESS : ERROR_MORE_DATA;
      if (e == ERROR_SUCCESS) std::memcpy(buffer, sqlite3_column_blob(get_, 1), n);
      *size = n;
    }
    // The column pointers are valid until this reset, so the copy has to come first.
    sqlite3_reset(get_);
    return e;
  }

  DWORD CreateSubkeys(const std::vector<std::string>& names) override {
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const std::string& name : names) {
      if (!Insert(name)) {
        // The first name that fails undoes the ones before it.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return ERROR_CANTWRITE;
      }
    }
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? ERROR_SUCCESS
                                                                              : ERROR_CANTWRITE;
  }

  DWORD ScanSubkeys(DWORD* count) override {
    char name[256];
    *count = 0;
    sqlite3_bind_int64(scan_, 1, kParent);
    while (sqlite3_step(scan_) == SQLITE_ROW) {
      size_t n = static_cast<size_t>(sqlite3_column_bytes(scan_, 0));
      // One byte is kept for the terminator, so 255 bytes is the longest name copied. Longer ones
      // are still counted.
      if (n < sizeof name) {
        std::memcpy(name, sqlite3_column_blob(scan_, 0), n);
        name[n] = '\0';
      }
      ++*count;
    }
    sqlite3_reset(scan_);
    return ERROR_SUCCESS;
  }

 private:
  // The id that Open gives the row it inserts into keys.
  static constexpr sqlite3_int64 kParent = 1;

  // The value NAME of KEY, as the store's upsert writes it.
  bool Set(sqlite3_int64 key, std::string_view name, DWORD type, std::string_view data) {
    std::string fold = AsciiFold(name);
    sqlite3_bind_int64(set_, 1, key);
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the bound bytes need not outlive this
    // call. Folded and original spelling are stored side by side.
    sqlite3_bind_blob(set_, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(set_, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(set_, 4, type);
    sqlite3_bind_blob(set_, 5, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(set_);
    // A statement that has been stepped must be reset before it can be bound again. The result of
    // the step is saved first because it decides success.
    sqlite3_reset(set_);
    return rc == SQLITE_DONE;
  }

  // The subkey NAME of the parent, as the store inserts a key.
  bool Insert(std::string_view name) {
    std::string fold = AsciiFold(name);
    // Bindings survive a reset, so each call sets all three parameters anew.
    sqlite3_bind_int64(insert_, 1, kParent);
    sqlite3_bind_blob(insert_, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert_, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    return rc == SQLITE_DONE;
  }

  bool Prepare(const char* sql, sqlite3_stmt** stmt) {
    // The flag tells SQLite that the statement will be kept and reused many times.
    return sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) == SQLITE_OK;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* set_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* scan_ = nullptr;
};

}  // namespace

std::unique_ptr<SqliteBaseline> SqliteBaseline::Create(const std::string& path) {
  auto baseline = std::make_unique<Baseline>();
  if (!baseline->Open(path)) return nullptr;
  return baseline;
}

}  // namespace zarvel::host
