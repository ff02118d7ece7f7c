#include "platform/kernel/memory_access.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

// The probes read (or write) memory that may not be there on purpose: the
// sanitizers must not instrument them, the fault handler reports the result.
#if defined(__clang__) || defined(__GNUC__)
#define ZARVEL_PROBE __attribute__((no_sanitize("address", "undefined"), noinline))
#else
#define ZARVEL_PROBE
#endif

namespace {

// One probe at a time: the escape buffer and the probing thread are shared.
struct ProbeState {
  std::mutex mutex;
  std::once_flag installed;
  sigjmp_buf escape;
  std::atomic<bool> active{false};
  pthread_t thread{};
  struct sigaction saved_segv {};
  struct sigaction saved_bus {};
};

ProbeState& State() {
  static ProbeState* state = new ProbeState;  // outlives static destructors
  return *state;
}

uintptr_t PageSize() {
  static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}

uintptr_t NextPage(uintptr_t at) { return (at & ~(PageSize() - 1)) + PageSize(); }

// A fault of the probing thread ends its probe; every other fault is handled
// as it would have been without this handler.
void OnFault(int signal, siginfo_t* info, void* context) {
  ProbeState& state = State();
  if (state.active.load() && pthread_equal(state.thread, pthread_self())) siglongjmp(state.escape, 1);
  const struct sigaction& saved = signal == SIGBUS ? state.saved_bus : state.saved_segv;
  if ((saved.sa_flags & SA_SIGINFO) != 0 && saved.sa_sigaction != nullptr) {
    saved.sa_sigaction(signal, info, context);
  } else if (saved.sa_handler != SIG_DFL && saved.sa_handler != SIG_IGN) {
    saved.sa_handler(signal);
  } else {
    sigaction(signal, &saved, nullptr);  // the fault comes again and ends the process as usual
  }
}

// The handlers are installed at the first check and stay: a system call a
// check would cost more than the call being checked (measured).
void InstallHandlers() {
  ProbeState& state = State();
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;  // the mask is as before after the escape
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &state.saved_segv);
  sigaction(SIGBUS, &action, &state.saved_bus);
}

// Makes this thread the probing one for the life of one probe.
class FaultGuard {
 public:
  FaultGuard() : lock_(State().mutex) {
    ProbeState& state = State();
    std::call_once(state.installed, InstallHandlers);
    state.thread = pthread_self();
    state.active.store(true);
  }
  ~FaultGuard() { State().active.store(false); }
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
};

// Touches one byte of every page of [BEGIN, END): reads it, or with WRITE
// compares and exchanges it with itself (a locked write of the same value, so
// a thread writing there at the same moment loses nothing). False on a fault.
ZARVEL_PROBE bool TouchPages(uintptr_t begin, uintptr_t end, bool write) {
  FaultGuard guard;
  if (sigsetjmp(State().escape, 0) != 0) return false;
  for (uintptr_t at = begin; at < end; at = NextPage(at)) {
    char* byte = reinterpret_cast<char*>(at);
    char seen = *reinterpret_cast<volatile char*>(byte);
    if (write) __atomic_compare_exchange_n(byte, &seen, seen, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
  }
  return true;
}

// Reads TEXT up to its NUL or MAX characters. False on a fault.
ZARVEL_PROBE bool ScanText(const char* text, UINT_PTR max) {
  FaultGuard guard;
  if (sigsetjmp(State().escape, 0) != 0) return false;
  const volatile char* p = text;
  for (UINT_PTR i = 0; i < max && p[i] != '\0'; ++i) {
  }
  return true;
}

// The stack of the calling thread, [low, high): found at its first check
// (empty when it cannot be told).
struct ThreadStack {
  bool known = false;
  uintptr_t low = 0;
  uintptr_t high = 0;
};

void FindThreadStack(ThreadStack* stack) {
  stack->known = true;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* low = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
    stack->low = reinterpret_cast<uintptr_t>(low);
    stack->high = stack->low + size;
  }
  pthread_attr_destroy(&attributes);
}

// Whether [BEGIN, END) lies in the frames of the calling thread that are live:
// from this function's frame up to the top of the thread's stack (which grows
// down). That memory is mapped and writable for as long as those frames exist,
// which is the whole of the caller's call, so it needs no probe. A thread on
// another stack (a signal stack, a coroutine's) is not on its own and is probed.
bool InLiveFrames(uintptr_t begin, uintptr_t end) {
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__)
  static thread_local ThreadStack stack;  // constant-initialized: no guard on the way
  if (!stack.known) FindThreadStack(&stack);
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return stack.low <= here && here < stack.high && here <= begin && end <= stack.high;
#else
  (void)begin;
  (void)end;
  return false;
#endif
}

BOOL IsBadRange(LPCVOID p, UINT_PTR size, bool write) {
  if (size == 0) return FALSE;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
  if (p == nullptr || begin + size < begin) return TRUE;
  if (InLiveFrames(begin, begin + size)) return FALSE;
  return TouchPages(begin, begin + size, write) ? FALSE : TRUE;
}

}  // namespace

BOOL IsBadReadPtr(LPCVOID p, UINT_PTR size) { return IsBadRange(p, size, false); }

BOOL IsBadWritePtr(LPVOID p, UINT_PTR size) { return IsBadRange(p, size, true); }

BOOL IsBadStringPtrA(LPCSTR p, UINT_PTR max) {
  if (max == 0) return FALSE;
  if (p == nullptr) return TRUE;
  return ScanText(p, max) ? FALSE : TRUE;
}
