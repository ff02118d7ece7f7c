// The tables of the machine store (one SQLite file, see docs/host.md).
//
//   meta(name PRIMARY KEY, value)          "schema_version" -> kStoreSchemaVersion
//   machines(id, fold UNIQUE, name, domain, online, hklm, users)
//       fold    the fold key of the name (FoldKey), the key of every lookup
//       hklm    id of the machine's HKEY_LOCAL_MACHINE root key
//       users   id of its HKEY_USERS root key; each child of it is the
//               HKEY_CURRENT_USER hive of one user, named by the user
//   meta "key_births" (version 5): the number of the last key made
//   keys(id, parent -> keys.id ON DELETE CASCADE, fold, name,
//        subkeys, max_subkey_length, value_count, max_value_name_length,
//        max_value_length, born, names_stamp, values_stamp, below_names,
//        below_values)
//       a root has parent NULL; UNIQUE(parent, fold) gives case-insensitive
//       names and the enumeration order (BLOB order of fold = CompareNoCase);
//       the counts (version 2) and the change stamps (version 5) are kept by
//       triggers (store_migration.cpp): born is a number no other key of the
//       file ever had (ids of deleted keys are used again); names_stamp counts
//       the changes of the key's subkey names, values_stamp those of its
//       values, below_names and below_values those of every key below it
//   reg_values(key -> keys.id ON DELETE CASCADE, fold, name, type, data)
//       PRIMARY KEY(key, fold), so a key's values enumerate in name order too
//   usage_history(key -> keys.id ON DELETE CASCADE, resolution, time, bytes)
//       PRIMARY KEY(key, resolution, time) (version 3): the bytes a definition
//       used over time (platform/history/usage_history.h)
//
// Names and folds are BLOBs: a name is the bytes it was given (UTF-8, or
// Windows-1252 where a byte is not UTF-8), a fold is FoldKey of it
// (platform/text/text.h; version 4, before it Windows-1252 upper case), and
// length() must count bytes. Deleting a key row deletes its whole
// subtree and its values through the cascades (foreign_keys is on for every
// connection). A store whose schema_version is newer than this build knows is
// refused (ERROR_BADDB); an older one is upgraded in place, in one transaction,
// by the ordered steps of store_migration.cpp.
#pragma once

namespace zarvel::host {

constexpr int kStoreSchemaVersion = 5;

// Statements run, in one transaction, to bring an empty file to version 1 (the
// steps of store_migration.h then bring it to kStoreSchemaVersion).
constexpr const char* kStoreSchemaV1 = R"sql(
CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  fold BLOB NOT NULL,
  name BLOB NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, fold);
CREATE TABLE IF NOT EXISTS reg_values(
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  fold BLOB NOT NULL,
  name BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, fold)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS machines(
  id INTEGER PRIMARY KEY,
  fold BLOB NOT NULL UNIQUE,
  name BLOB NOT NULL,
  domain BLOB NOT NULL,
  online INTEGER NOT NULL,
  hklm INTEGER NOT NULL REFERENCES keys(id),
  users INTEGER NOT NULL REFERENCES keys(id));
INSERT OR IGNORE INTO meta(name, value) VALUES('schema_version', 1);
)sql";

// The statements of the hot paths, shared with the benchmark's raw-SQLite
// baseline (bench/support/sqlite_baseline.h) so that both do the same work.
constexpr const char* kSqlPragmas =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;";
constexpr const char* kSqlInsertKey = "INSERT INTO keys(parent, fold, name) VALUES(?1,?2,?3)";
constexpr const char* kSqlListSubkeys = "SELECT name FROM keys WHERE parent=?1 ORDER BY fold";
constexpr const char* kSqlGetValue = "SELECT type, data FROM reg_values WHERE key=?1 AND fold=?2";
constexpr const char* kSqlSetValue =
    "INSERT INTO reg_values(key, fold, name, type, data) VALUES(?1,?2,?3,?4,?5)"
    " ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data";

}  // namespace zarvel::host
