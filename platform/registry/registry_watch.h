// Change notification of the registry (RegNotifyChangeKeyValue): watches of
// keys of a store, checked by one thread per store while any are pending. The
// thread sleeps in the store's WaitForChange (woken by the writers, never by a
// timer) and compares signatures only when the store changed. A watch fires
// once (its signal is called and it is dropped) when the watched parts of its
// key change in any process, when the key is deleted, or when its handle is
// closed. Internal to the host layer. Thread safety: callable from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/store/store.h"

namespace zarvel::host {

struct Watch {
  uintptr_t handle = 0;     // the HKEY it was asked on
  std::shared_ptr<Store> store;
  KeyId key = 0;
  bool subtree = false;
  unsigned parts = 0;       // SignatureParts watched
  uint64_t counter = 0;     // the store's ChangeCounter when asked
  uint64_t signature = 0;   // the key's Signature when asked
  std::function<void()> signal;
};

void AddWatch(Watch watch);
// Fires and drops every watch asked on HANDLE (which is being closed).
void ForgetWatches(uintptr_t handle);

}  // namespace zarvel::host
