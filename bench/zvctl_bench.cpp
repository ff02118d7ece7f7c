// zvctl against the library alone, each on the registry path of the same store,
// the two sides run alternately (bench/support/comparison.h):
//  - `zvctl plan` of a fleet file covering 100 servers x 100 quotas, all in
//    agreement with the servers (an empty plan: every definition read and
//    compared), against getquota_loop's 10,000 ZVGetQuota calls of the same
//    definitions, one session a server. Goal "zvctl-plan".
//  - `zvctl list --json` of 100,000 definitions against enumerating and getting
//    them through the library (getquota_loop all). Goal "zvctl-list".
// The definitions are stored by setquota_loop (zvimport_bench's records).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/comparison.h"
#include "bench/support/timed_command.h"
#include "platform/process/process.h"

namespace {

constexpr int kServers = 100;
constexpr int kQuotasPerServer = 100;
constexpr int kListed = 100000;
constexpr int kRuns = zarvel::bench::kMinimumRuns;

using zarvel::bench::Bin;
using zarvel::bench::MakeServer;

std::string ServerName(int s) { return zarvel::bench::FleetServerName(s); }

// The fleet file that declares exactly what setquota_loop stored: quota I on
// every server.
std::string FleetFile() {
  std::string servers;
  for (int s = 0; s < kServers; ++s) servers += (s ? ", \"" : "\"") + ServerName(s) + "\"";
  std::string text;
  for (int i = 0; i < kQuotasPerServer; ++i) {
    char entry[1024];
    std::snprintf(entry, sizeof entry,
                  "object = 'D:\\USERS\\U%05d'\n"
                  "Quota = %d\nPollInterval = 60\nUserMachine = \"U%05d\"\nAdminMachine = \"ADMIN\"\n"
                  "UserMailAddress = \"u%05d@x\"\nAdminMailAddress = \"admin@x\"\n"
                  "UserExecName = \"notify\"\nAdminExecName = \"alert\"\n"
                  "UserExecParams = \"-u\"\nAdminExecParams = \"-a\"\n"
                  "L1-Enabled = true\nL1-UserNotify = 1\n"
                  "L2-Enabled = true\nL2-UserNotify = 1\nL2-AdminNotify = 1\n"
                  "L3-Enabled = true\nL3-UserNotify = 1\nL3-AdminNotify = 1\n\n",
                  i, 5000000 + i, i, i);
    text += "[[quota]]\nservers = [" + servers + "]\n";
    text += entry;
  }
  return text;
}

// The figures SUBJECT time / BASELINE time of alternating runs.
std::vector<double> Ratios(const std::string& subject, const std::string& baseline,
                           const zarvel::host::ProcessOptions& options) {
  zarvel::bench::PairedTimes times = zarvel::bench::Alternate(
      kRuns, [&] { return zarvel::bench::CommandSeconds(subject, options); },
      [&] { return zarvel::bench::CommandSeconds(baseline, options); });
  return zarvel::bench::Figures(times, [](double a, double b) { return a / b; });
}

}  // namespace

int main() {
  std::string base = (std::filesystem::temp_directory_path() / "zarvel-zvctl-bench").string();

  zarvel::host::ProcessOptions fleet_store = zarvel::bench::EmptyStoreOptions(base + "/fleet");
  std::string servers;
  for (int s = 0; s < kServers; ++s) {
    MakeServer(ServerName(s), kQuotasPerServer, fleet_store);
    servers += ' ';
    servers += ServerName(s);
  }
  std::string fleet = base + "/fleet/fleet.toml";
  {
    std::FILE* out = std::fopen(fleet.c_str(), "w");
    if (out == nullptr) return 1;
    std::fputs(FleetFile().c_str(), out);
    std::fclose(out);
  }
  std::vector<double> plan =
      Ratios(Bin("zvctl") + " plan " + fleet,
             Bin("getquota_loop") + " names " + std::to_string(kQuotasPerServer) + servers,
             fleet_store);

  zarvel::host::ProcessOptions list_store = zarvel::bench::EmptyStoreOptions(base + "/list");
  MakeServer("STORE1", kListed, list_store);
  std::vector<double> list =
      Ratios(Bin("zvctl") + " list STORE1 --json", Bin("getquota_loop") + " all STORE1", list_store);
  std::filesystem::remove_all(base);

  zarvel::bench::Report("zvctl-plan", plan,
                        std::to_string(kServers) + " servers x " + std::to_string(kQuotasPerServer) +
                            " quotas");
  zarvel::bench::Report("zvctl-list", list, std::to_string(kListed) + " definitions");
  return 0;
}
