// Ending the process: ExitProcess.
#pragma once

#include "platform/kernel/win32_types.h"

// Flushes the C streams and ends the process with exit code CODE. A POSIX exit
// status has 8 bits, so the status is ExitStatusForCode(CODE).
[[noreturn]] void ExitProcess(UINT code);

namespace zarvel::host {

// The 8-bit exit status that stands for the 32-bit exit code CODE: its low 8
// bits, so that a signed code -N shows as 256 - N for N up to 255 (-3 as 253, -1
// as 255) and a positive error number below 256 as itself (87 as 87); a code
// that is not 0 but whose low 8 bits are (-30208, 256, ...) gives 255, so that 0
// stands for success alone.
int ExitStatusForCode(UINT code);

}  // namespace zarvel::host
