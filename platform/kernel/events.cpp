/*
 * Implements events as a flag with a mutex and a condition variable, reached through handles. The
 * handle's object owns the shared state, and a signaller holds only a weak reference to it.
 * SetEvent and signallers both end in Set, and WaitForSingleObject ends in the Wait of the object
 * behind the handle.
 */
#include "platform/kernel/events.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zarvel::host {
namespace {

// The state lives apart from the handle so that a pending notification can still
// reach it safely after the handle was closed.
struct EventState {
  std::mutex mutex;
  std::condition_variable changed;
  bool manual_reset = false;
  bool signalled = false;

  // The flag changes under the mutex, so a waiter cannot miss it between its check and its sleep.
  // An auto-reset event wakes one waiter, as only one could take the signal. manual_reset is read
  // unlocked because it is fixed before the handle exists.
  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      signalled = true;
    }
    if (manual_reset)
      changed.notify_all();
    else
      changed.notify_one();
  }
};

class Event final : public Waitable {
 public:
  explicit Event(std::shared_ptr<EventState> state) : state_(std::move(state)) {}

  DWORD Wait(DWORD milliseconds) override {
    EventState& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    auto ready = [&] { return s.signalled; };
    // INFINITE needs its own branch: taken as a number it would time out after about 49.7 days. A
    // wait of 0 just tests the flag.
    if (milliseconds == INFINITE)
      s.changed.wait(lock, ready);
    else if (!s.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
      return WAIT_TIMEOUT;
    // Still under the lock, so no second waiter takes the same signal. Signals do not add up: two
    // Sets before a wait release one wait.
    if (!s.manual_reset) s.signalled = false;
    return WAIT_OBJECT_0;
  }

  const std::shared_ptr<EventState>& state() const { return state_; }

 private:
  std::shared_ptr<EventState> state_;
};

}  // namespace

std::function<void()> EventSignaller(HANDLE event) {
  Event* e = LookupHandleAs<Event>(event);
  if (e == nullptr) return {};
  std::weak_ptr<EventState> weak = e->state();
  // Once the event is destroyed lock() gives null and the call does nothing; until then the
  // temporary reference keeps the state alive during Set.
  return [weak] {
    if (std::shared_ptr<EventState> state = weak.lock()) state->Set();
  };
}

}  // namespace zarvel::host

using zarvel::host::Event;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<zarvel::host::EventState>();
  // Any non-zero BOOL counts as true, not just TRUE.
  state->manual_reset = manualReset != FALSE;
  state->signalled = initialState != FALSE;
  return zarvel::host::RegisterHandle(std::make_unique<Event>(std::move(state)));
}

BOOL SetEvent(HANDLE event) {
  Event* e = zarvel::host::LookupHandleAs<Event>(event);
  if (e == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->state()->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  Event* e = zarvel::host::LookupHandleAs<Event>(event);
  if (e == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(e->state()->mutex);
  e->state()->signalled = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto* w = zarvel::host::LookupHandleAs<zarvel::host::Waitable>(handle);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return w->Wait(milliseconds);
}
