/*
 * Ends the process through exit, so atexit handlers and static destructors still run after the
 * streams are flushed.
 */
#include "platform/kernel/exit_process.h"

#include <cstdio>
#include <cstdlib>

namespace zarvel::host {

int ExitStatusForCode(UINT code) {
  int status = static_cast<int>(code & 0xFFu);
  return status == 0 && code != 0 ? 255 : status;
}

}  // namespace zarvel::host

void ExitProcess(UINT code) {
  std::fflush(nullptr);
  std::exit(zarvel::host::ExitStatusForCode(code));
}
