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
  auto found = std::make_unique<FoundDefinition>();
  if (int status = ReadNamedDefinition(invocation, args[0], args[1], " (zvctl new makes one)",
                                       found.get()))
    return status;
  const std::string& name = found->name;
  const QuotaRecord& stored = found->record;
  *record = stored;
  ApplyAssignments(invocation, {args.begin() + 2, args.end()}, record.get());

  ServerChanges changes;
  changes.server = found->server->name();
  std::vector<FieldChange> fields = DiffFields(stored, *record);
  if (!fields.empty())
    changes.changes.push_back(
        {DefinitionKind::kQuota, Action::kChange, ObjectPath(name), name, fields, record});
  if (!invocation.options.dry_run)
    for (Change& change : changes.changes) Carry(found->server.get(), &change);
  PrintChanges({changes}, ReportMode::kApplied, invocation.options.dry_run,
               invocation.options.output, invocation.out);
  return CountFailures({changes}) ? kExitUnavailable : kExitOk;
}

}  // namespace zarvel::zvctl
