// Termination requests (SIGTERM, SIGINT) for long-running programs such as the
// quota service, taken synchronously instead of in a signal handler.
#pragma once

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

// Blocks SIGTERM and SIGINT in the calling thread; threads started afterwards
// inherit the mask, so only WaitForTermination receives them. Call it first in
// main, before any thread is started.
void BlockTerminationSignals();

// Waits up to TIMEOUT_MS milliseconds (INFINITE: no limit) for SIGTERM or
// SIGINT. True when one arrived.
bool WaitForTermination(DWORD timeout_ms);

}  // namespace zarvel::host
