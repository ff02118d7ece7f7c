// MeasureUsedBytes over a generated tree of 100,000 files in 2,000 directories,
// reached through the user's network drive, against `du -sb` of the same tree
// in the same run. Both run once to warm the cache, then each is timed five
// times and the best time counts. Goal: within 1.2x of du -sb.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "inquiry/testing/inquiry_store.h"
#include "inquiry/usage_scan.h"
#include "platform/process/process.h"

namespace {

constexpr int kTopDirectories = 40;
constexpr int kSubDirectories = 49;  // 40 + 40 * 49 = 2,000 directories
constexpr int kFiles = 100000;
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
  using zarvel::inquiry::testing::InquiryStore;
  InquiryStore store;
  if (store.Machine("STORE2") != 0 || store.Disk("STORE2", 'D', "store2-d") != 0 ||
      store.Share("STORE2", "staff", "store2-d/users/staff") != 0 ||
      store.MapDrive('H', "\\\\STORE2\\staff") != 0) {
    std::fprintf(stderr, "measure_bench: cannot set up the store\n");
    return 1;
  }
  const std::filesystem::path tree = store.root() / "store2-d/users/staff";
  std::vector<std::filesystem::path> dirs;
  for (int t = 0; t < kTopDirectories; ++t) {
    std::filesystem::path top = tree / std::string("dept").append(std::to_string(t));
    dirs.push_back(top);
    for (int s = 0; s < kSubDirectories; ++s) dirs.push_back(top / std::string("user").append(std::to_string(s)));
  }
  for (const auto& d : dirs) std::filesystem::create_directories(d);
  int64_t expected = 0;
  for (int i = 0; i < kFiles; ++i) {
    std::filesystem::path file = dirs[static_cast<size_t>(i) % dirs.size()] / std::string("f").append(std::to_string(i)).append(".dat");
    uint64_t size = (static_cast<uint64_t>(i) * 7919) % 65536;
    std::ofstream(file, std::ios::binary).flush();
    std::filesystem::resize_file(file, size);
    expected += static_cast<int64_t>(size);
  }

  zarvel::inquiry::DriveEntry drive;
  drive.driveType = zarvel::inquiry::kRemoteDriveType;
  drive.root = "H:";
  drive.remoteName = "\\\\STORE2\\staff";
  drive.server = "STORE2";
  const std::string key = "//STORE2/D$/users/staff";
  const std::vector<std::string> du = {"/usr/bin/du", "-sb", tree.string()};

  int64_t measured = zarvel::inquiry::MeasureUsedBytes(key, drive, nullptr);  // warm
  zarvel::host::RunProcess(du);
  Clock::duration best_measure = Clock::duration::max(), best_du = Clock::duration::max();
  for (int run = 0; run < kRuns; ++run) {
    auto start = Clock::now();
    measured = zarvel::inquiry::MeasureUsedBytes(key, drive, nullptr);
    best_measure = std::min(best_measure, Clock::now() - start);
    start = Clock::now();
    zarvel::host::ProcessResult r = zarvel::host::RunProcess(du);
    best_du = std::min(best_du, Clock::now() - start);
    if (r.exit_status != 0) {
      std::fprintf(stderr, "measure_bench: du failed: %s\n", r.err.c_str());
      return 1;
    }
  }
  if (measured != expected) {
    std::fprintf(stderr, "measure_bench: measured %lld bytes, expected %lld\n",
                 static_cast<long long>(measured), static_cast<long long>(expected));
    return 1;
  }
  std::printf("MeasureUsedBytes: %d files in %zu directories, %lld bytes\n", kFiles, dirs.size(),
              static_cast<long long>(measured));
  std::printf("MeasureUsedBytes %.3f s, du -sb %.3f s, ratio %.2f (goal <= 1.20)\n",
              Seconds(best_measure), Seconds(best_du), Seconds(best_measure) / Seconds(best_du));
  return 0;
}
