// How the changes of writing commands and of plan/apply/drift are printed.
//
// Readable form, one block per server:
//   STORE1
//     + quota D:\Users\Ann
//         Quota: 5.0 GiB
//     ~ quota D:\Users\Bob
//         Quota: 78.1 KiB -> 5.0 GiB
//     - quota D:\Users\Old
//   STORE9: cannot be reached (error 53), skipped
// then a summary line. JSON: {"servers": [{"server", "reachable", "error",
// "changes": [{"action", "kind", "name", "fields": [{"field", "old", "new"}],
// "result"}]}], "changes": N, "failed": N, "dry_run": bool}. CSV: one line per
// field change (server,action,kind,name,field,old,new,result).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "zvctl/changes.h"
#include "zvctl/output/table.h"

namespace zarvel::zvctl {

struct ServerChanges {
  std::string server;
  bool reachable = true;
  std::string error;  // why it was skipped
  std::vector<Change> changes;
};

enum class ReportMode {
  kPlan,    // what would be done
  kApplied, // what was done (each change's result)
};

// Prints SERVERS as the header above describes. DRY_RUN marks the summary.
void PrintChanges(const std::vector<ServerChanges>& servers, ReportMode mode, bool dry_run,
                  const OutputOptions& options, std::FILE* out);

// The number of changes in SERVERS, and of those carried out with an error.
size_t CountChanges(const std::vector<ServerChanges>& servers);
size_t CountFailures(const std::vector<ServerChanges>& servers);

}  // namespace zarvel::zvctl
