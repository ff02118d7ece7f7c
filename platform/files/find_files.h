// Directory listings: FindFirstFileA, FindNextFileA, FindClose, and the file
// status query GetFileAttributesExA.
//
// The directory part of a pattern is a name in the suite's path forms
// (platform/files/host_paths.h; "\" or "/" separate) or a POSIX path (only "/"
// separates). The last component is the mask:
//   "*" and "*.*"  every name
//   "*."           names without a dot ("." and ".." are still listed)
//   otherwise      "*" any run of characters, "?" one character, compared
//                  without regard to case; a mask ending in "." matches names
//                  without a dot that match the rest
// A search reads its directory once, when it starts, and holds no descriptor
// afterwards, so any number of searches may be open at once. Names come in
// case-insensitive order, "." and ".." first. Symbolic links are listed as
// files with the size of the link itself and are never followed, so a walk of
// a tree cannot loop. Sizes are 64-bit (nFileSizeHigh:nFileSizeLow).
#pragma once

#include <string_view>

#include "platform/files/files.h"
#include "platform/kernel/win32_types.h"

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;

// On success a search handle and the first matching entry in *DATA. On failure
// INVALID_HANDLE_VALUE and GetLastError(): ERROR_FILE_NOT_FOUND (nothing
// matches), ERROR_PATH_NOT_FOUND (no such directory), ERROR_ACCESS_DENIED, or
// the path resolution's error (ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME, ...).
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
// TRUE and the next entry; FALSE with ERROR_NO_MORE_FILES at the end, or
// ERROR_INVALID_HANDLE for a handle that is not a live search.
BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE search);

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};
typedef WIN32_FILE_ATTRIBUTE_DATA* LPWIN32_FILE_ATTRIBUTE_DATA;

// The status of NAME (not following a final symbolic link) into
// *INFO (a WIN32_FILE_ATTRIBUTE_DATA). FALSE and GetLastError() on failure:
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_PARAMETER (another
// level or a null argument), or the path resolution's error.
BOOL GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info);

namespace zarvel::host {

// Whether NAME matches the listing mask MASK by the rules above.
bool MatchesFindMask(std::string_view mask, std::string_view name);

}  // namespace zarvel::host
