/*
 * Translates an errno value to a Win32 error with a single switch. The mapping loses detail, since
 * several errno values share one result, so it cannot be reversed. It neither reads errno nor sets
 * the last error; both are left to the caller.
 */
#include "platform/kernel/errno_map.h"

#include <cerrno>

namespace zarvel::host {

DWORD Win32ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOSPC: return ERROR_DISK_FULL;
    // This is what a non-blocking flock gives when another holder has the lock.
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case EPIPE:
    case ECONNRESET: return ERROR_BROKEN_PIPE;
    case ECONNREFUSED: return ERROR_PIPE_NOT_CONNECTED;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ETIMEDOUT: return ERROR_SEM_TIMEOUT;
    // An unlisted value still becomes an error, never ERROR_SUCCESS.
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace zarvel::host
