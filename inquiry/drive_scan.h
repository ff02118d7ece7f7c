// Which drive letters of the user are network drives, and on which servers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zarvel::inquiry {

// The platform's drive type of a network drive.
constexpr int32_t kRemoteDriveType = 4;
// Size of the buffer the connection of a drive is asked for with.
constexpr uint32_t kRemoteNameBufferLength = 400;
constexpr const char* kWNetErrorText = "Error WNet";

struct DriveEntry {
  int32_t driveType = 0;   // 0 when the letter is not in use
  std::string remoteName;  // \\server\share[\path]; empty when unknown
  std::string server;      // between the leading two characters and the next backslash
  std::string root;        // "F:"; empty unless the drive is remote
};

using DriveTable = std::array<DriveEntry, 26>;  // index 0 is A:

// The server part of a remote name: what follows its first two characters up to
// the next backslash or the end.
std::string ServerOfRemoteName(const std::string& remote_name);

// Refills TABLE from the drive letters in use. For a network drive whose
// connection cannot be read, a message box "Error WNet" under CAPTION is shown
// and the entry stays remote with empty remote and server names.
void ScanDrives(DriveTable* table, const std::string& caption);

}  // namespace zarvel::inquiry
