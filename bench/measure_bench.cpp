// MeasureUsedBytes over a generated tree of 100,000 files in 2,000 directories,
// reached through the user's network drive, against `du -sb` of the same tree
// in the same run: both warm the cache once, then they run alternately
// (bench/support/comparison.h). Goal "measure".
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/comparison.h"
#include "bench/support/file_tree.h"
#include "inquiry/testing/inquiry_store.h"
#include "inquiry/usage_scan.h"
#include "platform/process/process.h"

namespace {

constexpr int kRuns = 5;

}  // namespace

// A figure is reported only after setup, every timed du and the byte total have checked out; any
// failure ends with exit status 1 and no report.
int main() {
  using zarvel::inquiry::testing::InquiryStore;
  InquiryStore store;
  // The steps build on one another, and || stops at the first that fails: the disk needs its
  // machine, the share lies in the disk's directory, and H: maps that share.
  if (store.Machine("STORE2") != 0 || store.Disk("STORE2", 'D', "store2-d") != 0 ||
      store.Share("STORE2", "staff", "store2-d/users/staff") != 0 ||
      store.MapDrive('H', "\\\\STORE2\\staff") != 0) {
    std::fprintf(stderr, "measure_bench: cannot set up the store\n");
    return 1;
  }
  const std::filesystem::path tree = store.root() / "store2-d/users/staff";
  const int64_t expected = zarvel::bench::MakeFileTree(tree);
  if (expected < 0) return 1;

  // These fields repeat the H: mapping made above and must change with it.
  zarvel::inquiry::DriveEntry drive;
  drive.driveType = zarvel::inquiry::kRemoteDriveType;
  drive.root = "H:";
  drive.remoteName = "\\\\STORE2\\staff";
  drive.server = "STORE2";
  // The same directory named through the server's disk: D is store2-d, so D$/users/staff is
  // store2-d/users/staff, the tree that du reads directly.
  const std::string key = "//STORE2/D$/users/staff";
  const std::vector<std::string> du = {"/usr/bin/du", "-sb", tree.string()};

  int64_t measured = zarvel::inquiry::MeasureUsedBytes(key, drive, nullptr);  // warm
  zarvel::host::RunProcess(du);
  // Sticky: once du fails, || skips it in later runs, whose times then mean nothing, so this is
  // tested before any reporting.
  bool du_failed = false;
  auto times = zarvel::bench::Alternate(
      kRuns,
      [&] {
        return zarvel::bench::Seconds(
            [&] { measured = zarvel::inquiry::MeasureUsedBytes(key, drive, nullptr); });
      },
      [&] {
        return zarvel::bench::Seconds([&] {
          du_failed = du_failed || zarvel::host::RunProcess(du).exit_status != 0;
        });
      });
  if (du_failed) {
    std::fprintf(stderr, "measure_bench: du failed\n");
    return 1;
  }
  if (measured != expected) {
    std::fprintf(stderr, "measure_bench: measured %lld bytes, expected %lld\n",
                 static_cast<long long>(measured), static_cast<long long>(expected));
    return 1;
  }
  std::printf("MeasureUsedBytes: %d files in %d directories, %lld bytes\n",
              zarvel::bench::kTreeFiles, zarvel::bench::kTreeDirectories,
              static_cast<long long>(measured));
  // Scan time over du time: 3 s against 2 s gives 1.5, so lower is better.
  zarvel::bench::Report("measure",
                        zarvel::bench::Figures(times, [](double a, double b) { return a / b; }),
                        "100,000 files in 2,000 directories through a network drive");
  return 0;
}
