// File status and the current directory: GetFileAttributesA, GetCurrentDirectoryA.
#pragma once

#include <string>

#include "platform/win32_types.h"

#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

// The attributes of NAME (a drive or UNC path resolved by platform/host_paths.h,
// or a POSIX path): FILE_ATTRIBUTE_DIRECTORY for a directory, FILE_ATTRIBUTE_NORMAL
// for anything else, with FILE_ATTRIBUTE_READONLY added when the owner may not
// write it. On failure INVALID_FILE_ATTRIBUTES and GetLastError():
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, or the path
// resolution's error (ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME, ...).
DWORD GetFileAttributesA(LPCSTR name);

// Copies the current directory (a POSIX path) into BUFFER (SIZE bytes) and gives
// its length without the NUL. When it does not fit, nothing is written and the
// result is the size needed, NUL included. 0 and GetLastError() on failure.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);

namespace zarvel::host {

// The entry of DIRECTORY whose name equals NAME without regard to case (NAME
// itself when it exists as written), as DIRECTORY "/" ENTRY in *PATH.
// ERROR_FILE_NOT_FOUND when there is none, or the error of reading DIRECTORY.
DWORD FindEntryNoCase(const std::string& directory, const std::string& name, std::string* path);

}  // namespace zarvel::host
