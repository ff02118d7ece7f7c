// zvreport over 20 machines with 5,000 published "Quotas" instances each,
// against the same machines' "Global" reads alone, in one run. Prints the ratio
// and the time per instance, at two sizes to show whether the cost is linear.
//
//   report_bench [machines] [instances]     (defaults 20 and 5000)
//
// Both sides run as processes of their own against the same store, so that
// both start with a cold connection and cache: the reads alone are this
// program started again with --reads.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/store/machines.h"
#include "platform/perf/perf_data.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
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

struct Figures {
  double reads = 0;
  double report = 0;
};

bool Measure(const std::string& bin, int machines, int instances, Figures* figures) {
  zarvel::host::TempStore store;
  publish_seconds = 0;
  for (int m = 0; m < machines; ++m)
    if (!Populate(MachineName(m), instances)) {
      std::fprintf(stderr, "cannot populate %s\n", MachineName(m).c_str());
      return false;
    }
  std::vector<std::string> argv{bin + "/zvreport", store.dir() + "/report.csv"};
  for (int m = 0; m < machines; ++m) argv.push_back(MachineName(m));
  // Best of three of each, alternating, so that both see the same cache.
  figures->reads = figures->report = 1e9;
  std::vector<std::string> reads{bin + "/report_bench", "--reads", std::to_string(machines)};
  for (int round = 0; round < 3; ++round) {
    Clock::time_point start = Clock::now();
    zarvel::host::ProcessResult r = zarvel::host::RunProcess(reads);
    figures->reads = std::min(figures->reads, Seconds(Clock::now() - start));
    if (r.exit_status != 0) {
      std::fprintf(stderr, "reads failed: %s\n", r.err.c_str());
      return false;
    }
    start = Clock::now();
    r = zarvel::host::RunProcess(argv);
    figures->report = std::min(figures->report, Seconds(Clock::now() - start));
    if (r.exit_status != 0) {
      std::fprintf(stderr, "zvreport failed: %s\n", r.err.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--reads") return ReadAll(std::atoi(argv[2])) ? 0 : 1;
  int machines = argc > 1 ? std::atoi(argv[1]) : 20;
  int instances = argc > 2 ? std::atoi(argv[2]) : 5000;
  std::string bin = std::filesystem::absolute(argv[0]).parent_path().string();
  for (int n : {instances / 2, instances}) {
    Figures f;
    if (!Measure(bin, machines, n, &f)) return 1;
    double total = static_cast<double>(machines) * n;
    std::printf(
        "%d machines x %d instances: Global reads alone %.3f s, zvreport %.3f s, ratio %.2f, "
        "%.2f us per instance (reads alone %.2f us); publishing %.2f us per instance\n",
        machines, n, f.reads, f.report, f.report / f.reads, f.report / total * 1e6,
        f.reads / total * 1e6, publish_seconds / total * 1e6);
  }
  return 0;
}
