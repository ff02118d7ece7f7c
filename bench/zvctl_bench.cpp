// zvctl against the library alone, each on the registry path of the same store,
// the best of three rounds of each:
//  - `zvctl plan` of a fleet file covering 100 servers x 100 quotas, all in
//    agreement with the servers (an empty plan: every definition read and
//    compared), against getquota_loop's 10,000 ZVGetQuota calls of the same
//    definitions, one session a server. Goal: within 1.3x.
//  - `zvctl list --json` of 100,000 definitions against enumerating and getting
//    them through the library (getquota_loop all). Goal: within 1.3x.
// The definitions are stored by setquota_loop (zvimport_bench's records).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/timed_command.h"
#include "platform/process/process.h"

namespace {

constexpr int kServers = 100;
constexpr int kQuotasPerServer = 100;
constexpr int kListed = 100000;
constexpr int kRounds = 3;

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

struct Best {
  double subject = 0, baseline = 0;
};

Best Measure(const std::string& subject, const std::string& baseline,
             const zarvel::host::ProcessOptions& options) {
  Best best;
  for (int round = 0; round < kRounds; ++round) {
    double s = zarvel::bench::CommandSeconds(subject, options);
    double b = zarvel::bench::CommandSeconds(baseline, options);
    if (round == 0 || s < best.subject) best.subject = s;
    if (round == 0 || b < best.baseline) best.baseline = b;
  }
  return best;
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
  Best plan = Measure(Bin("zvctl") + " plan " + fleet,
                      Bin("getquota_loop") + " names " + std::to_string(kQuotasPerServer) + servers,
                      fleet_store);

  zarvel::host::ProcessOptions list_store = zarvel::bench::EmptyStoreOptions(base + "/list");
  MakeServer("STORE1", kListed, list_store);
  Best list = Measure(Bin("zvctl") + " list STORE1 --json", Bin("getquota_loop") + " all STORE1",
                      list_store);
  std::filesystem::remove_all(base);

  std::printf("zvctl plan, %d servers x %d quotas:   %.3f s\n", kServers, kQuotasPerServer,
              plan.subject);
  std::printf("the same ZVGetQuota calls (C):        %.3f s\n", plan.baseline);
  std::printf("ratio plan / calls:                   %.2f (goal: within 1.30)\n",
              plan.subject / plan.baseline);
  std::printf("zvctl list --json, %d definitions: %.3f s\n", kListed, list.subject);
  std::printf("enumerate + ZVGetQuota (C):           %.3f s\n", list.baseline);
  std::printf("ratio list / calls:                   %.2f (goal: within 1.30)\n",
              list.subject / list.baseline);
  return 0;
}
