// Who and where this process is: the local computer's name and the user's name.
#pragma once

#include <string>

#include "platform/kernel/win32_types.h"

// The local computer: ZARVEL_COMPUTERNAME, else the host name upper-cased and cut
// to 15 characters. SIZE is in/out as on Win32: on success the length without the
// NUL; when the buffer is too small FALSE, ERROR_BUFFER_OVERFLOW (111) and the
// size needed including the NUL.
BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);

// The user: ZARVEL_USERNAME, else the POSIX user of the process. SIZE is in/out:
// on success the length including the NUL; too small: FALSE, ERROR_INSUFFICIENT_BUFFER
// and the size needed.
BOOL GetUserNameA(LPSTR buffer, LPDWORD size);

namespace zarvel::host {
std::string LocalComputerName();
std::string CurrentUserName();
// The POSIX user of the process (its effective uid), whatever ZARVEL_USERNAME says.
std::string PosixUserName();
// The host this process runs on, which serves the machines recorded as served by
// it (platform/store/machines.h): ZARVEL_HOST, else the kernel's host name as it
// is (case kept; compared without regard to case).
std::string LocalHostName();
}  // namespace zarvel::host
