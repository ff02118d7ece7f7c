/*
 * Fills the drive table in one pass over the letters: GetLogicalDrives tells which are in use,
 * GetDriveTypeA which are network drives, and WNetGetConnectionA their remote names, from which
 * the server is cut.
 */
#include "inquiry/drive_scan.h"

#include <vector>

#include "platform/files/drives.h"
#include "platform/desktop/message_box.h"

namespace zarvel::inquiry {

std::string ServerOfRemoteName(const std::string& remote_name) {
  if (remote_name.size() <= 2) return "";
  size_t end = remote_name.find('\\', 2);
  // For \\STORE1\HOME the next backslash is at index 8, so 8 - 2 = 6 characters, STORE1, are
  // taken.
  return remote_name.substr(2, end == std::string::npos ? std::string::npos : end - 2);
}

void ScanDrives(DriveTable* table, const std::string& caption) {
  const DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    DriveEntry& entry = (*table)[static_cast<size_t>(i)];
    // Reset before any skip, so a letter no longer in use keeps nothing from an earlier scan.
    entry = DriveEntry();
    if ((mask & (1u << i)) == 0) continue;
    const std::string root = {static_cast<char>('A' + i), ':'};
    entry.driveType = static_cast<int32_t>(GetDriveTypeA(root.c_str()));
    if (entry.driveType != kRemoteDriveType) continue;
    // Set before the connection is read, so a drive that fails there still has its root.
    entry.root = root;
    std::vector<char> remote(kRemoteNameBufferLength, '\0');
    DWORD length = kRemoteNameBufferLength;
    DWORD error = WNetGetConnectionA(root.c_str(), remote.data(), &length);
    if (error == ERROR_MORE_DATA) {  // a longer name than the usual buffer holds
      // The failed call has put the needed size into length.
      remote.assign(length, '\0');
      error = WNetGetConnectionA(root.c_str(), remote.data(), &length);
    }
    if (error != ERROR_SUCCESS) {
      MessageBoxA(nullptr, kWNetErrorText, caption.c_str(), MB_OK);
      continue;
    }
    entry.remoteName = remote.data();
    entry.server = ServerOfRemoteName(entry.remoteName);
  }
}

}  // namespace zarvel::inquiry
