// zvctl list SERVER [PATTERN]: the quota definitions with their usage.
#include "zvctl/command_support.h"
#include "zvctl/command_table.h"
#include "zvctl/definitions_table.h"

namespace zarvel::zvctl {
namespace {

// Rows held before JSON and CSV output writes them: a long list is not kept
// whole in memory.
constexpr size_t kRowsPerFlush = 1024;

}  // namespace

// Definitions are read one at a time and turned into rows, while published usage and history are
// fetched once for the whole server before the loop and then looked up by object path.
int RunList(const Invocation& invocation) {
  const std::vector<std::string>& args = invocation.args;
  if (args.empty() || args.size() > 2)
    return Fail(invocation, kExitUsage, "usage: zvctl list SERVER [PATTERN]");
  std::unique_ptr<Server> server = OpenServer(invocation, args[0]);
  if (server == nullptr) return kExitUnavailable;
  // Without a pattern "*" is used, so the loop needs no separate case for listing everything.
  std::string pattern = args.size() > 1 ? args[1] : "*";
  std::vector<std::string> names;
  if (int32_t result = server->Names(DefinitionKind::kQuota, &names))
    return FailCall(invocation, *server, "listing the definitions", result);
  UsageMap usage = UsageMap::Read(server->name());
  // One clock reading serves the history window and each forecast, so rows of the same list can be
  // compared with each other.
  const int64_t now = NowSeconds();
  HistoryMap history = HistoryMap::Read(server->quotas(), now - kForecastWindowSeconds);
  Table table = DefinitionTable(false);
  TablePrinter printer(invocation.options.output, invocation.out);
  QuotaRecord record;
  for (const std::string& name : names) {
    std::string object = ObjectPath(name);
    // The pattern is held against the object path, not the stored name, and before Get, so
    // definitions that do not match cost no read.
    if (!MatchesPattern(pattern, object)) continue;
    if (int32_t result = server->Get(DefinitionKind::kQuota, name, &record))
      return FailCall(invocation, *server, "reading " + object, result);
    std::optional<Usage> published = usage.Find(object);
    UsageForecast forecast = ForecastObject(record, published, history.Find(object), now);
    AddDefinition(&table, object, record, published, &forecast, now);
    // Checked after each added row, so equality is enough to catch the moment the table reaches
    // 1024 rows.
    if (table.rows().size() == kRowsPerFlush) printer.Flush(&table);
  }
  // Hands over the rows added since the last flush, which may be fewer than 1024 or none.
  printer.Finish(table);
  return kExitOk;
}

}  // namespace zarvel::zvctl
