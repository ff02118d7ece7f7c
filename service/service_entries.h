// What zvservice keeps in its machine's registry besides the definitions: the
// value "ConnectedAPI" that tells clients to use the pipe, and the service's
// entry "Zarvel" in the machine's service control manager (docs/host.md:
// SYSTEM\ZarvelHost\Services\Zarvel, value "State").
#pragma once

#include <string>

#include "platform/kernel/win32_types.h"

namespace zarvel::service {

// The service control manager's states.
constexpr DWORD kServiceStopped = 1;
constexpr DWORD kServiceRunning = 4;

// Writes "ConnectedAPI" = VALUE (REG_DWORD) under the Server key of MACHINE,
// creating the key when missing. The registry's error, or 0.
DWORD SetConnectedApi(const std::string& machine, DWORD value);

// Creates the service entry when missing and sets its "State". The error, or 0.
DWORD SetServiceState(const std::string& machine, DWORD state);

}  // namespace zarvel::service
