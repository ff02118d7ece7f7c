// zvctl report --html FILE [SERVER... | --all]: the usage report as one page.
#include <cstdio>

#include "zvctl/command_support.h"
#include "zvctl/command_table.h"
#include "zvctl/html_report.h"
#include "zvctl/machines.h"
#include "zvctl/usage.h"
#include "zvctl/usage_history.h"

namespace zarvel::zvctl {
namespace {

// Thirty days, 2592000 seconds, is how far back the usage samples on the page go.
constexpr int64_t kReportHistorySeconds = 30 * 24 * 3600;

// Does not fail as a call: trouble with a server is returned as reachable set to false plus a
// reason, so that one bad server does not keep the others off the page.
ReportServer ReadServer(const std::string& name, int64_t now) {
  ReportServer report;
  report.name = name;
  std::string error;
  std::unique_ptr<Server> server = Server::Open(name, &error);
  if (server == nullptr) {
    report.reachable = false;
    report.reason = error;
    return report;
  }
  // From here on the server's own form of its name replaces the one that was asked for.
  report.name = server->name();
  std::vector<std::string> names;
  if (int32_t result = server->Names(DefinitionKind::kQuota, &names)) {
    report.reachable = false;
    report.reason = "listing the definitions: " + ResultText(result);
    return report;
  }
  UsageMap usage = UsageMap::Read(server->name());
  HistoryMap history = HistoryMap::Read(server->quotas(), now - kReportHistorySeconds);
  QuotaRecord record;
  for (const std::string& key_name : names) {
    // A definition that cannot be read makes the server's figures untrue: the
    // page names the server as one that could not be read.
    if (int32_t result = server->Get(DefinitionKind::kQuota, key_name, &record)) {
      report.reachable = false;
      report.reason = server->name() + ": reading " + ObjectPath(key_name) +
                      " failed: " + ResultText(result);
      // The objects read so far are dropped too, so a partial list cannot pass for the whole
      // server.
      report.objects.clear();
      return report;
    }
    ReportObject object;
    object.path = ObjectPath(key_name);
    object.limit = record.Quota;
    std::optional<Usage> published = usage.Find(object.path);
    object.samples = history.Find(object.path);
    // When neither the published figure nor the samples yield a usage, the object is shown with 0
    // used.
    object.used = CurrentUsage(published, object.samples).value_or(0);
    std::optional<double> percent = PercentUsed(record, object.used);
    // Without a percentage no level can be judged, and 0 stands for none crossed.
    object.level = percent ? LevelCrossed(record, *percent) : 0;
    // Disabled levels are left out, so a position in this list is not a level number: with levels
    // 1 and 3 enabled, the threshold of level 3 is at index 1.
    for (const ZVLevel& level : record.Level)
      if (level.Enabled != 0) object.level_thresholds.push_back(level.Threshold);
    // Just the forecast for the full quota is kept; those for the single levels are not used on
    // the page.
    object.full = ForecastObject(record, published, object.samples, now).full;
    report.objects.push_back(std::move(object));
  }
  return report;
}

}  // namespace

// Settles the list of servers, reads them one after the other, then renders and writes the page.
// Unreachable servers do not prevent the page; they show up in the exit code.
int RunReport(const Invocation& invocation) {
  const Options& options = invocation.options;
  if (options.html.empty())
    return Fail(invocation, kExitUsage, "usage: zvctl report --html FILE [SERVER... | --all]");
  std::vector<std::string> servers = invocation.args;
  // --all is looked at first, so a domain given along with it has no effect.
  if (options.all) {
    if (!servers.empty())
      return Fail(invocation, kExitUsage, "--all and servers by name exclude each other");
    for (const NetworkMachine& machine : NetworkMachines()) servers.push_back(machine.name);
  } else if (!options.domain.empty()) {
    if (!servers.empty())
      return Fail(invocation, kExitUsage, "--domain and servers by name exclude each other");
    servers = DomainMachines(options.domain);
  }
  // Tested after the lookups, so it also catches an --all or --domain that found no machines.
  if (servers.empty())
    return Fail(invocation, kExitUsage, "no servers: name them, or give --all or --domain D");

  // Taken once, so that history windows and forecasts of different servers refer to the same
  // moment however long the reading takes.
  int64_t now = NowSeconds();
  std::vector<ReportServer> reports;
  int exit_code = kExitOk;
  for (const std::string& name : servers) {
    reports.push_back(ReadServer(name, now));
    // The failed server stays in reports for the page and is also named on the error stream; later
    // successes do not reset the exit code.
    if (!reports.back().reachable) {
      std::fprintf(invocation.err, "zvctl: %s\n", reports.back().reason.c_str());
      exit_code = kExitUnavailable;
    }
  }
  std::string page = RenderHtmlReport(reports, now);

  // Written beside FILE and renamed over it: a reader never sees half a page.
  std::string temporary = options.html + ".tmp";
  // Binary mode keeps the bytes as rendered, without newline translation.
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  bool written = file != nullptr && std::fwrite(page.data(), 1, page.size(), file) == page.size();
  // Buffered data may reach the disk only at the close, so a failed close counts as a failed
  // write. The file is also closed before it is renamed.
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written || std::rename(temporary.c_str(), options.html.c_str()) != 0) {
    // Whichever step failed, the temporary file is not left behind, and FILE has not been written
    // to directly.
    std::remove(temporary.c_str());
    return Fail(invocation, kExitUsage, options.html + ": cannot be written");
  }
  std::fprintf(invocation.out, "%s: %zu servers\n", options.html.c_str(), reports.size());
  // Can still report a failure although the page was written, namely when a server on it could not
  // be read.
  return exit_code;
}

}  // namespace zarvel::zvctl
