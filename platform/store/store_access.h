// Whether another process may write the store, judged by the store's own access
// rule (Store::LocalUserMayWrite): for a file, its owner, group and mode bits.
#pragma once

#include <cstdint>

namespace zarvel::host {

// True when the user UID with primary group GID (and that user's supplementary
// groups) may write the store file (platform/store/machines.h StorePath). Root may,
// unless the file has no write bit at all.
// A store file that cannot be examined is not writable.
bool MayWriteStore(uint32_t uid, uint32_t gid);

// MayWriteStore for the effective user and group of this process.
bool ThisProcessMayWriteStore();

}  // namespace zarvel::host
