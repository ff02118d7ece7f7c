// zvctl show SERVER OBJECT: every field of one quota definition.
#include "zvctl/command_support.h"
#include "zvctl/command_table.h"
#include "zvctl/definitions_table.h"

namespace zarvel::zvctl {

// Gathers the same figures as a row of the list command, but for one object and with the full set
// of columns shown.
int RunShow(const Invocation& invocation) {
  const std::vector<std::string>& args = invocation.args;
  if (args.size() != 2) return Fail(invocation, kExitUsage, "usage: zvctl show SERVER OBJECT");
  auto found = std::make_unique<FoundDefinition>();
  // The empty text is the hint for a missing definition; the set command passes one there that
  // points to zvctl new.
  if (int status = ReadNamedDefinition(invocation, args[0], args[1], "", found.get()))
    return status;
  // The server and the record belong to found, which must therefore outlive both of these.
  const Server* server = found->server.get();
  const QuotaRecord& record = found->record;
  std::string object = ObjectPath(found->name);
  const int64_t now = NowSeconds();
  std::optional<Usage> published = UsageMap::Read(server->name()).Find(object);
  std::vector<UsageSample> samples;
  // The result is not tested: the history feeds just the forecast, and the definition is shown
  // without it too.
  ReadObjectHistory(server->quotas(), object, now - kForecastWindowSeconds, &samples);
  UsageForecast forecast = ForecastObject(record, published, samples, now);
  Table table = DefinitionTable(true);
  AddDefinition(&table, object, record, published, &forecast, now);
  PrintRecord(table, invocation.options.output, invocation.out);
  return kExitOk;
}

}  // namespace zarvel::zvctl
