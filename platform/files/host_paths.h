// Resolution of the suite's path forms to POSIX paths through the store.
//
//   D:\Users\Staff            drive D: of the local computer: its disk root, or
//                             the current user's network drive D: (drive map)
//   \\STORE2\d$\users\staff   the administrative share d$ of STORE2: its disk root D:
//   \\STORE2\staff\x, //store2/staff/x   the share "staff" of STORE2
//
// Separators may be "\" or "/"; machine, share and every path component below the
// root are matched without regard to case (the first match in directory order
// wins when a directory holds names that differ only in case; a component that
// does not exist is kept as written). Any other path is a POSIX path and is
// returned unchanged.
#pragma once

#include <string>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

enum class PathForm { kPosix, kDrive, kUnc };

PathForm ClassifyPath(const char* path);

// ERROR_SUCCESS and *POSIX_PATH; ERROR_BAD_NETPATH (unknown or offline machine),
// ERROR_BAD_NET_NAME (no such share), ERROR_PATH_NOT_FOUND (no such drive),
// ERROR_INVALID_NAME (malformed).
DWORD ResolveHostPath(const char* path, std::string* posix_path);

}  // namespace zarvel::host
