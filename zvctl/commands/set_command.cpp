// zvctl set SERVER OBJECT FIELD=VALUE...: changes fields of a definition that
// exists; nothing is written when any value does not parse.
#include "zvctl/command_support.h"
#include "zvctl/command_table.h"
#include "zvctl/output/change_report.h"

namespace zarvel::zvctl {

int RunSet(const Invocation& invocation) {
  const std::vector<std::string>& args = invocation.args;
  if (args.size() < 3)
    return Fail(invocation, kExitUsage, "usage: zvctl set SERVER OBJECT FIELD=VALUE...");
  auto record = std::make_shared<QuotaRecord>();
  InitRecord(record.get());
  // The values are checked before the server is asked anything.
  if (!ApplyAssignments(invocation, {args.begin() + 2, args.end()}, record.get()))
    return kExitUsage;
  std::unique_ptr<Server> server = OpenServer(invocation, args[0]);
  if (server == nullptr) return kExitUnavailable;
  std::vector<std::string> names;
  if (int32_t result = server->Names(DefinitionKind::kQuota, &names))
    return FailCall(invocation, *server, "listing the definitions", result);
  std::optional<std::string> name = FindName(names, args[1]);
  if (!name)
    return Fail(invocation, kExitUnavailable,
                server->name() + ": no definition for " + args[1] + " (zvctl new makes one)");
  QuotaRecord stored;
  if (int32_t result = server->Get(DefinitionKind::kQuota, *name, &stored))
    return FailCall(invocation, *server, "reading " + ObjectPath(*name), result);
  *record = stored;
  ApplyAssignments(invocation, {args.begin() + 2, args.end()}, record.get());

  ServerChanges changes;
  changes.server = server->name();
  std::vector<FieldChange> fields = DiffFields(stored, *record);
  if (!fields.empty())
    changes.changes.push_back(
        {DefinitionKind::kQuota, Action::kChange, ObjectPath(*name), *name, fields, record});
  if (!invocation.options.dry_run)
    for (Change& change : changes.changes) Carry(server.get(), &change);
  PrintChanges({changes}, ReportMode::kApplied, invocation.options.dry_run,
               invocation.options.output, invocation.out);
  return CountFailures({changes}) ? kExitUnavailable : kExitOk;
}

}  // namespace zarvel::zvctl
