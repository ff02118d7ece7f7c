// What ZARVEL_STORE names: an SQLite file (a path), or a PostgreSQL database
// (a libpq URI, postgresql://...). The password of a URI is libpq's business
// (.pgpass, PGPASSFILE or a service file); one written into the URI is never
// shown.
#pragma once

#include <string>

namespace zarvel::host {

// Whether LOCATOR names a PostgreSQL database (a postgresql:// or postgres:// URI).
bool IsPostgresLocator(const std::string& locator);

// LOCATOR as it may be shown: a URI without its password (user:PASSWORD@ and
// a password= parameter); a path as it is.
std::string LocatorForDisplay(const std::string& locator);

}  // namespace zarvel::host
