// Performance data of a machine, as HKEY_PERFORMANCE_DATA serves it.
//
// The registry (platform/registry.h) hands RegQueryValueExA on a handle from
// RegConnectRegistryA(machine, HKEY_PERFORMANCE_DATA, ...) to
// QueryPerformanceValue. The layout of the blocks and the publishing interface
// for services are described in docs/perf_data.md.
#pragma once

#include <string>

#include "platform/win32_types.h"

namespace zarvel::host {

// Serves VALUE_NAME ("Counter 009", "Global", ...) of MACHINE (a known, online
// machine) with RegQueryValueExA's contract: DATA may be null to ask the size;
// ERROR_MORE_DATA with *SIZE set to the size needed when the buffer is too small.
DWORD QueryPerformanceValue(const std::string& machine, const char* value_name, LPDWORD type,
                            LPBYTE data, LPDWORD size);

}  // namespace zarvel::host
