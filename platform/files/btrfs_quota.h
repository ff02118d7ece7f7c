// Quota groups of btrfs: the usage of a subvolume read from its quota group
// (no walk of its tree) and a hard limit on it that the kernel enforces (a write
// past it fails with EDQUOT). Both need a directory that is the root of a
// subvolume on a btrfs file system whose quota groups are on, and root's rights
// (CAP_SYS_ADMIN).
//
// Errors: ERROR_NOT_SUPPORTED when DIR is not such a root (another file system,
// a plain directory of a subvolume, quota groups off or inconsistent),
// ERROR_ACCESS_DENIED without the rights, other errno values mapped as
// platform/kernel/errno_map.h maps them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

// ERROR_SUCCESS and *REFERENCED, the bytes the subvolume's quota group refers to
// (as of the file system's last commit).
DWORD ReadQuotaGroupUsage(const std::string& dir, uint64_t* referenced);

// Sets the limit of referenced bytes of the subvolume at DIR to BYTES.
DWORD SetQuotaGroupLimit(const std::string& dir, uint64_t bytes);

// Lifts that limit.
DWORD ClearQuotaGroupLimit(const std::string& dir);

}  // namespace zarvel::host
