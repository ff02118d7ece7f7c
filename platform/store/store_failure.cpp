/*
 * Turns a failed open of the store into a report of its kind and reason, keeps that report for the
 * process and prints it for programs. A failure handed in with no refusal text is diagnosed in
 * stages: checks on the path come first, then the file's own content read through SQLite, and the
 * caller's error code decides only what is left. The functions that programs ask try to open the
 * store before they read the kept report. One mutex guards the kept report and the last printed
 * one, and it is not held during a diagnosis.
 */
#include "platform/store/store_failure.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/store/machines.h"
#include "platform/store/postgres_failure.h"
#include "platform/store/store.h"
#include "platform/store/store_schema.h"

namespace zarvel::host {
namespace {

constexpr char kSqliteMagic[] = "SQLite format 3";  // and its NUL: the file's first 16 bytes

struct FailureState {
  std::mutex mutex;
  StoreFailureReport last;
  StoreFailureReport said;  // the last report a program said: it is said once
};

FailureState& State() {
  static FailureState* state = new FailureState;  // outlives static destructors
  return *state;
}

StoreFailureReport Report(const std::string& path, StoreFailure failure, std::string reason) {
  return StoreFailureReport{failure, path, std::move(reason)};
}

// The store's schema version as SQLite reads it; the SQLite result code when it
// cannot be read (0 for a database without the version: not a store of ours).
int ReadVersion(const std::string& path, int* version) {
  *version = 0;
  sqlite3* db = nullptr;
  // Read-only, so that a diagnosis neither creates a missing file nor changes the one it examines.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE name='schema_version'", -1, &stmt,
                            nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) *version = sqlite3_column_int(stmt, 0);
    // No row is not an error here: SQLITE_DONE becomes SQLITE_OK and the version stays 0.
    rc = rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  if (rc == SQLITE_OK) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
    // The version row touches only a few pages, so a file cut in half can still give it.
    // quick_check walks the rest; its argument 1 stops it at the first problem, and a sound file
    // gives the single row "ok".
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      rc = text != nullptr && std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0
               ? SQLITE_OK
               : SQLITE_CORRUPT;
    }
  }
  // Finalizing comes before closing, as sqlite3_close refuses a connection with a live statement.
  // Both calls accept null, so every failed step above can end here.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  // Drops the extended part of a result code so that the caller's switch matches: 267
  // (SQLITE_CORRUPT_VTAB) & 0xff is 11, SQLITE_CORRUPT.
  return rc & 0xff;
}

StoreFailureReport DiagnoseMissing(const std::string& path, int stat_errno) {
  if (stat_errno == EACCES) return Report(path, StoreFailure::kNoPermission, "permission denied");
  // Missing: it could not be made. Say why the directory refused it.
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  // A bare name such as "store.db" has no parent part; it lies in the working directory.
  if (dir.empty()) dir = ".";
  struct stat st;
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK) != 0)
    return Report(path, StoreFailure::kNoPermission, "permission denied (it cannot be made)");
  // Reached when the directory is itself missing, is no directory or can be written; the text is
  // then that of the errno from the file's stat.
  return Report(path, StoreFailure::kOther,
                std::string("it cannot be made: ") + std::strerror(stat_errno));
}

}  // namespace

