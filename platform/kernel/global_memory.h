// Global memory: movable blocks addressed by handles (GlobalAlloc and family).
//
// A block's size is the size asked for rounded up to a multiple of 8, as the
// platform rounds allocations; its bytes start zeroed. A handle stays valid
// until GlobalFree; a made-up or freed handle is recognised and refused.
// Thread safety: all functions may be called from any thread.
#pragma once

#include "platform/kernel/win32_types.h"

typedef HANDLE HGLOBAL;

enum : UINT {
  GMEM_FIXED = 0x0000,
  GMEM_MOVEABLE = 0x0002,
  GMEM_ZEROINIT = 0x0040,
  GMEM_DDESHARE = 0x2000,
  GMEM_SHARE = 0x2000,
};

// A new block of at least BYTES bytes; null (ERROR_NOT_ENOUGH_MEMORY) without memory.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// The block's bytes and one more lock; null (ERROR_INVALID_HANDLE) for a bad handle.
LPVOID GlobalLock(HGLOBAL block);
// One lock less; TRUE while the block stays locked, FALSE (error 0) when that
// was the last lock, FALSE with ERROR_NOT_LOCKED when it was not locked.
BOOL GlobalUnlock(HGLOBAL block);
// The block's size, or 0 (ERROR_INVALID_HANDLE) for a bad handle.
size_t GlobalSize(HGLOBAL block);
// Frees the block: null on success, the handle (ERROR_INVALID_HANDLE) on failure.
HGLOBAL GlobalFree(HGLOBAL block);

enum : DWORD { ERROR_NOT_LOCKED = 158 };
