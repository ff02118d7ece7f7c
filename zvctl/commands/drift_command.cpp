// zvctl drift FILE: the plan, for monitoring. The same report and exit codes as
// plan (3 when a server has drifted from the file); --json gives the details.
#include "zvctl/command_table.h"
#include "zvctl/fleet/fleet_command.h"

namespace zarvel::zvctl {

int RunDrift(const Invocation& invocation) {
  std::optional<FleetPlan> plan = LoadAndPlan(invocation, "drift");
  return plan ? ReportPlan(invocation, *plan) : kExitUsage;
}

}  // namespace zarvel::zvctl
