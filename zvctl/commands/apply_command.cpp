// zvctl apply FILE: carries out the plan of the file, server by server, and
// prints what it did. A server that cannot be reached is reported and
// skipped; a change that fails is reported and the others go on.
#include "zvctl/command_table.h"
#include "zvctl/fleet/fleet_command.h"

namespace zarvel::zvctl {

int RunApply(const Invocation& invocation) {
  std::optional<FleetPlan> plan = LoadAndPlan(invocation, "apply");
  if (!plan) return kExitUsage;
  bool dry_run = invocation.options.dry_run;
  if (!dry_run)
    for (ServerPlan& server : plan->servers)
      if (server.server != nullptr)
        for (Change& change : server.changes.changes)
          if (!change.done) Carry(server.server.get(), &change);
  std::vector<ServerChanges> changes = plan->Changes();
  PrintChanges(changes, ReportMode::kApplied, dry_run, invocation.options.output, invocation.out);
  if (CountFailures(changes) > 0) return kExitUnavailable;
  for (const ServerChanges& server : changes)
    if (!server.reachable) return kExitUnavailable;
  return kExitOk;
}

}  // namespace zarvel::zvctl
