// zvctl events SERVER [--since TIME] [--follow]: the quota service's event log.
#include "zvctl/command_support.h"
#include "zvctl/command_table.h"

namespace zarvel::zvctl {

int RunEvents(const Invocation& invocation) {
  if (invocation.args.size() != 1)
    return Fail(invocation, kExitUsage, "usage: zvctl events SERVER [--since TIME] [--follow]");
  return Fail(invocation, kExitUnavailable,
              "this quota service keeps no event log yet");
}

}  // namespace zarvel::zvctl
