// zvctl status [SERVER... | --domain D | --all]: one line per machine.
#include "include/zarvel_names.h"
#include "platform/registry/scoped_key.h"
#include "zvctl/command_support.h"
#include "zvctl/command_table.h"
#include "zvctl/machines.h"
#include "zvctl/usage.h"

namespace zarvel::zvctl {
namespace {

// The service entry that zvservice keeps (docs/host.md) and its running state.
constexpr char kServiceEntryKey[] = "SYSTEM\\ZarvelHost\\Services\\Zarvel";
constexpr char kServiceStateValue[] = "State";
constexpr DWORD kServiceRunning = 4;

// "running", "stopped" or "absent" for the service entry of the machine ROOT.
const char* ServiceState(HKEY root) {
  host::ScopedKey entry;
  if (RegOpenKeyExA(root, kServiceEntryKey, 0, KEY_READ, entry.out()) != ERROR_SUCCESS)
    return "absent";
  DWORD state = 0, type = 0, size = sizeof state;
  if (RegQueryValueExA(entry.get(), kServiceStateValue, nullptr, &type,
                       reinterpret_cast<BYTE*>(&state), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return "stopped";
  return state == kServiceRunning ? "running" : "stopped";
}

Table StatusTable() {
  return Table({{"machine", "MACHINE"},
                {"online", "ONLINE", ColumnKind::kFlag},
                {"installed", "INSTALLED", ColumnKind::kFlag},
                {"service", "SERVICE"},
                {"definitions", "DEFS", ColumnKind::kCount},
                {"level1", "L1", ColumnKind::kCount},
                {"level2", "L2", ColumnKind::kCount},
                {"level3", "L3", ColumnKind::kCount},
                {"used", "USED", ColumnKind::kSize},
                {"limit", "LIMIT", ColumnKind::kSize},
                {"error", "ERROR", ColumnKind::kText, false}});
}

// Adds MACHINE's row; false when it could not be reached.
bool AddStatus(Table* table, const std::string& machine) {
  host::ScopedKey root;
  LONG status = RegConnectRegistryA(("\\\\" + machine).c_str(), HKEY_LOCAL_MACHINE, root.out());
  if (status != ERROR_SUCCESS) {
    table->AddRow({machine, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, "cannot be reached (error " + std::to_string(status) + ")"});
    return false;
  }
  const char* service = ServiceState(root.get());
  std::string error;
  std::unique_ptr<Server> server = Server::Open(machine, &error);
  if (server == nullptr) {
    // The row names the machine already.
    if (error.rfind(machine + ": ", 0) == 0) error.erase(0, machine.size() + 2);
    table->AddRow({machine, true, false, service, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, error});
    return true;
  }
  std::vector<std::string> names;
  if (int32_t result = server->Names(DefinitionKind::kQuota, &names)) {
    table->AddRow({machine, true, true, service, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, "listing the definitions failed: " + ResultText(result)});
    return true;
  }
  UsageMap usage = UsageMap::Read(server->name());
  uint64_t levels[4] = {};
  uint64_t used = 0, limit = 0;
  bool any_published = false;
  QuotaRecord record;
  std::string failure;  // the first definition that could not be read
  for (const std::string& name : names) {
    if (int32_t result = server->Get(DefinitionKind::kQuota, name, &record)) {
      if (failure.empty()) failure = "reading " + ObjectPath(name) + " failed: " + ResultText(result);
      continue;
    }
    limit += record.Quota;
    std::optional<Usage> object = usage.Find(name);
    if (!object) continue;
    any_published = true;
    used += object->used;
    if (std::optional<double> percent = PercentUsed(record, object->used))
      ++levels[LevelCrossed(record, *percent)];
  }
  // No published size for any definition (the service does not run): unknown, not 0.
  // A definition that could not be read leaves the sums unknown.
  Cell used_cell = any_published && failure.empty() ? Cell(used) : Cell(nullptr);
  Cell limit_cell = failure.empty() ? Cell(limit) : Cell(nullptr);
  Cell error_cell = failure.empty() ? Cell(nullptr) : Cell(failure);
  table->AddRow({machine, true, true, service, names.size(), levels[1], levels[2], levels[3],
                 used_cell, limit_cell, error_cell});
  return true;
}

}  // namespace

int RunStatus(const Invocation& invocation) {
  const Options& options = invocation.options;
  std::vector<std::string> machines = invocation.args;
  if (!machines.empty() && (options.all || !options.domain.empty()))
    return Fail(invocation, kExitUsage, "usage: zvctl status [SERVER... | --domain D | --all]");
  if (!options.domain.empty()) {
    machines = DomainMachines(options.domain);
    if (machines.empty())
      return Fail(invocation, kExitUnavailable, "no machines in domain " + options.domain);
  } else if (machines.empty()) {
    for (const NetworkMachine& machine : NetworkMachines()) machines.push_back(machine.name);
  }
  Table table = StatusTable();
  bool all_reached = true;
  for (const std::string& machine : machines) all_reached &= AddStatus(&table, machine);
  Print(table, options.output, invocation.out);
  // A machine named on the command line that cannot be reached is an error; one
  // found by enumeration is a state to report.
  return all_reached || invocation.args.empty() ? kExitOk : kExitUnavailable;
}

}  // namespace zarvel::zvctl
