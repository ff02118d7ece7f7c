#include "platform/store/store_migration.h"

#include <string>

#include "platform/store/name_refold.h"
#include "platform/store/store_schema.h"

namespace zarvel::host {
namespace {

// Version 2: the counts of RegQueryInfoKeyA kept in the key's own row. The
// triggers run inside the statement that inserts or deletes (also for rows
// deleted by a cascade), so a count can never disagree with the rows, whatever
// is killed when. Longest lengths only grow, and go back to 0 when nothing is
// left (see KeyInfo in store.h).
constexpr const char* kCountsPerKey = R"sql(
ALTER TABLE keys ADD COLUMN subkeys INTEGER NOT NULL DEFAULT 0;
ALTER TABLE keys ADD COLUMN max_subkey_length INTEGER NOT NULL DEFAULT 0;
ALTER TABLE keys ADD COLUMN value_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE keys ADD COLUMN max_value_name_length INTEGER NOT NULL DEFAULT 0;
ALTER TABLE keys ADD COLUMN max_value_length INTEGER NOT NULL DEFAULT 0;
UPDATE keys SET
  subkeys = (SELECT count(*) FROM keys c WHERE c.parent = keys.id),
  max_subkey_length = (SELECT coalesce(max(length(c.name)), 0) FROM keys c WHERE c.parent = keys.id),
  value_count = (SELECT count(*) FROM reg_values v WHERE v.key = keys.id),
  max_value_name_length = (SELECT coalesce(max(length(v.name)), 0) FROM reg_values v WHERE v.key = keys.id),
  max_value_length = (SELECT coalesce(max(length(v.data)), 0) FROM reg_values v WHERE v.key = keys.id);
CREATE TRIGGER keys_counted_on_insert AFTER INSERT ON keys WHEN new.parent IS NOT NULL BEGIN
  UPDATE keys SET subkeys = subkeys + 1,
                  max_subkey_length = max(max_subkey_length, length(new.name))
   WHERE id = new.parent;
END;
CREATE TRIGGER keys_counted_on_delete AFTER DELETE ON keys WHEN old.parent IS NOT NULL BEGIN
  UPDATE keys SET subkeys = subkeys - 1,
                  max_subkey_length = CASE WHEN subkeys = 1 THEN 0 ELSE max_subkey_length END
   WHERE id = old.parent;
END;
CREATE TRIGGER values_counted_on_insert AFTER INSERT ON reg_values BEGIN
  UPDATE keys SET value_count = value_count + 1,
                  max_value_name_length = max(max_value_name_length, length(new.name)),
                  max_value_length = max(max_value_length, length(new.data))
   WHERE id = new.key;
END;
CREATE TRIGGER values_measured_on_update AFTER UPDATE OF data ON reg_values BEGIN
  UPDATE keys SET max_value_length = max(max_value_length, length(new.data)) WHERE id = new.key;
END;
CREATE TRIGGER values_counted_on_delete AFTER DELETE ON reg_values BEGIN
  UPDATE keys SET value_count = value_count - 1,
                  max_value_name_length = CASE WHEN value_count = 1 THEN 0 ELSE max_value_name_length END,
                  max_value_length = CASE WHEN value_count = 1 THEN 0 ELSE max_value_length END
   WHERE id = old.key;
END;
)sql";

// Version 3: usage history, per definition key, deleted with it (the primary
// key leads with the key, so the cascade finds a key's rows by index).
constexpr const char* kUsageHistory = R"sql(
CREATE TABLE usage_history(
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  resolution INTEGER NOT NULL,
  time INTEGER NOT NULL,
  bytes INTEGER NOT NULL,
  PRIMARY KEY(key, resolution, time)) WITHOUT ROWID;
)sql";

// The keys strictly above KEY (an SQL expression), for "WHERE id IN ...": one
// lookup by id a level.
#define ZARVEL_KEYS_ABOVE(key)                                                         \
  " (WITH RECURSIVE up(id) AS (SELECT parent FROM keys WHERE id = " key " UNION ALL" \
  " SELECT keys.parent FROM keys JOIN up ON keys.id = up.id) SELECT id FROM up) "

// Version 5: change stamps, so that a registry watch asks one row instead of
// hashing a subtree. Each change counts once in the stamp of the key it
// changes (a subkey made, deleted or renamed: the parent's names_stamp; a
// value set or deleted: the key's values_stamp) and once in below_names or
// below_values of every key above that one. The triggers run in the writing
// statement, so a stamp moves exactly when the change commits and not when it
// is undone; the key's own row is the one the counts already update, and the
// keys above get one update each. A deleted key that had values or subkeys
// counts as a change of the values below its parent as well (its values go
// with it). born tells a key apart from a deleted one whose id it took.
constexpr const char* kChangeStamps =
    R"sql(
