// zvctl plan FILE: what apply would change, per server.
#include "zvctl/command_table.h"
#include "zvctl/fleet/fleet_command.h"

namespace zarvel::zvctl {

int RunPlan(const Invocation& invocation) {
  std::optional<FleetPlan> plan = LoadAndPlan(invocation, "plan");
  return plan ? ReportPlan(invocation, *plan) : kExitUsage;
}

}  // namespace zarvel::zvctl
