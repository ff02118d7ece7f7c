// Event objects and waiting on handles, as Win32 has them (the subset the suite
// uses). Handles are those of platform/kernel/handle.h and are closed with CloseHandle.
#pragma once

#include <functional>

#include "platform/kernel/handle.h"
#include "platform/kernel/win32_types.h"

enum : DWORD {
  WAIT_OBJECT_0 = 0,
  WAIT_TIMEOUT = 258,
  WAIT_FAILED = 0xFFFFFFFFu,
};

// An event: manual-reset events stay signalled until ResetEvent; auto-reset ones
// release one waiter and reset themselves. NAME must be null (named events are
// not offered). Null with ERROR_INVALID_PARAMETER when a name is given.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
// FALSE with ERROR_INVALID_HANDLE for a handle that is not a live event.
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Waits until HANDLE is signalled or MILLISECONDS (INFINITE: forever) pass.
// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE for a
// handle that cannot be waited on.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

namespace zarvel::host {

// A kernel object that WaitForSingleObject can wait on. Other modules of the
// host layer derive their waitable objects from it.
class Waitable : public KernelObject {
 public:
  // WAIT_OBJECT_0 or WAIT_TIMEOUT.
  virtual DWORD Wait(DWORD milliseconds) = 0;
};

// A function that signals the event behind HANDLE even after the handle has
// been closed (it then does nothing), for notifications that fire later from
// another thread. Empty when HANDLE is not a live event.
std::function<void()> EventSignaller(HANDLE event);

}  // namespace zarvel::host
