// The clipboard of the current user of the local machine.
//
// One clipboard per user, shared by all of that user's processes: it lives in
// the user's HKEY_CURRENT_USER of the local machine in the store, so it
// survives the process that filled it and any process of the same user sees
// it. Keys (all below HKCU\ZarvelHost):
//   Clipboard            one REG_BINARY value per format, named by the format
//                        number in four upper-case hexadecimal digits ("C3A0")
//   ClipboardFormats     one REG_DWORD per registered format name: its number
//   ClipboardFormatNames one REG_SZ per registered number ("C3A0"): its name
// Registered formats are numbered 0xC000..0xFFFF from a hash of the upper-cased
// name (the next free number on a collision), so that processes that register
// the same name at the same time agree on its number.
//
// OpenClipboard opens the clipboard for the calling process (one open at a
// time per process; the opener need not be a window). Data handed over with
// SetClipboardData belongs to the clipboard; data of GetClipboardData stays
// valid until CloseClipboard. Thread safety: one thread of a process uses the
// clipboard at a time.
#pragma once

#include "platform/kernel/global_memory.h"
#include "platform/kernel/win32_types.h"

struct HWND__;
typedef HWND__* HWND;

enum : DWORD { ERROR_CLIPBOARD_NOT_OPEN = 1418 };

// The number of the format NAME (registering it when new), or 0 on failure.
UINT RegisterClipboardFormatA(LPCSTR name);
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Removes every format's data.
BOOL EmptyClipboard();
// The format after FORMAT (0: the first) that has data, in number order; 0 at
// the end (error 0) or on failure.
UINT EnumClipboardFormats(UINT format);
// The registered name of FORMAT into BUFFER (at most SIZE - 1 characters);
// its length, or 0 for a format without a registered name.
int GetClipboardFormatNameA(UINT format, LPSTR buffer, int size);
// A block holding the data of FORMAT, or null when there is none.
HGLOBAL GetClipboardData(UINT format);
// Stores the bytes of BLOCK as the data of FORMAT and takes the block; the
// block on success, null on failure (the caller keeps the block then).
HANDLE SetClipboardData(UINT format, HANDLE block);
