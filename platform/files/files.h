// Files: CreateFileA and the handle-based file functions.
//
// A name in the suite's path forms (platform/files/host_paths.h: drive letters, UNC)
// is resolved through the store; any other name is a POSIX path used as it is.
// Handles are KernelObjects (platform/kernel/handle.h), closed with CloseHandle.
#pragma once

#include <string>

#include "platform/kernel/handle.h"
#include "platform/kernel/win32_types.h"

enum : DWORD {
  GENERIC_READ = 0x80000000u,
  GENERIC_WRITE = 0x40000000u,
  FILE_SHARE_READ = 0x1,
  FILE_SHARE_WRITE = 0x2,
  FILE_SHARE_DELETE = 0x4,
  CREATE_NEW = 1,
  CREATE_ALWAYS = 2,
  OPEN_EXISTING = 3,
  OPEN_ALWAYS = 4,
  TRUNCATE_EXISTING = 5,
  FILE_ATTRIBUTE_READONLY = 0x1,
  FILE_ATTRIBUTE_HIDDEN = 0x2,
  FILE_ATTRIBUTE_DIRECTORY = 0x10,
  FILE_ATTRIBUTE_ARCHIVE = 0x20,
  FILE_ATTRIBUTE_NORMAL = 0x80,
  FILE_BEGIN = 0,
  FILE_CURRENT = 1,
  FILE_END = 2,
  INVALID_FILE_SIZE = 0xFFFFFFFFu,
  INVALID_SET_FILE_POINTER = 0xFFFFFFFFu,
  FILE_TYPE_UNKNOWN = 0x0000,
  FILE_TYPE_DISK = 0x0001,
  FILE_TYPE_CHAR = 0x0002,
  FILE_TYPE_PIPE = 0x0003,
};

struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

// Opens or creates NAME. ACCESS: GENERIC_READ and/or GENERIC_WRITE. SHARE 0 takes
// an exclusive lock for the life of the handle (another opener with SHARE 0 gets
// ERROR_SHARING_VIOLATION). CREATE_NEW never replaces or follows an existing file
// or link (ERROR_FILE_EXISTS). Opening never waits: a named pipe (FIFO) without a
// writer opens at once (its reads then wait for data as usual). A directory is
// ERROR_ACCESS_DENIED. On failure INVALID_HANDLE_VALUE and GetLastError().
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags, HANDLE templateFile);

// Synchronous only: OVERLAPPED must be null. *DONE receives the bytes moved.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD done, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD done,
               LPOVERLAPPED overlapped);
// The low 32 bits of the size; the high 32 bits into *HIGH when given. A size of
// 4 GiB or more without HIGH is INVALID_FILE_SIZE with ERROR_INVALID_PARAMETER.
DWORD GetFileSize(HANDLE file, LPDWORD high);
// Moves the file position; returns its low 32 bits (high into *HIGH when given).
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG high, DWORD method);
// Cuts or extends the file to the current position.
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
BOOL DeleteFileA(LPCSTR name);
// What a disk-file handle stands for: FILE_TYPE_DISK for a regular file only,
// FILE_TYPE_CHAR for a character or block device, FILE_TYPE_PIPE for a FIFO or a
// socket. FILE_TYPE_UNKNOWN with ERROR_INVALID_HANDLE for a handle that is not a
// disk file's (and ERROR_SUCCESS for anything else it cannot name).
DWORD GetFileType(HANDLE file);

namespace zarvel::host {

// The POSIX descriptor behind a disk-file handle, or -1 when HANDLE is not one
// (for file mappings). The handle keeps ownership.
int DiskFileDescriptor(HANDLE file);

// NAME resolved to the POSIX path that CreateFileA would open.
DWORD ResolveFileName(LPCSTR name, std::string* posix_path);

}  // namespace zarvel::host
