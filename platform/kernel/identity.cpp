/*
 * Finds the names of this computer and its user, and hands them out in the Win32 manner. Each name
 * comes from an environment variable when that is set and not empty, else from the system. The two
 * Win32 functions differ only in the length they report on success and in the error for a short
 * buffer, so both pass through CopyName.
 */
#include "platform/kernel/identity.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/text/text.h"

namespace zarvel::host {

std::string LocalComputerName() {
  if (const char* name = std::getenv("ZARVEL_COMPUTERNAME"); name && *name)
    return std::string(name).substr(0, MAX_COMPUTERNAME_LENGTH);
  char host[256] = {};
  // The buffer is zeroed and its last byte is withheld from the call, so a name cut short still
  // ends in a NUL.
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::strcpy(host, "LOCALHOST");
  std::string name(host);
  name = name.substr(0, name.find('.'));  // the computer name is the first label
  std::string upper = UpperCase(name);
  return upper.substr(0, WholeCharsWithin(upper, MAX_COMPUTERNAME_LENGTH));
}

std::string LocalHostName() {
  if (const char* name = std::getenv("ZARVEL_HOST"); name && *name) return name;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
  return host;
}

std::string CurrentUserName() {
  if (const char* name = std::getenv("ZARVEL_USERNAME"); name && *name) return name;
  return PosixUserName();
}

std::string PosixUserName() {
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  // A uid without an entry gives 0 and a null result, so both are checked before USER and then the
  // bare number are tried.
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
    return found->pw_name;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return std::to_string(geteuid());
}

}  // namespace zarvel::host

namespace {

// Copies TEXT into BUFFER of *SIZE bytes. NEEDED_EXTRA is what *SIZE reports
// beyond the length on success (0 for GetComputerNameA, 1 for GetUserNameA).
BOOL CopyName(const std::string& text, LPSTR buffer, LPDWORD size, DWORD success_extra,
              DWORD too_small_error) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // For "alice" 6 bytes are needed; a size of 5 fails and becomes 6.
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  // A null buffer counts as too small, so a caller can ask for the size first.
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    SetLastError(too_small_error);
    return FALSE;
  }
  std::memcpy(buffer, text.c_str(), needed);
  *size = static_cast<DWORD>(text.size()) + success_extra;
  return TRUE;
}

}  // namespace

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  return CopyName(zarvel::host::LocalComputerName(), buffer, size, 0, 111 /*ERROR_BUFFER_OVERFLOW*/);
}

BOOL GetUserNameA(LPSTR buffer, LPDWORD size) {
  return CopyName(zarvel::host::CurrentUserName(), buffer, size, 1, ERROR_INSUFFICIENT_BUFFER);
}
