/*
 * Wraps two status queries in their Win32 form: attributes are one field of what
 * GetFileAttributesExA fills in, and the current directory is read with getcwd into a growing
 * buffer.
 */
#include "platform/files/file_attributes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/kernel/errno_map.h"
#include "platform/files/find_files.h"

DWORD GetFileAttributesA(LPCSTR name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(name, GetFileExInfoStandard, &data)) return INVALID_FILE_ATTRIBUTES;
  return data.dwFileAttributes;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::string path;
  for (size_t room = 256;; room *= 2) {
    path.resize(room);
    if (getcwd(path.data(), room) != nullptr) break;
    // Only ERANGE means the buffer was too small; a retry with twice the room would not cure
    // another error.
    if (errno != ERANGE) {
      SetLastError(zarvel::host::Win32ErrorFromErrno(errno));
      return 0;
    }
  }
  path.resize(std::strlen(path.c_str()));
  if (buffer == nullptr || size <= path.size()) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}
