// Termination requests (SIGTERM, SIGINT, and SIGHUP: the terminal or session
// that started the program went away) for long-running programs such as the
// quota service, taken synchronously instead of in a signal handler, so that
// every one of them ends in the program's own clean stop.
#pragma once

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread; threads started afterwards
// inherit the mask, so only WaitForTermination receives them. Call it first in
// main, before any thread is started.
void BlockTerminationSignals();

// Waits up to TIMEOUT_MS milliseconds (INFINITE: no limit) for SIGTERM, SIGINT
// or SIGHUP. True when one arrived.
bool WaitForTermination(DWORD timeout_ms);

}  // namespace zarvel::host
