// The one measurer of directory trees of the suite: the quota service and the
// quota dialog both count with it, so the same tree gives the same figure.
//
// What counts: the sizes (st_size) of the regular files in the directory (with
// INCLUDE_SUBS, in every directory below it as well), each file once however
// many hard links it has. Symbolic links are neither followed nor counted;
// directories, devices, pipes and sockets count nothing; a subdirectory that
// cannot be read is passed over. File systems mounted below are entered.
//
// With INCLUDE_SUBS, a directory that is the root of a btrfs subvolume with
// quota groups on is not walked: its usage is the bytes its quota group refers
// to (platform/files/btrfs_quota.h), which btrfs updates at each commit and
// counts as stored (after compression and sharing).
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

struct TreeUsage {
  uint64_t bytes = 0;
  uint64_t files = 0;             // regular files counted (0 when read from a quota group)
  bool from_quota_group = false;  // read from a btrfs quota group, not walked
};

// Measures PATH, a drive, UNC or POSIX path (platform/files/host_paths.h).
// ERROR_SUCCESS and *USAGE; the error of resolving PATH or of opening it as a
// directory (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND for a file that is not a
// directory, ERROR_ACCESS_DENIED, ...) with *USAGE zero.
// WALK_ONLY measures by walking even where a quota group could answer.
DWORD MeasureTree(const std::string& path, bool include_subs, TreeUsage* usage,
                  bool walk_only = false);

}  // namespace zarvel::host
