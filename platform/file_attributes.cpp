/*
 * Answers Win32 path questions with POSIX calls and turns errno into Win32 error codes. An
 * attribute query resolves the name to a host path, stats it and derives the flags from the mode
 * bits; the current directory comes from getcwd.
 */
#include "platform/file_attributes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ansi.h"
#include "platform/errno_map.h"
#include "platform/files.h"
#include "platform/host_paths.h"

DWORD GetFileAttributesA(LPCSTR name) {
  std::string path;
  // Each step runs only while error is still ERROR_SUCCESS, so the first failure is the one
  // reported and stat never sees an unresolved path.
  DWORD error = name == nullptr ? ERROR_INVALID_PARAMETER : zarvel::host::ResolveHostPath(name, &path);
  if (error == ERROR_SUCCESS && path.empty()) error = ERROR_PATH_NOT_FOUND;
  struct stat st;
  if (error == ERROR_SUCCESS && stat(path.c_str(), &st) != 0)
    error = zarvel::host::Win32ErrorFromErrno(errno);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  if ((st.st_mode & S_IWUSR) == 0) {
    attributes |= FILE_ATTRIBUTE_READONLY;
    // NORMAL is valid only when it stands alone, so a read-only file gives READONLY by itself.
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  }
  return attributes;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::string path;
  for (size_t room = 256;; room *= 2) {
    path.resize(room);
    if (getcwd(path.data(), room) != nullptr) break;
    if (errno != ERANGE) {
      SetLastError(zarvel::host::Win32ErrorFromErrno(errno));
      return 0;
    }
  }
  path.resize(std::strlen(path.c_str()));
  // The NUL needs room too: "/home" has 5 characters, so a size of 5 returns 6 and a size of 6
  // copies.
  if (buffer == nullptr || size <= path.size()) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

namespace zarvel::host {

DWORD FindEntryNoCase(const std::string& directory, const std::string& name, std::string* path) {
  std::string exact = directory + "/" + name;
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as an existing entry.
  if (lstat(exact.c_str(), &st) == 0) {
    *path = exact;
    return ERROR_SUCCESS;
  }
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return Win32ErrorFromErrno(errno);
  DWORD error = ERROR_FILE_NOT_FOUND;
  while (dirent* entry = readdir(listing)) {
    if (AnsiEqualNoCase(entry->d_name, name)) {
      *path = directory + "/" + entry->d_name;
      error = ERROR_SUCCESS;
      break;
    }
  }
  closedir(listing);
  return error;
}

}  // namespace zarvel::host
