// The steps plan, drift and apply share: loading the fleet file named on the
// command line and working out its plan, with the error said.
#pragma once

#include <optional>

#include "zvctl/command.h"
#include "zvctl/fleet/fleet_plan.h"

namespace zarvel::zvctl {

// Loads the file of INVOCATION's one argument and plans it. Nothing (after the
// error is printed, exit kExitUsage) when the file or the plan fails.
std::optional<FleetPlan> LoadAndPlan(const Invocation& invocation, const char* command);

// Prints PLAN as a plan; the exit code: 3 when something would change, else 2
// when a server was skipped, else 0.
int ReportPlan(const Invocation& invocation, const FleetPlan& plan);

}  // namespace zarvel::zvctl
