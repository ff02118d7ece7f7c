// zvctl events SERVER [--since TIME] [--follow]: the quota service's event log
// (platform/eventlog/event_log.h), oldest first. With --follow it keeps
// printing new events until it is stopped; JSON then comes as one object a
// line (JSON Lines), since a stream cannot be one document.
#include "platform/eventlog/event_log.h"
#include "zvctl/command_support.h"
#include "zvctl/command_table.h"
#include "zvctl/event_time.h"
#include "zvctl/server.h"

namespace zarvel::zvctl {
namespace {

Table EventTable() {
  return Table({{"sequence", "SEQ", ColumnKind::kCount, false},
                {"time", "TIME"},
                {"severity", "SEVERITY"},
                {"kind", "KIND"},
                {"level", "LEVEL", ColumnKind::kCount},
                {"object", "OBJECT"},
                {"text", "TEXT"},
                {"source", "SOURCE", ColumnKind::kText, false},
                {"user", "USER", ColumnKind::kText, false}});
}

void AddEvent(Table* table, const host::Event& event) {
  table->AddRow({event.sequence, event.time, host::SeverityName(event.severity), event.kind,
                 event.level, event.object, event.text, event.source, event.user});
}

// Prints EVENTS; in follow mode as a continuation of what was printed before.
void PrintEvents(const Invocation& invocation, const std::vector<host::Event>& events,
                 bool follow, bool first) {
  Table table = EventTable();
  for (const host::Event& event : events) AddEvent(&table, event);
  const OutputOptions& options = invocation.options.output;
  if (follow && options.format == Format::kJson) {
    for (const nlohmann::json& row : table.ToJson())
      std::fprintf(invocation.out, "%s\n",
                   row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  } else if (!follow || !events.empty() || first) {
    Print(table, options, invocation.out, first);
  }
  std::fflush(invocation.out);
}

}  // namespace

int RunEvents(const Invocation& invocation) {
  if (invocation.args.size() != 1)
    return Fail(invocation, kExitUsage, "usage: zvctl events SERVER [--since TIME] [--follow]");
  std::string machine = FoldedObject(invocation.args[0]);
  while (!machine.empty() && machine.front() == '\\') machine.erase(0, 1);
  host::EventQuery query;
  if (!invocation.options.since.empty()) {
    std::optional<std::string> since =
        SinceTime(invocation.options.since, std::chrono::system_clock::now());
    if (!since)
      return Fail(invocation, kExitUsage,
                  "--since: not a time (2026-12-22T08:00, 2026-12-22, 30m, 2h, 1d): " +
                      invocation.options.since);
    query.since_time = *since;
  }
  bool follow = invocation.options.follow;
  // The watch is opened before the first read, so that nothing written between
  // the two is missed.
  std::unique_ptr<host::EventWatch> watch;
  if (follow) {
    if (DWORD error = host::EventWatch::Open(machine, &watch))
      return Fail(invocation, kExitUnavailable,
                  machine + ": cannot be reached (error " + std::to_string(error) + ")");
  }
  std::vector<host::Event> events;
  if (DWORD error = host::ReadEvents(machine, query, &events))
    return Fail(invocation, kExitUnavailable,
                machine + ": cannot be reached (error " + std::to_string(error) + ")");
  PrintEvents(invocation, events, follow, true);
  if (!follow) return kExitOk;
  for (;;) {
    if (!events.empty()) query.after_sequence = events.back().sequence;
    watch->Wait(INFINITE);
    events.clear();
    if (DWORD error = host::ReadEvents(machine, query, &events))
      return Fail(invocation, kExitUnavailable,
                  machine + ": cannot be read (error " + std::to_string(error) + ")");
    PrintEvents(invocation, events, follow, false);
  }
}

}  // namespace zarvel::zvctl
