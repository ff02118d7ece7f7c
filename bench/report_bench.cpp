// zvreport over 20 machines with 5,000 published "Quotas" instances each,
// against the same machines' "Global" reads alone, in one run, alternating
// (goal report-time), and the store statements zvreport makes per server
// (goal report-statements). Prints the time per instance at two sizes too, to
// show whether the cost is linear.
//
// Then a fleet: zvreport over 1,000 servers of 10 quotas each on SQLite and,
// when a PostgreSQL cluster can be made here (bench/support/postgres_cluster.h),
// on PostgreSQL, alternating, with the round trips it makes per 100 servers
// (goal report-postgres-round-trips; each process counts its own statements,
// ZARVEL_STORE_STATISTICS).
//
//   report_bench [machines] [instances] [fleet]     (defaults 20, 5000 and 1000)
//
// Both sides run as processes of their own against the same store, so that
// both start with a cold connection and cache: the reads alone are this
// program started again with --reads.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/store/machines.h"
#include "platform/perf/perf_data.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/store/store.h"
#include "platform/text/text.h"
#include "bench/support/comparison.h"
#include "bench/support/postgres_cluster.h"
#include "tests/support/test_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string MachineName(int i) { return "BENCH" + std::to_string(i); }

// Time spent publishing, summed over the machines of one measurement.
double publish_seconds = 0;

