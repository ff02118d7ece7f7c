// Why the store of this process could not be opened, kept for the programs.
//
// When CurrentStore (platform/store/store.h) cannot open the file StorePath()
// names, the host layer looks at the file once to tell the administrator why, in
// words: it is a directory, it may not be read, it is not a database, it is
// damaged, or it was made by a newer version. Every program asks
// (SayIfStoreUnusable) before its first use of the store, so that the reason is
// one line on standard error before its own messages about the failure, and
// then ends with a failure code. A store that opened but is found damaged by a
// later read or write (SQLite reads only the pages a statement needs) is noted
// as well, so that a program can ask again after its work
// (SayIfStoreFailed) instead of taking the failed reads for empty keys. Thread safety: every function may be called
// from any thread.
#pragma once

#include <string>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

enum class StoreFailure {
  kNone,          // the store opened (or was not tried yet)
  kDirectory,     // the path names a directory
  kNoPermission,  // the file (or its directory) may not be read or made
  kNotADatabase,  // the file is not an SQLite database
  kDamaged,       // an SQLite database that cannot be read as one
  kNewerSchema,   // made by a newer version of the host layer
  kUnknownSchema, // a schema version this version never made
  kCannotUpgrade, // made by an older version, and it cannot be upgraded: the reason says why
  kUnreachable,   // a database server that cannot be reached: libpq says why
  kOther,         // anything else: the Win32 error is named
};

struct StoreFailureReport {
  StoreFailure failure = StoreFailure::kNone;
  std::string path;    // the store file
  std::string reason;  // the words for FAILURE, e.g. "it is not a database"
};

// Looks at PATH after opening it failed with ERROR and says why (never kNone).
// A PostgreSQL locator is asked once more over a connection of its own.
StoreFailureReport DiagnoseStoreFailure(const std::string& path, DWORD error);

// Whether the store PATH names is there to be opened: a file (or anything but
// a missing one) at PATH; a database always (opening it tells).
bool StoreIsThere(const std::string& path);

// The last failure to open this process's store; kNone once it opened again.
StoreFailureReport LastStoreFailure();

// The one line a program says: "PROGRAM: cannot use the store PATH: REASON",
// with a password in a PostgreSQL locator shown as "***".
std::string StoreFailureLine(const char* program, const StoreFailureReport& report);

// Opens this process's store now (as its first use would): true, and *REPORT
// saying why, when it cannot be opened (for a program that shows the reason
// in its own way as well).
bool StoreUnusable(StoreFailureReport* report);

// Opens this process's store now (as its first use would). When it cannot be
// opened, writes StoreFailureLine for PROGRAM and a line feed to standard error
// (after flushing standard output) and returns true; false when it can be used.
bool SayIfStoreUnusable(const char* program);

// Like SayIfStoreUnusable after the program's work: true (and the line
// written) when the store could not be opened or was found damaged since.
// A line already said (by SayIfStoreUnusable before the work) is not said
// again; the answer is true all the same.
bool SayIfStoreFailed(const char* program);

// Called by CurrentStore with the outcome of each attempt to open the store.
void NoteStoreOpened();
// REFUSAL, when not empty, is why an upgrade of the store cannot be made
// (OpenSqliteStore's message): it is the reason then.
void NoteStoreOpenFailure(const std::string& path, DWORD error,
                          const std::string& refusal = std::string());
// Called by the store when a statement on the open file PATH finds it damaged
// (not a database or corrupt); the first such note stays.
void NoteStoreDamaged(const std::string& path);

}  // namespace zarvel::host
