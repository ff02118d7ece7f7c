/*
 * Prepares stores and runs programs for benchmarks that time whole processes. The options from
 * EmptyStoreOptions are handed to each later run, which is how separate programs come to work on
 * the same store. Must and CommandSeconds end the process on a non-zero exit status, so their
 * callers have no failure to handle.
 */
#include "bench/support/timed_command.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace zarvel::bench {

host::ProcessOptions EmptyStoreOptions(const std::string& dir) {
  // Everything in dir is deleted, so it must be a directory the benchmark owns.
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
  // exec replaces the shell, so no extra process stays during the run. COMMAND must be a single
  // simple command: with "a; b", b would not run once a had replaced the shell.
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

std::string Bin(const std::string& name) { return std::string(ZARVEL_BIN_DIR) + "/" + name; }

std::string FleetServerName(int index) {
  char name[16];
  // Three digits is the minimum width: 7 gives FS007 and 1000 gives FS1000. Any int fits the
  // buffer.
  std::snprintf(name, sizeof name, "FS%03d", index);
  return name;
}

void Must(const std::vector<std::string>& argv, const host::ProcessOptions& options) {
  host::ProcessResult r = host::RunProcess(argv, options);
  if (r.exit_status != 0) {
    std::fprintf(stderr, "%s failed (%d): %s\n", argv[0].c_str(), r.exit_status, r.err.c_str());
    std::exit(1);
  }
}

void MakeServer(const std::string& name, int quotas, const host::ProcessOptions& options) {
  // The machine is added first, then installed, then filled. A failed step ends the process before
  // the next one starts.
  Must({Bin("zvhost"), "machine", "add", name}, options);
  Must({Bin("zvhost"), "install", name}, options);
  Must({Bin("setquota_loop"), name, std::to_string(quotas)}, options);
}

}  // namespace zarvel::bench
