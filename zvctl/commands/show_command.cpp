// zvctl show SERVER OBJECT: every field of one quota definition.
#include "zvctl/command_support.h"
#include "zvctl/command_table.h"
#include "zvctl/definitions_table.h"

namespace zarvel::zvctl {

int RunShow(const Invocation& invocation) {
  const std::vector<std::string>& args = invocation.args;
  if (args.size() != 2) return Fail(invocation, kExitUsage, "usage: zvctl show SERVER OBJECT");
  std::unique_ptr<Server> server = OpenServer(invocation, args[0]);
  if (server == nullptr) return kExitUnavailable;
  std::vector<std::string> names;
  if (int32_t result = server->Names(DefinitionKind::kQuota, &names))
    return FailCall(invocation, *server, "listing the definitions", result);
  std::optional<std::string> name = FindName(names, args[1]);
  if (!name) return Fail(invocation, kExitUnavailable, server->name() + ": no definition for " + args[1]);
  QuotaRecord record;
  std::string object = ObjectPath(*name);
  if (int32_t result = server->Get(DefinitionKind::kQuota, *name, &record))
    return FailCall(invocation, *server, "reading " + object, result);
  const int64_t now = NowSeconds();
  std::optional<Usage> published = UsageMap::Read(server->name()).Find(object);
  std::vector<UsageSample> samples;
  ReadObjectHistory(server->name(), object, now - kForecastWindowSeconds, &samples);
  UsageForecast forecast = ForecastObject(record, published, samples, now);
  Table table = DefinitionTable(true);
  AddDefinition(&table, object, record, published, &forecast, now);
  PrintRecord(table, invocation.options.output, invocation.out);
  return kExitOk;
}

}  // namespace zarvel::zvctl
