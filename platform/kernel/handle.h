// Kernel-object handles of the host layer.
//
// Every HANDLE the host layer gives out (events, pipe ends, files, mappings, find
// searches) stands for one KernelObject kept in a process-wide table
// (platform/kernel/handle_table.h: a slot and its generation, the shape HKEYs
// have too), so that a stale or made-up handle is recognised
// (ERROR_INVALID_HANDLE) instead of being dereferenced, and a closed handle never
// stands for an object made later. Thread safety: all functions may be called
// from any thread.
#pragma once

#include <memory>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Called once by CloseHandle before the object is destroyed; its result is
  // CloseHandle's error (0 for success).
  virtual DWORD Close() { return ERROR_SUCCESS; }
};

// Takes ownership of OBJECT and returns the handle that stands for it.
HANDLE RegisterHandle(std::unique_ptr<KernelObject> object);

// The live object behind HANDLE, or null. The object stays valid until the handle
// is closed; callers must not close a handle that another thread is using.
KernelObject* LookupHandle(HANDLE handle);

template <class T>
T* LookupHandleAs(HANDLE handle) {
  return dynamic_cast<T*>(LookupHandle(handle));
}

}  // namespace zarvel::host

// Closes any handle of the host layer. FALSE with ERROR_INVALID_HANDLE for a
// handle that is not live.
BOOL CloseHandle(HANDLE handle);
