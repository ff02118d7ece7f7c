/*
 * Takes a command from its FILE argument to a plan, and a plan to its printed changes and exit
 * code. Each failing step prints its own error and ends with no plan.
 */
#include "zvctl/fleet/fleet_command.h"

namespace zarvel::zvctl {

std::optional<FleetPlan> LoadAndPlan(const Invocation& invocation, const char* command) {
  if (invocation.args.size() != 1) {
    Fail(invocation, kExitUsage, std::string("usage: zvctl ") + command + " FILE");
    return std::nullopt;
  }
  std::string error;
  std::optional<FleetFile> fleet = LoadFleetFile(invocation.args[0], &error);
  if (!fleet) {
    Fail(invocation, kExitUsage, error);
    return std::nullopt;
  }
  std::optional<FleetPlan> plan = PlanFleet(*fleet, invocation.args[0], &error);
  if (!plan) Fail(invocation, kExitUsage, error);
  return plan;
}

int ReportPlan(const Invocation& invocation, const FleetPlan& plan) {
  std::vector<ServerChanges> changes = plan.Changes();
  PrintChanges(changes, ReportMode::kPlan, false, invocation.options.output, invocation.out);
  // Changes outrank skipped servers: with one of each the result is kExitChanges, and the skipped
  // server is seen only in the printout.
  if (CountChanges(changes) > 0) return kExitChanges;
  for (const ServerChanges& server : changes)
    if (!server.reachable) return kExitUnavailable;
  return kExitOk;
}

}  // namespace zarvel::zvctl