ALTER TABLE keys ADD COLUMN born INTEGER NOT NULL DEFAULT 0;
ALTER TABLE keys ADD COLUMN names_stamp INTEGER NOT NULL DEFAULT 0;
ALTER TABLE keys ADD COLUMN values_stamp INTEGER NOT NULL DEFAULT 0;
ALTER TABLE keys ADD COLUMN below_names INTEGER NOT NULL DEFAULT 0;
ALTER TABLE keys ADD COLUMN below_values INTEGER NOT NULL DEFAULT 0;
UPDATE keys SET born = id;
INSERT INTO meta(name, value) VALUES('key_births', (SELECT coalesce(max(id), 0) FROM keys));
DROP TRIGGER keys_counted_on_insert;
DROP TRIGGER keys_counted_on_delete;
DROP TRIGGER values_counted_on_insert;
DROP TRIGGER values_measured_on_update;
DROP TRIGGER values_counted_on_delete;
CREATE TRIGGER keys_counted_on_insert AFTER INSERT ON keys BEGIN
  UPDATE meta SET value = value + 1 WHERE name = 'key_births';
  UPDATE keys SET born = (SELECT value FROM meta WHERE name = 'key_births') WHERE id = new.id;
  UPDATE keys SET subkeys = subkeys + 1,
                  max_subkey_length = max(max_subkey_length, length(new.name)),
                  names_stamp = names_stamp + 1
   WHERE id = new.parent;
  UPDATE keys SET below_names = below_names + 1 WHERE id IN)sql" ZARVEL_KEYS_ABOVE("new.parent") R"sql(;
END;
CREATE TRIGGER keys_counted_on_delete AFTER DELETE ON keys WHEN old.parent IS NOT NULL BEGIN
  UPDATE keys SET subkeys = subkeys - 1,
                  max_subkey_length = CASE WHEN subkeys = 1 THEN 0 ELSE max_subkey_length END,
                  names_stamp = names_stamp + 1,
                  below_values = below_values + (old.value_count > 0 OR old.subkeys > 0)
   WHERE id = old.parent;
  UPDATE keys SET below_names = below_names + 1,
                  below_values = below_values + (old.value_count > 0 OR old.subkeys > 0)
   WHERE id IN)sql" ZARVEL_KEYS_ABOVE("old.parent") R"sql(;
END;
CREATE TRIGGER keys_stamped_on_rename AFTER UPDATE OF name ON keys
  WHEN old.parent IS NOT NULL AND new.name IS NOT old.name BEGIN
  UPDATE keys SET names_stamp = names_stamp + 1 WHERE id = old.parent;
  UPDATE keys SET below_names = below_names + 1 WHERE id IN)sql" ZARVEL_KEYS_ABOVE("old.parent") R"sql(;
END;
CREATE TRIGGER values_counted_on_insert AFTER INSERT ON reg_values BEGIN
  UPDATE keys SET value_count = value_count + 1,
                  max_value_name_length = max(max_value_name_length, length(new.name)),
                  max_value_length = max(max_value_length, length(new.data)),
                  values_stamp = values_stamp + 1
   WHERE id = new.key;
  UPDATE keys SET below_values = below_values + 1 WHERE id IN)sql" ZARVEL_KEYS_ABOVE("new.key") R"sql(;
END;
CREATE TRIGGER values_measured_on_update AFTER UPDATE ON reg_values BEGIN
  UPDATE keys SET max_value_length = max(max_value_length, length(new.data)),
                  values_stamp = values_stamp + 1
   WHERE id = new.key;
  UPDATE keys SET below_values = below_values + 1 WHERE id IN)sql" ZARVEL_KEYS_ABOVE("new.key") R"sql(;
END;
CREATE TRIGGER values_counted_on_delete AFTER DELETE ON reg_values BEGIN
  UPDATE keys SET value_count = value_count - 1,
                  max_value_name_length = CASE WHEN value_count = 1 THEN 0 ELSE max_value_name_length END,
                  max_value_length = CASE WHEN value_count = 1 THEN 0 ELSE max_value_length END,
                  values_stamp = values_stamp + 1
   WHERE id = old.key;
  UPDATE keys SET below_values = below_values + 1 WHERE id IN)sql" ZARVEL_KEYS_ABOVE("old.key") R"sql(;
END;
)sql";
#undef ZARVEL_KEYS_ABOVE

// In order; each step's to_version is one more than the one before it.
constexpr StoreMigrationStep kSteps[] = {
    {2, kCountsPerKey, nullptr},
    {3, kUsageHistory, nullptr},
    {4, nullptr, RefoldNamesByUtf8},
    {5, kChangeStamps, nullptr},
};
static_assert(sizeof(kSteps) / sizeof(kSteps[0]) == kStoreSchemaVersion - 1,
              "one step for every version after the first");

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

}  // namespace

int MigrateStoreSchema(sqlite3* db, int from_version, std::string* message) {
  std::string ignored;
  if (message == nullptr) message = &ignored;
  if (from_version < 1 || from_version > kStoreSchemaVersion) return SQLITE_CORRUPT;
  for (const StoreMigrationStep& step : kSteps) {
    if (step.to_version <= from_version) continue;
    if (step.sql != nullptr)
      if (int rc = Exec(db, step.sql)) return rc;
    if (step.run != nullptr)
      if (int rc = step.run(db, message)) return rc;
  }
  const std::string set_version = "UPDATE meta SET value = " +
                                  std::to_string(kStoreSchemaVersion) +
                                  " WHERE name = 'schema_version'";
  return Exec(db, set_version.c_str());
}

int CreateStoreSchema(sqlite3* db) {
  if (int rc = Exec(db, kStoreSchemaV1)) return rc;
  return MigrateStoreSchema(db, 1);
}

}  // namespace zarvel::host
