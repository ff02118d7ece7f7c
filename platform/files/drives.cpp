/*
 * Answers drive-letter queries from two registry places, the machine's disk roots and the current
 * user's network mappings. Type and connection queries reduce the given root to one upper-case
 * letter and look at the disk roots first; the mask of drives in use joins the letters of both
 * places. Nothing is cached, so a change in the registry shows in the next call.
 */
#include "platform/files/drives.h"

#include <cstring>
#include <string>

#include "platform/text/text.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_read.h"
#include "platform/registry/scoped_key.h"

namespace {

constexpr const char* kDisksKey = "SYSTEM\\ZarvelHost\\Disks";
constexpr const char* kNetworkKey = "Network";
constexpr const char* kRemotePathValue = "RemotePath";

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The upper-case letter of a root "F:", "F:\" or "F:/", or 0 for any other form.
char RootLetter(const char* root, bool allow_separator) {
  // The tests stop at the first mismatch, so a short string is not read past its NUL.
  if (root == nullptr || !IsLetter(root[0]) || root[1] != ':') return 0;
  bool plain = root[2] == '\0';
  // The separator must be the last character: "F:\" passes, "F:\x" does not.
  bool separated = allow_separator && (root[2] == '\\' || root[2] == '/') && root[3] == '\0';
  if (!plain && !separated) return 0;
  return zarvel::host::UpperCase(std::string_view(root, 1))[0];
}

// A one-letter registry name ("D") as a bit of the drive mask, or 0.
DWORD LetterBit(const char* name) {
  if (!IsLetter(name[0]) || name[1] != '\0') return 0;
  // "D" or "d" gives 1 << 3, which is 8; the 0 for a longer name leaves the mask unchanged.
  return 1u << (zarvel::host::UpperCase(std::string_view(name, 1))[0] - 'A');
}

bool HasDiskRoot(char letter) {
  HKEY machine = nullptr;
  if (RegConnectRegistryA(nullptr, HKEY_LOCAL_MACHINE, &machine) != ERROR_SUCCESS) return false;
  HKEY disks = nullptr;
  bool found = false;
  if (RegOpenKeyExA(machine, kDisksKey, 0, KEY_READ, &disks) == ERROR_SUCCESS) {
    char name[2] = {letter, '\0'};
    // Asks for neither type nor data: the value's existence is enough, whatever it holds.
    found = RegQueryValueExA(disks, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(disks);
  }
  RegCloseKey(machine);
  return found;
}

std::string DriveMapKey(char letter) { return std::string(kNetworkKey) + "\\" + letter; }

bool HasDriveMap(char letter) {
  HKEY key = nullptr;
  // The key alone makes the mapping count, even when it has no remote path.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, DriveMapKey(letter).c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

DWORD GetLogicalDrives() {
  DWORD mask = 0;
  HKEY machine = nullptr;
  LONG error = RegConnectRegistryA(nullptr, HKEY_LOCAL_MACHINE, &machine);
  if (error != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(error));
    return 0;
  }
  HKEY disks = nullptr;
  if (RegOpenKeyExA(machine, kDisksKey, 0, KEY_READ, &disks) == ERROR_SUCCESS) {
    char name[kMaxKeyNameLength + 1];
    for (DWORD i = 0;; ++i) {
      // The call takes the buffer size in length and returns the name's length there, so it must
      // be reset for each value.
      DWORD length = sizeof(name);
      if (RegEnumValueA(disks, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS)
        break;
      mask |= LetterBit(name);
    }
    RegCloseKey(disks);
  }
  RegCloseKey(machine);
  HKEY network = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kNetworkKey, 0, KEY_READ, &network) == ERROR_SUCCESS) {
    char name[kMaxKeyNameLength + 1];
    for (DWORD i = 0; RegEnumKeyA(network, i, name, sizeof(name)) == ERROR_SUCCESS; ++i)
      mask |= LetterBit(name);
    RegCloseKey(network);
  }
  // A mask of 0 can also mean that no letter is in use; clearing the last error lets the caller
  // tell that from a failure.
  SetLastError(ERROR_SUCCESS);
  return mask;
}

UINT GetDriveTypeA(LPCSTR root) {
  char letter = RootLetter(root, true);
  if (letter == 0) return DRIVE_NO_ROOT_DIR;
  if (HasDiskRoot(letter)) return DRIVE_FIXED;
  if (HasDriveMap(letter)) return DRIVE_REMOTE;
  return DRIVE_NO_ROOT_DIR;
}

DWORD WNetGetConnectionA(LPCSTR local, LPSTR remote, LPDWORD length) {
  if (local == nullptr || length == nullptr) return ERROR_INVALID_PARAMETER;
  // Separators are refused here, so "H:\" is a bad device although GetDriveTypeA accepts it.
  char letter = RootLetter(local, false);
  if (letter == 0) return ERROR_BAD_DEVICE;
  // Returns before the mapping is read, so one hidden by a disk root is not reported.
  if (HasDiskRoot(letter)) return ERROR_NOT_CONNECTED;
  zarvel::host::ScopedKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, DriveMapKey(letter).c_str(), 0, KEY_READ, key.out()) !=
      ERROR_SUCCESS)
    return ERROR_NOT_CONNECTED;
  std::string text;
  zarvel::host::ReadTextValue(key.get(), kRemotePathValue, &text);  // empty when it fails
  if (text.empty()) return ERROR_CONNECTION_UNAVAIL;
  // Counts the NUL: "\\SRV\data" has 10 characters and needs 11. On success *length keeps the
  // caller's value.
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (remote == nullptr || *length < needed) {
    *length = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(remote, text.c_str(), needed);
  return ERROR_SUCCESS;
}
