// zvctl new SERVER OBJECT [--template NAME] [FIELD=VALUE...]: defines a quota
// that does not exist yet, from the defaults or from one of the server's
// templates.
#include "zvctl/command_support.h"
#include "zvctl/command_table.h"
#include "zvctl/output/change_report.h"

namespace zarvel::zvctl {

// The record is built twice: once on plain defaults to check the assignments before the server is
// contacted, and again on the real base once the object is known to be new.
int RunNew(const Invocation& invocation) {
  const std::vector<std::string>& args = invocation.args;
  if (args.size() < 2)
    return Fail(invocation, kExitUsage,
                "usage: zvctl new SERVER OBJECT [--template NAME] [FIELD=VALUE...]");
  const std::string& object = args[1];
  // An asterisk is refused because it is the wildcard of the patterns other commands match with;
  // here one definite object is needed.
  if (object.empty() || object.find('*') != std::string::npos)
    return Fail(invocation, kExitUsage, "not an object path: '" + object + "'");
  // The size check above guarantees two arguments, so this range is valid and is simply empty when
  // no assignments are given.
  std::vector<std::string> assignments(args.begin() + 2, args.end());
  // Shared because the change entry below keeps a reference to the same record that is filled in
  // here.
  auto record = std::make_shared<QuotaRecord>();
  InitRecord(record.get());
  // A trial run: a mistyped field or value ends the command before any connection is made.
  if (!ApplyAssignments(invocation, assignments, record.get())) return kExitUsage;
  std::unique_ptr<Server> server = OpenServer(invocation, args[0]);
  if (server == nullptr) return kExitUnavailable;
  std::vector<std::string> names;
  if (int32_t result = server->Names(DefinitionKind::kQuota, &names))
    return FailCall(invocation, *server, "listing the definitions", result);
  // Creating must not overwrite, so a name that is already there stops the command and points to
  // the one that changes it.
  if (std::optional<std::string> existing = FindName(names, object))
    return Fail(invocation, kExitUsage,
                server->name() + ": " + ObjectPath(*existing) +
                    " is defined already (zvctl set changes it)");
  const std::string& template_name = invocation.options.template_name;
  // Clears what the trial run left behind, so that the base is the plain defaults when no template
  // is named.
  InitRecord(record.get());
  if (!template_name.empty()) {
    std::vector<std::string> templates;
    if (int32_t result = server->Names(DefinitionKind::kTemplate, &templates))
      return FailCall(invocation, *server, "listing the templates", result);
    std::optional<std::string> found = FindName(templates, template_name);
    if (!found)
      return Fail(invocation, kExitUnavailable,
                  server->name() + ": no template named " + template_name);
    if (int32_t result = server->Get(DefinitionKind::kTemplate, *found, record.get()))
      return FailCall(invocation, *server, "reading template " + *found, result);
  }
  // Applied after the template so that values from the command line win over it. The result is not
  // tested because the same assignments were accepted by the trial run.
  ApplyAssignments(invocation, assignments, record.get());

  ServerChanges changes;
  changes.server = server->name();
  changes.changes.push_back(
      {DefinitionKind::kQuota, Action::kCreate, object, object, NewFields(*record), record});
  // The list holds exactly the one entry pushed above, so front() is valid. In a dry run the entry
  // is printed without being carried out.
  if (!invocation.options.dry_run) Carry(server.get(), &changes.changes.front());
  PrintChanges({changes}, ReportMode::kApplied, invocation.options.dry_run,
               invocation.options.output, invocation.out);
  return CountFailures({changes}) ? kExitUnavailable : kExitOk;
}

}  // namespace zarvel::zvctl
