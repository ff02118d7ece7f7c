// Pointer-validity checks on caller arguments: IsBadReadPtr, IsBadWritePtr and
// IsBadStringPtrA.
//
// A pointer that is not null may still be unusable (unmapped, read-only, cut
// short by the end of a mapping). A check touches one byte of every page of the
// range (a text: every byte up to its NUL) while a fault handler of the host
// layer (SIGSEGV, SIGBUS) turns a fault of that access into the answer. The
// handler is installed at the first check and stays; a fault that is not a
// check's goes on to the handler that was there before (or ends the process as
// it would have). A program that later installs its own SIGSEGV handler
// without passing faults on takes the checks' faults itself. A write check
// exchanges each byte it touches with itself (an atomic compare-and-exchange:
// it needs write access, keeps the content, and loses no concurrent write).
// A range in the live frames of the calling thread's own stack (an output
// variable of the caller, say) is known to be usable and is not touched.
// Cost: a lock and one access a page, well under a microsecond for a
// 64928-byte record (bench/pointer_check_bench.cpp). Asking the kernel instead
// (process_vm_readv / process_vm_writev on our own process report EFAULT)
// pins every page: measured 13 microseconds or more for a record, as much as the
// ZVGetQuota it would guard. Checks run one at a time. Thread safety: any thread.
#pragma once

#include <cstdint>

#include "platform/kernel/win32_types.h"

typedef uintptr_t UINT_PTR;

// TRUE when any of the SIZE bytes at P cannot be read (P null with SIZE > 0, or
// a range that wraps). SIZE 0 is never bad.
BOOL IsBadReadPtr(LPCVOID p, UINT_PTR size);
// TRUE when any of the SIZE bytes at P cannot be written.
BOOL IsBadWritePtr(LPVOID p, UINT_PTR size);
// TRUE when the text at P cannot be read up to its NUL or its first MAX
// characters, whichever comes first (P null with MAX > 0 is bad).
BOOL IsBadStringPtrA(LPCSTR p, UINT_PTR max);