// The order of the checks decides the answer. Each one relies on those before it: only a readable
// regular file is opened, and damage is reported before any schema version, since a version read
// from a damaged file explains less.
StoreFailureReport DiagnoseStoreFailure(const std::string& path, DWORD error) {
  if (IsPostgresLocator(path)) return DiagnosePostgresFailure(path, error);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return DiagnoseMissing(path, errno);
  if (S_ISDIR(st.st_mode)) return Report(path, StoreFailure::kDirectory, "it is a directory");
  if (access(path.c_str(), R_OK) != 0)
    return Report(path, StoreFailure::kNoPermission, "permission denied");
  if (!S_ISREG(st.st_mode)) return Report(path, StoreFailure::kNotADatabase, "it is not a database");
  // An empty file skips this test because SQLite takes it for an empty database, not for a foreign
  // file.
  if (st.st_size > 0) {
    char head[sizeof kSqliteMagic] = {};
    // O_NONBLOCK keeps the open from waiting should the path have become a pipe since the stat.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    ssize_t n = fd < 0 ? -1 : read(fd, head, sizeof head);
    if (fd >= 0) close(fd);
    // A short file fails on length alone: "store" gives n = 5, less than 16. When the open or read
    // fails, n is -1 and the verdict is left to SQLite.
    if (n >= 0 && (n < static_cast<ssize_t>(sizeof head) ||
                   std::memcmp(head, kSqliteMagic, sizeof head) != 0))
      return Report(path, StoreFailure::kNotADatabase, "it is not a database");
  }
  int version = 0;
  switch (ReadVersion(path, &version)) {
    case SQLITE_NOTADB:
      return Report(path, StoreFailure::kNotADatabase, "it is not a database");
    case SQLITE_CORRUPT:
      return Report(path, StoreFailure::kDamaged, "it is damaged");
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return Report(path, StoreFailure::kNoPermission, "permission denied");
  }
  if (version > kStoreSchemaVersion) {
    return Report(path, StoreFailure::kNewerSchema,
                  "it was made by a newer version (store schema " + std::to_string(version) +
                      ", this version reads up to " + std::to_string(kStoreSchemaVersion) + ")");
  }
  if (version > 0 && version < kStoreSchemaVersion) {
    return Report(path, StoreFailure::kCannotUpgrade,
                  "it was made by an older version (store schema " + std::to_string(version) +
                      ") and cannot be upgraded");
  }
  // The two tests above took every other positive version, so only a negative one, such as -3,
  // gets here.
  if (version != 0 && version != kStoreSchemaVersion) {
    return Report(path, StoreFailure::kUnknownSchema,
                  "its store schema " + std::to_string(version) + " is unknown");
  }
  // The file itself gave no reason, so the error of the failed open is what remains to go by.
  if (error == ERROR_ACCESS_DENIED || error == ERROR_CANTOPEN)
    return Report(path, StoreFailure::kNoPermission, "permission denied");
  if (error == ERROR_BADDB) return Report(path, StoreFailure::kDamaged, "it is damaged");
  return Report(path, StoreFailure::kOther, "error " + std::to_string(error));
}

bool StoreIsThere(const std::string& path) {
  if (IsPostgresLocator(path)) return true;
  struct stat st;
  // Only ENOENT and ENOTDIR prove that nothing is there. Another error, such as EACCES on a parent
  // directory, counts as present, so that the open gets to report it.
  return stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

StoreFailureReport LastStoreFailure() {
  FailureState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.last;
}

std::string StoreFailureLine(const char* program, const StoreFailureReport& report) {
  const std::string shown = IsPostgresLocator(report.path) ? LocatorForDisplay(report.path)
                                                           : report.path;
  return std::string(program) + ": cannot use the store " + shown + ": " + report.reason;
}

namespace {

void SayStoreFailure(const char* program, const StoreFailureReport& report) {
  {
    FailureState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Compares kind and path, not the wording. Only the latest report is remembered: failures A,
    // A, B, A print three lines, the second A being dropped.
    if (state.said.failure == report.failure && state.said.path == report.path) return;
    state.said = report;
  }
  std::string line = StoreFailureLine(program, report) + "\n";
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

bool StoreUnusable(StoreFailureReport* report) {
  DWORD error = ERROR_SUCCESS;
  if (CurrentStore(&error) != nullptr) return false;
  *report = LastStoreFailure();
  // Covers an open that failed without leaving a report, so the caller never gets kNone together
  // with true.
  if (report->failure == StoreFailure::kNone) *report = DiagnoseStoreFailure(StorePath(), error);
  return true;
}

bool SayIfStoreUnusable(const char* program) {
  StoreFailureReport report;
  if (!StoreUnusable(&report)) return false;
  SayStoreFailure(program, report);
  return true;
}

bool SayIfStoreFailed(const char* program) {
  // Two cases give true: the store cannot be opened now, or it opens but damage was noted while it
  // was in use. The second is seen only in the kept report.
  if (SayIfStoreUnusable(program)) return true;
  StoreFailureReport report = LastStoreFailure();
  if (report.failure == StoreFailure::kNone) return false;
  SayStoreFailure(program, report);
  return true;
}

void NoteStoreOpened() {
  FailureState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.last = StoreFailureReport{};
}

void NoteStoreOpenFailure(const std::string& path, DWORD error, const std::string& refusal) {
  FailureState& state = State();
  {
    // A program that goes on after the failure tries again on every call: the
    // file is looked at once, until it opens or another file is named.
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.last.failure != StoreFailure::kNone && state.last.path == path)
      return;
  }
  // Runs without the lock, since a diagnosis may read the whole file or ask a server, and
  // LastStoreFailure would wait for it. A refusal already is the reason, so nothing is examined
  // then.
  StoreFailureReport report = refusal.empty()
                                  ? DiagnoseStoreFailure(path, error)
                                  : Report(path, StoreFailure::kCannotUpgrade, refusal);
  std::lock_guard<std::mutex> lock(state.mutex);
  state.last = report;
}

void NoteStoreDamaged(const std::string& path) {
  FailureState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.last.failure == StoreFailure::kNone)
    state.last = Report(path, StoreFailure::kDamaged, "it is damaged");
}

}  // namespace zarvel::host
