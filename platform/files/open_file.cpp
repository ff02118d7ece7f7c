/*
 * Opens or creates a file through CreateFileA and, when the caller passes a structure, records the
 * name and any error code there as well as returning the handle or HFILE_ERROR.
 */
#include "platform/files/open_file.h"

#include <cstring>

HFILE OpenFile(LPCSTR name, OFSTRUCT* info, UINT style) {
  if (info != nullptr) {
    std::memset(info, 0, sizeof *info);
    info->cBytes = static_cast<BYTE>(sizeof *info);
    info->fFixedDisk = 1;
    if (name != nullptr) {
      // A longer name is cut, and the zeroed buffer supplies the terminating null.
      const size_t n = strnlen(name, OFS_MAXPATHNAME - 1);
      std::memcpy(info->szPathName, name, n);
    }
  }
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    if (info != nullptr) info->nErrCode = ERROR_INVALID_PARAMETER;
    return HFILE_ERROR;
  }
  HANDLE handle;
  if (style & OF_CREATE) {
    handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  } else {
    // Read access is the fallback when neither flag is set; OF_READWRITE is tested first and wins
    // over OF_WRITE.
    const DWORD access = (style & OF_READWRITE) ? GENERIC_READ | GENERIC_WRITE
                         : (style & OF_WRITE)   ? GENERIC_WRITE
                                                : GENERIC_READ;
    handle = CreateFileA(name, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    if (info != nullptr) info->nErrCode = static_cast<WORD>(GetLastError());
    return HFILE_ERROR;
  }
  return reinterpret_cast<HFILE>(handle);
}
