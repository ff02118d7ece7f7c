// Why a PostgreSQL store (a postgresql:// or postgres:// locator) could not be
// opened, in the words of platform/store/store_failure.h, and the locator as it
// may be shown.
#pragma once

#include <string>

#include "platform/kernel/win32_types.h"
#include "platform/store/store_failure.h"

namespace zarvel::host {

// Connects to LOCATOR once more to tell why opening it failed with ERROR: the
// database cannot be reached (libpq's first line of why), it may not be used,
// or it holds no store this version can use.
StoreFailureReport DiagnosePostgresFailure(const std::string& locator, DWORD error);

// LOCATOR with any password in it (user:PASSWORD@ or a password= parameter)
// replaced by "***"; anything else as given.
std::string LocatorForDisplay(const std::string& locator);

}  // namespace zarvel::host
