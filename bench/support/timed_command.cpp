#include "bench/support/timed_command.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace zarvel::bench {

host::ProcessOptions EmptyStoreOptions(const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  host::ProcessOptions options;
  options.env = {{"ZARVEL_STORE", dir + "/store.db"},
                 {"ZARVEL_COMPUTERNAME", "BENCHPC"},
                 {"ZARVEL_SLEEP_SCALE", "0"}};
  options.timeout_seconds = 1800;
  return options;
}

double CommandSeconds(const std::string& command, const host::ProcessOptions& options) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec " + command + " > /dev/null"};
  auto start = std::chrono::steady_clock::now();
  host::ProcessResult r = host::RunProcess(argv, options);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (r.exit_status != 0) {
    std::fprintf(stderr, "%s failed (%d): %s\n", command.c_str(), r.exit_status, r.err.c_str());
    std::exit(1);
  }
  return seconds;
}

}  // namespace zarvel::bench
