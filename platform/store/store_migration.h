// The upgrades of the machine store's schema: one ordered list of steps, each
// bringing a store of one version to the next. Opening a store older than this
// build runs every step it lacks, in order, inside one write transaction: the
// upgrade is whole or nothing.
#pragma once

#include <sqlite3.h>

#include <string>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

struct StoreMigration {
  int to_version;  // the version the store has after this step
  const char* what;
  // Runs inside the caller's transaction. On failure returns the error and may
  // set *MESSAGE to one line that tells a person why.
  DWORD (*run)(sqlite3* db, std::string* message);
};

// The steps in order; the last one's to_version is kStoreSchemaVersion.
extern const StoreMigration kStoreMigrations[];
extern const size_t kStoreMigrationCount;

// Runs the steps after FROM_VERSION and records the new version, inside the
// transaction the caller holds (it commits or rolls back).
DWORD MigrateStore(sqlite3* db, int from_version, std::string* message);

}  // namespace zarvel::host
