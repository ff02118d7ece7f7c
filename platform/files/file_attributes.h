// File status and the current directory: GetFileAttributesA, GetCurrentDirectoryA.
#pragma once

#include "platform/kernel/win32_types.h"

#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

// The attributes of NAME (a drive or UNC path resolved by platform/files/host_paths.h,
// or a POSIX path), as GetFileAttributesExA (platform/files/find_files.h) gives them.
// On failure INVALID_FILE_ATTRIBUTES and GetLastError(): ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME, ERROR_ACCESS_DENIED, or the path
// resolution's error (ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME, ...).
DWORD GetFileAttributesA(LPCSTR name);

// Copies the current directory (a POSIX path) into BUFFER (SIZE bytes) and gives
// its length without the NUL. When it does not fit, nothing is written and the
// result is the size needed, NUL included. 0 and GetLastError() on failure.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
