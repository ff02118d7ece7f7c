/*
 * Takes termination signals by waiting for them. Blocking and waiting use the same set, since a
 * signal that is not blocked would act at once instead of staying pending for the wait.
 */
#include "platform/kernel/termination.h"

#include <signal.h>

#include <cerrno>
#include <ctime>

namespace zarvel::host {
namespace {

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void BlockTerminationSignals() {
  sigset_t set = TerminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool WaitForTermination(DWORD timeout_ms) {
  sigset_t set = TerminationSet();
  for (;;) {
    int rc;
    if (timeout_ms == INFINITE) {
      rc = sigwaitinfo(&set, nullptr);
    } else {
      // 1500 ms becomes 1 s and 500000000 ns.
      timespec limit{static_cast<time_t>(timeout_ms / 1000),
                     static_cast<long>(timeout_ms % 1000) * 1000000L};
      rc = sigtimedwait(&set, nullptr, &limit);
    }
    if (rc > 0) return true;
    if (errno == EAGAIN) return false;
    // Another signal's handler can interrupt the wait; only then does the loop go round again.
    if (errno != EINTR) return false;
  }
}

}  // namespace zarvel::host