// Publishes INSTANCES quota objects on MACHINE, each with a definition key.
bool Populate(const std::string& machine, int instances) {
  if (zarvel::host::AddMachine(machine, "") != ERROR_SUCCESS) return false;
  DWORD index = 0;
  // 64-bit counters, as the quota service publishes them.
  if (zarvel::host::RegisterPerfObject(machine, "Quotas", {"Current Size", "Quota Limit"}, {8, 8},
                                       &index) != ERROR_SUCCESS)
    return false;
  HKEY root = nullptr;
  if (RegConnectRegistryA(machine.c_str(), HKEY_LOCAL_MACHINE, &root) != ERROR_SUCCESS)
    return false;
  HKEY quotas = nullptr;
  if (RegCreateKeyExA(root, "SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &quotas, nullptr) != ERROR_SUCCESS)
    return false;
  std::vector<zarvel::host::PerfInstance> published;
  zarvel::host::RegistryTransaction scope(quotas);  // the keys in one commit
  if (scope.error() != ERROR_SUCCESS) return false;
  for (int i = 0; i < instances; ++i) {
    std::string path = "D:\\USERS\\USER" + std::to_string(i);
    published.push_back({path, {static_cast<ULONGLONG>(i) * 10, 80000}});
    HKEY key = nullptr;
    std::string key_name = "D:/USERS/USER" + std::to_string(i);
    if (RegCreateKeyExA(quotas, key_name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
  }
  if (scope.Commit() != ERROR_SUCCESS) return false;
  RegCloseKey(quotas);
  RegCloseKey(root);
  Clock::time_point start = Clock::now();
  bool ok = zarvel::host::PublishPerfInstances(machine, index, published) == ERROR_SUCCESS;
  publish_seconds += Seconds(Clock::now() - start);
  return ok;
}

// The reads alone: connect, read "Global" as the reader does (8192 bytes, then
// grown by what the answer asks for plus 1024), close.
bool ReadAll(int machines) {
  for (int m = 0; m < machines; ++m) {
    HKEY performance = nullptr;
    if (RegConnectRegistryA(("\\\\" + MachineName(m)).c_str(), HKEY_PERFORMANCE_DATA,
                            &performance) != ERROR_SUCCESS)
      return false;
    std::vector<BYTE> buffer(8192);
    DWORD size = static_cast<DWORD>(buffer.size());
    LONG error;
    while ((error = RegQueryValueExA(performance, "Global", nullptr, nullptr, buffer.data(),
                                     &size)) == ERROR_MORE_DATA) {
      buffer.resize(size + 1024);
      size = static_cast<DWORD>(buffer.size());
    }
    RegCloseKey(performance);
    if (error != ERROR_SUCCESS) return false;
  }
  return true;
}

std::vector<double> report_ratios, statements_per_server;

// One size: zvreport against the reads alone, each as a process of its own,
// alternating; and the store statements zvreport made (every process's
// statements, counted by the store) per server.
bool Measure(const std::string& bin, int machines, int instances) {
  zarvel::test::TempStore store;
  publish_seconds = 0;
  for (int m = 0; m < machines; ++m)
    if (!Populate(MachineName(m), instances)) {
      std::fprintf(stderr, "cannot populate %s\n", MachineName(m).c_str());
      return false;
    }
  DWORD error = 0;
  std::shared_ptr<zarvel::host::Store> db = zarvel::host::CurrentStore(&error);
  if (db == nullptr) return false;
  std::vector<std::string> argv{bin + "/zvreport", store.dir() + "/report.csv"};
  for (int m = 0; m < machines; ++m) argv.push_back(MachineName(m));
  std::vector<std::string> reads{bin + "/report_bench", "--reads", std::to_string(machines)};
  bool ok = true;
  auto run = [&](const std::vector<std::string>& command, bool count) {
    uint64_t before = db->Statistics(true).statements;
    double seconds = zarvel::bench::Seconds([&] {
      zarvel::host::ProcessResult r = zarvel::host::RunProcess(command);
      if (r.exit_status != 0) {
        std::fprintf(stderr, "%s failed: %s\n", command[0].c_str(), r.err.c_str());
        ok = false;
      }
    });
    if (count)
      statements_per_server.push_back(
          static_cast<double>(db->Statistics(true).statements - before) / machines);
    return seconds;
  };
  auto times = zarvel::bench::Alternate(zarvel::bench::kMinimumRuns,
                                        [&] { return run(argv, true); },
                                        [&] { return run(reads, false); });
  for (double r : zarvel::bench::Figures(times, [](double a, double b) { return a / b; }))
    report_ratios.push_back(r);
  double total = static_cast<double>(machines) * instances;
  zarvel::bench::Note(std::to_string(machines) + " x " + std::to_string(instances) +
                          ": zvreport per instance",
                      zarvel::bench::Figures(times, [&](double a, double) { return a / total * 1e6; }),
                      "us");
  zarvel::bench::Note("  the Global reads alone per instance",
                      zarvel::bench::Figures(times, [&](double, double b) { return b / total * 1e6; }),
                      "us");
  std::printf("  publishing took %.2f us per instance\n", publish_seconds / total * 1e6);
  return ok;
}

// One engine's fleet: SERVERS machines of kFleetQuotas quotas each in a store
// of its own.
constexpr int kFleetQuotas = 10;

struct Fleet {
  std::unique_ptr<zarvel::test::TempStore> store;
  std::vector<std::string> argv;  // zvreport's command line
  std::vector<double> statements;  // per run
};

bool MakeFleet(const std::string& bin, int servers, Fleet* fleet) {
  fleet->store = std::make_unique<zarvel::test::TempStore>();
  for (int m = 0; m < servers; ++m)
    if (!Populate(MachineName(m), kFleetQuotas)) {
      std::fprintf(stderr, "cannot populate %s\n", MachineName(m).c_str());
      return false;
    }
  fleet->argv = {bin + "/zvreport", fleet->store->dir() + "/fleet.csv"};
  for (int m = 0; m < servers; ++m) fleet->argv.push_back(MachineName(m));
  return true;
}

// One zvreport over FLEET: its seconds; its statements go to FLEET's list.
double RunFleet(Fleet* fleet, bool* ok) {
  const std::string counts = fleet->store->dir() + "/statistics";
  std::filesystem::remove(counts);
  zarvel::host::ProcessOptions options;
  options.env["ZARVEL_STORE"] = fleet->store->path();
  options.env["ZARVEL_STORE_STATISTICS"] = counts;
  double seconds = zarvel::bench::Seconds([&] {
    zarvel::host::ProcessResult r = zarvel::host::RunProcess(fleet->argv, options);
    if (r.exit_status != 0) {
      std::fprintf(stderr, "zvreport failed: %s\n", r.err.c_str());
      *ok = false;
    }
  });
  std::ifstream in(counts);
  std::string word;
  unsigned long long statements = 0;
  if (!(in >> word >> statements) || word != "statements") *ok = false;
  fleet->statements.push_back(static_cast<double>(statements));
  return seconds;
}

// The fleet on SQLite and, when a cluster can be made, on PostgreSQL.
bool MeasureFleet(const std::string& bin, int servers) {
  const double hundreds = servers / 100.0;
  const std::string size = std::to_string(servers) + " servers of " +
                           std::to_string(kFleetQuotas) + " quotas";
  Fleet sqlite;
  unsetenv("ZARVEL_TEST_POSTGRES");
  if (!MakeFleet(bin, servers, &sqlite)) return false;
  zarvel::bench::PostgresCluster cluster;
  bool ok = true;
  if (!cluster.ready()) {
    std::printf("  no PostgreSQL cluster here, the fleet runs on SQLite alone: %s\n",
                cluster.why_not().c_str());
    std::vector<double> times;
    for (int run = 0; run < zarvel::bench::kMinimumRuns; ++run) times.push_back(RunFleet(&sqlite, &ok));
    zarvel::bench::Note(size + " on SQLite: zvreport", times, "s");
  } else {
    Fleet postgres;
    setenv("ZARVEL_TEST_POSTGRES", cluster.locator().c_str(), 1);
    bool made = MakeFleet(bin, servers, &postgres);
    unsetenv("ZARVEL_TEST_POSTGRES");
    if (!made) return false;
    auto times = zarvel::bench::Alternate(zarvel::bench::kMinimumRuns,
                                          [&] { return RunFleet(&postgres, &ok); },
                                          [&] { return RunFleet(&sqlite, &ok); });
    zarvel::bench::Note(size + " on PostgreSQL: zvreport", times.a, "s");
    zarvel::bench::Note("  on SQLite", times.b, "s");
    zarvel::bench::Note("  PostgreSQL / SQLite",
                        zarvel::bench::Figures(times, [](double a, double b) { return a / b; }),
                        "");
    std::vector<double> per_hundred;
    for (double n : postgres.statements) per_hundred.push_back(n / hundreds);
    zarvel::bench::Report("report-postgres-round-trips", per_hundred, size + " on PostgreSQL");
  }
  std::vector<double> per_hundred;
  for (double n : sqlite.statements) per_hundred.push_back(n / hundreds);
  zarvel::bench::Note(size + " on SQLite: statements per 100 servers", per_hundred, "");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--reads") return ReadAll(std::atoi(argv[2])) ? 0 : 1;
  int machines = argc > 1 ? std::atoi(argv[1]) : 20;
  int instances = argc > 2 ? std::atoi(argv[2]) : 5000;
  std::string bin = std::filesystem::absolute(argv[0]).parent_path().string();
  // Two sizes, to show whether the cost is linear; the goals take both.
  for (int n : {instances / 2, instances})
    if (!Measure(bin, machines, n)) return 1;
  zarvel::bench::Report("report-time", report_ratios,
                        std::to_string(machines) + " machines, " + std::to_string(instances / 2) +
                            " and " + std::to_string(instances) + " instances each");
  zarvel::bench::Report("report-statements", statements_per_server, "");
  int fleet = argc > 3 ? std::atoi(argv[3]) : 1000;
  if (fleet > 0 && !MeasureFleet(bin, fleet)) return 1;
  return 0;
}
