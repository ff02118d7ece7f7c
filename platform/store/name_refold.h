// The store's names refolded by the text rules of this host.
//
// Stores up to schema version 3 folded key, value and machine names by
// Windows-1252 rules byte by byte; version 4 folds them by FoldKey of
// platform/text/text.h. ASCII names fold the same under both, so only rows with
// other bytes change.
#pragma once

#include <sqlite3.h>

#include <string>

namespace zarvel::host {

// Recomputes the fold key of every key, value and machine name of the open file
// DB, inside the write transaction the caller holds. SQLITE_OK, an SQLite
// result code, or SQLITE_CONSTRAINT when two names of one key (or two machine
// names) fold equal by the new rules: then *MESSAGE says which two and where,
// and nothing must be committed.
int RefoldNamesByUtf8(sqlite3* db, std::string* message);

}  // namespace zarvel::host
