// zvctl templates SERVER: the notification templates.
#include "zvctl/command_support.h"
#include "zvctl/command_table.h"
#include "zvctl/definitions_table.h"

namespace zarvel::zvctl {

// Names are listed first and each template is then read by name. Printing waits until the loop is
// done, so a template that cannot be read ends the command with an error and no partial table.
int RunTemplates(const Invocation& invocation) {
  const std::vector<std::string>& args = invocation.args;
  if (args.size() != 1) return Fail(invocation, kExitUsage, "usage: zvctl templates SERVER");
  std::unique_ptr<Server> server = OpenServer(invocation, args[0]);
  if (server == nullptr) return kExitUnavailable;
  std::vector<std::string> names;
  if (int32_t result = server->Names(DefinitionKind::kTemplate, &names))
    return FailCall(invocation, *server, "listing the templates", result);
  // Templates are stored in the same record type as quotas, but their table has no usage or
  // forecast columns because a template measures nothing.
  Table table = TemplateTable();
  QuotaRecord record;
  for (const std::string& name : names) {
    if (int32_t result = server->Get(DefinitionKind::kTemplate, name, &record))
      return FailCall(invocation, *server, "reading template " + name, result);
    AddTemplate(&table, name, record);
  }
  Print(table, invocation.options.output, invocation.out);
  return kExitOk;
}

}  // namespace zarvel::zvctl
