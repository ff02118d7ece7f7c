// The schema versions of the SQLite store and the steps between them.
//
// A new file is made at version 1 (kStoreSchemaV1 in store_schema.h) and then
// brought up step by step, exactly as an old file is: one ordered list, applied
// in one transaction when a store of an older version is opened. A file of a
// newer version than kStoreSchemaVersion is refused untouched.
//
//   1 -> 2  counts kept with each key: its subkeys and values and the longest
//           subkey name, value name and value data (RegQueryInfoKeyA in O(1)),
//           maintained by triggers in the transaction of every insert and delete
//   2 -> 3  usage_history: samples of the bytes each definition used
//           (platform/history/usage_history.h)
//   3 -> 4  names fold by the text rules of this host (FoldKey of
//           platform/text/text.h) instead of Windows-1252 byte by byte: every
//           fold key is recomputed (platform/store/name_refold.h); two names of
//           one key (or two machine names) that now fold equal fail the step,
//           naming both
//   4 -> 5  change stamps kept with each key by the same triggers (the
//           changes of its subkey names, of its values and of every key below
//           it), so that Store::Signature reads one row
//
// A step is SQL, or a function for work that SQL cannot do alone; the version
// in "meta" is set by MigrateStoreSchema after the last step.
#pragma once

#include <sqlite3.h>

#include <string>

namespace zarvel::host {

struct StoreMigrationStep {
  int to_version;           // the version this step brings the file to
  const char* sql;          // run with sqlite3_exec, or null
  // Run after SQL, or null: an SQLite result code. When the store's content
  // forbids the step it returns SQLITE_CONSTRAINT and says why in *MESSAGE.
  int (*run)(sqlite3* db, std::string* message);
};

// Brings the open file DB from FROM_VERSION (1 or more) to kStoreSchemaVersion.
// The caller holds the write transaction and commits it. SQLITE_OK or the
// SQLite result code of the step that failed (SQLITE_CORRUPT for a version
// this build cannot upgrade). With SQLITE_CONSTRAINT, *MESSAGE (when given) is
// one line that tells a person why the upgrade cannot be made.
int MigrateStoreSchema(sqlite3* db, int from_version, std::string* message = nullptr);

// Makes the tables of the current version in an empty file DB (the caller
// holds the transaction). For the store and the benchmarks' raw baseline.
int CreateStoreSchema(sqlite3* db);

}  // namespace zarvel::host
