// The service control manager of a machine: enough to learn whether a service
// is installed there.
//
// A machine's services are the subkeys of
// HKEY_LOCAL_MACHINE\SYSTEM\ZarvelHost\Services (docs/host.md; `zvhost service
// add|remove` writes them). Handles are KernelObjects (platform/kernel/handle.h) closed with
// CloseServiceHandle. Failures return null and set GetLastError().
#pragma once

#include "platform/files/files.h"  // GENERIC_READ
#include "platform/kernel/win32_types.h"

struct SC_HANDLE__;
typedef SC_HANDLE__* SC_HANDLE;

enum : DWORD {
  SC_MANAGER_CONNECT = 0x0001,
  SC_MANAGER_ENUMERATE_SERVICE = 0x0004,
  SC_MANAGER_QUERY_LOCK_STATUS = 0x0010,
  SERVICE_QUERY_CONFIG = 0x0001,
  SERVICE_QUERY_STATUS = 0x0004,
  ERROR_DATABASE_DOES_NOT_EXIST = 1065,
};

#define SERVICES_ACTIVE_DATABASEA "ServicesActive"

// Opens the service control manager of MACHINE ("STORE1" or "\\STORE1"; null or
// empty: the local computer). DATABASE null or SERVICES_ACTIVE_DATABASEA, else
// ERROR_DATABASE_DOES_NOT_EXIST. An unknown or offline machine fails as an
// unreachable one does, with ERROR_RPC_S_SERVER_UNAVAILABLE (1722); a store this
// process may not read gives ERROR_ACCESS_DENIED.
SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access);

// Opens the service NAME (compared without regard to case) of the manager's
// machine. ERROR_SERVICE_DOES_NOT_EXIST when it is not installed,
// ERROR_INVALID_NAME for a name that is empty, longer than 256 characters or
// holds a backslash or slash, ERROR_INVALID_HANDLE for a bad manager handle.
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access);

// Closes a handle of OpenSCManagerA or OpenServiceA; FALSE with
// ERROR_INVALID_HANDLE for any other value.
BOOL CloseServiceHandle(SC_HANDLE handle);
