// OpenFile: the older file-opening call, over CreateFileA.
//
// Only the styles the suite uses: OF_READ opens an existing file for reading,
// OF_CREATE creates a file (replacing an existing one) for writing. Names
// resolve as for CreateFileA (platform/files/files.h).
//
// On this host an HFILE is the disk-file handle itself, kept in a
// pointer-sized integer so that reinterpret_cast<HANDLE>(hfile) gives the
// handle that ReadFile, WriteFile, GetFileSize and CloseHandle take.
#pragma once

#include <cstdint>

#include "platform/files/files.h"
#include "platform/kernel/win32_types.h"

typedef intptr_t HFILE;
constexpr HFILE HFILE_ERROR = -1;

enum : UINT {
  OF_READ = 0x0000,
  OF_WRITE = 0x0001,
  OF_READWRITE = 0x0002,
  OF_CREATE = 0x1000,
};

constexpr int OFS_MAXPATHNAME = 128;

struct OFSTRUCT {
  BYTE cBytes;      // size of this structure
  BYTE fFixedDisk;  // 1: the file is on a fixed disk
  WORD nErrCode;    // the error number of a failed open
  WORD Reserved1;
  WORD Reserved2;
  CHAR szPathName[OFS_MAXPATHNAME];  // the name given, cut to fit
};

// Opens NAME by STYLE and fills *INFO (when given). HFILE_ERROR on failure, with
// the error in GetLastError() and INFO->nErrCode.
HFILE OpenFile(LPCSTR name, OFSTRUCT* info, UINT style);

// The handle behind an HFILE.
inline HANDLE HandleOfFile(HFILE file) { return reinterpret_cast<HANDLE>(file); }
