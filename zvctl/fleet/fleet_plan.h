// The plan of a fleet file: for each server it names, the templates and quotas
// to create, to change (field by field) and, where the server is pruned, to
// delete, worked out from what the servers hold now. Apply carries out exactly
// such a plan.
//
// A server that cannot be reached, or whose directories cannot be listed for a
// from_directories entry, is reported and skipped; the others are planned.
// Faults of the file that show only against a server (a template it names
// that neither the file nor the server has, an object declared twice, a text
// too long once {dir} is put in) fail the whole plan, so that apply writes
// nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zvctl/fleet/fleet_file.h"
#include "zvctl/output/change_report.h"
#include "zvctl/server.h"

namespace zarvel::zvctl {

struct ServerPlan {
  ServerChanges changes;
  std::unique_ptr<Server> server;  // open while reachable, for apply
};

struct FleetPlan {
  std::vector<ServerPlan> servers;  // in name order

  std::vector<ServerChanges> Changes() const;
};

// Works out the plan of FLEET, named SOURCE in errors. Nothing when the plan
// fails, *ERROR saying why ("fleet.toml:12: ...").
std::optional<FleetPlan> PlanFleet(const FleetFile& fleet, const std::string& source,
                                   std::string* error);

// The servers a list of "NAME" and "domain:NAME" entries stands for, upper-cased,
// in the order given, each once.
std::vector<std::string> ResolveServers(const std::vector<std::string>& entries);

// The subdirectories of the object pattern PATTERN ("D:\Users\*") on SERVER, in
// name order: 0, or the platform's error.
unsigned long ListDirectories(const std::string& server, const std::string& pattern,
                              std::vector<std::string>* names);

}  // namespace zarvel::zvctl
