// The host layer's measurer (platform/files/tree_usage.h), in one run:
//
//   tree-walk         the generated tree (bench/support/file_tree.h) walked,
//                     against `du -sb` of the same tree;
//   quota-group-read  the same tree in a btrfs subvolume with quota groups on
//                     (a loop-mounted image; needs root and btrfs-progs, else
//                     this part says why and is left out): its walk against its
//                     usage read from the quota group.
//
// Each side runs once to warm the caches, then the two alternate
// (bench/support/comparison.h); the goals are in bench/support/goals.cpp.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/comparison.h"
#include "bench/support/file_tree.h"
#include "platform/files/tree_usage.h"
#include "platform/process/process.h"
#include "tests/support/btrfs_image.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zarvel;

constexpr int kRuns = 5;

// Measures DIR (walking when WALK_ONLY); false after printing why it failed.
bool Measure(const std::string& dir, bool walk_only, host::TreeUsage* usage) {
  if (DWORD error = host::MeasureTree(dir, true, usage, walk_only)) {
    std::fprintf(stderr, "tree_usage_bench: cannot measure %s (error %u)\n", dir.c_str(),
                 static_cast<unsigned>(error));
    return false;
  }
  return true;
}

// The seconds of one measurement of DIR; OK becomes false when it fails.
double MeasureSeconds(const std::string& dir, bool walk_only, host::TreeUsage* usage, bool* ok) {
  return bench::Seconds([&] { *ok = Measure(dir, walk_only, usage) && *ok; });
}

double Ratio(double a, double b) { return a / b; }

int Walk(const std::string& tree, int64_t expected) {
  host::TreeUsage usage;
  bool ok = true;
  const std::vector<std::string> du = {"/usr/bin/du", "-sb", tree};
  bool du_ok = true;
  auto du_seconds = [&] {
    return bench::Seconds([&] { du_ok = host::RunProcess(du).exit_status == 0 && du_ok; });
  };
  MeasureSeconds(tree, true, &usage, &ok);  // warm
  du_seconds();
  auto times =
      bench::Alternate(kRuns, [&] { return MeasureSeconds(tree, true, &usage, &ok); }, du_seconds);
  if (!ok) return 1;
  if (!du_ok) {
    std::fprintf(stderr, "tree_usage_bench: du failed\n");
    return 1;
  }
  if (usage.bytes != static_cast<uint64_t>(expected) || usage.files != bench::kTreeFiles) {
    std::fprintf(stderr, "tree_usage_bench: measured %llu bytes in %llu files, expected %lld\n",
                 static_cast<unsigned long long>(usage.bytes),
                 static_cast<unsigned long long>(usage.files), static_cast<long long>(expected));
    return 1;
  }
  bench::Report("tree-walk", bench::Figures(times, Ratio),
                "100,000 files in 2,000 directories, " + std::to_string(usage.bytes) + " bytes");
  return 0;
}

int QuotaGroup() {
  std::string why;
  std::unique_ptr<test::BtrfsImage> image = test::BtrfsImage::Make(&why);
  if (!image) {
    std::printf("quota-group-read left out: %s\n", why.c_str());
    return 0;
  }
  const std::string subvolume = image->Subvolume("tree");
  if (subvolume.empty() || bench::MakeFileTree(subvolume) < 0) {
    std::fprintf(stderr, "tree_usage_bench: cannot fill a btrfs subvolume\n");
    return 1;
  }
  image->Sync();
  host::TreeUsage read, walked;
  bool ok = true;
  MeasureSeconds(subvolume, false, &read, &ok);  // warm
  MeasureSeconds(subvolume, true, &walked, &ok);
  auto times = bench::Alternate(kRuns, [&] { return MeasureSeconds(subvolume, true, &walked, &ok); },
                                [&] { return MeasureSeconds(subvolume, false, &read, &ok); });
  if (!ok) return 1;
  if (!read.from_quota_group) {
    std::fprintf(stderr, "tree_usage_bench: the subvolume was walked, not read from its quota group\n");
    return 1;
  }
  bench::Report("quota-group-read", bench::Figures(times, Ratio),
                std::to_string(read.bytes) + " bytes referenced (the files are mostly holes)");
  return 0;
}

}  // namespace

int main() {
  test::TempDir dir("tree-usage-bench");
  const std::string tree = dir.Path("tree");
  const int64_t expected = bench::MakeFileTree(tree);
  if (expected < 0) return 1;
  if (int status = Walk(tree, expected)) return status;
  return QuotaGroup();
}
