// Drive letters of the local computer and the network connections behind them.
//
// A letter is in use when the local computer has a disk root of that letter
// (HKLM SYSTEM\ZarvelHost\Disks, value LETTER) or the current user has a network
// drive of that letter (HKCU Network\LETTER, value RemotePath: \\SERVER\SHARE[\PATH],
// written by `zvhost drive map`). A disk root wins over a drive map of the same
// letter, as in path resolution (platform/files/host_paths.h).
#pragma once

#include "platform/kernel/win32_types.h"

enum : UINT {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

// Network error numbers of the connection query (winerror.h values).
enum : DWORD {
  ERROR_BAD_DEVICE = 1200,
  ERROR_CONNECTION_UNAVAIL = 1201,
};

// Bit n set: drive letter n (A = bit 0) is in use. 0 when the store cannot be
// read (GetLastError() tells why).
DWORD GetLogicalDrives();

// The type of the drive whose root is ROOT ("F:", "F:\" or "F:/"): DRIVE_FIXED for
// a disk root, DRIVE_REMOTE for a network drive, DRIVE_NO_ROOT_DIR for a letter not
// in use or a ROOT of any other form (null included).
UINT GetDriveTypeA(LPCSTR root);

// The remote name of the network drive LOCAL ("F:") into REMOTE, *LENGTH
// characters long including the NUL. ERROR_SUCCESS (0); ERROR_MORE_DATA with
// *LENGTH set to the size needed; ERROR_NOT_CONNECTED for a letter that is not a
// network drive; ERROR_CONNECTION_UNAVAIL for a drive map without a remote name;
// ERROR_BAD_DEVICE for a LOCAL of another form; ERROR_INVALID_PARAMETER for null
// arguments.
DWORD WNetGetConnectionA(LPCSTR local, LPSTR remote, LPDWORD length);
