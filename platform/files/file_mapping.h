// Memory-mapped files: CreateFileMappingA, MapViewOfFile and UnmapViewOfFile over
// the disk-file handles of platform/files/files.h.
//
// A mapping is a kernel object (closed with CloseHandle) that keeps its own
// reference to the file, so it outlives the file handle it was made from; a view
// outlives both until it is unmapped. Views are shared with the file: what is
// written through a FILE_MAP_WRITE view is in the file. Only unnamed mappings of
// disk files are supported.
//
// Thread safety: every function may be called from any thread; a view must not be
// unmapped while another thread uses it.
#pragma once

#include "platform/kernel/win32_types.h"

enum : DWORD {
  PAGE_READONLY = 0x02,
  PAGE_READWRITE = 0x04,
  FILE_MAP_WRITE = 0x0002,
  FILE_MAP_READ = 0x0004,
  FILE_MAP_ALL_ACCESS = 0x000F001F,
};

enum : DWORD {
  ERROR_INVALID_ADDRESS = 487,
  ERROR_FILE_INVALID = 1006,
  ERROR_MAPPED_ALIGNMENT = 1132,
};

// Offsets of views are multiples of this (the allocation granularity).
constexpr DWORD kMappingGranularity = 65536;

// Makes a mapping of FILE, of SIZE bytes (maxHigh:maxLow; 0 = the file's current
// size). PAGE_READWRITE needs a file opened for reading and writing and extends
// the file to SIZE when it is shorter; PAGE_READONLY needs read access and a SIZE
// not beyond the end of the file. On failure null and GetLastError(): 6 for a
// handle that is not a disk file, 5 for missing access, 1006 for a mapping of size
// 0 (an empty file), 8 for a read-only mapping larger than the file, 50 for a
// named mapping, 87 for another protection.
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                          DWORD maxSizeHigh, DWORD maxSizeLow, LPCSTR name);

// Maps BYTES (0: to the end of the mapping) from the offset offsetHigh:offsetLow,
// a multiple of kMappingGranularity (else 1132). FILE_MAP_WRITE needs a
// PAGE_READWRITE mapping (else 5); a range beyond the mapping is 5. On success
// the view's address; on failure null and GetLastError().
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                     size_t bytes);

// Unmaps the view that starts at BASE. FALSE with 487 when BASE is not the start
// of a live view.
BOOL UnmapViewOfFile(LPCVOID base);
