// The host layer's measurer (platform/files/tree_usage.h), in one run:
//
//   walk         the generated tree (bench/support/file_tree.h) walked, against
//                `du -sb` of the same tree; goal: within 1.1x of du -sb;
//   quota group  the same tree in a btrfs subvolume with quota groups on (a
//                loop-mounted image; needs root and btrfs-progs, else this part
//                says why and is left out): its usage read from the quota group,
//                against the walk of it; goal: at least 100x faster.
//
// Each is run once to warm the caches, then five times; the best time counts.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/best_time.h"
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

int Walk(const std::string& tree, int64_t expected) {
  host::TreeUsage usage;
  bool ok = true;
  const double walk = bench::BestSeconds(kRuns, [&] { ok = ok && Measure(tree, true, &usage); });
  const std::vector<std::string> du = {"/usr/bin/du", "-sb", tree};
  std::string du_error;
  const double du_seconds = bench::BestSeconds(kRuns, [&] {
    host::ProcessResult r = host::RunProcess(du);
    if (r.exit_status != 0) du_error = r.err;
  });
  if (!ok) return 1;
  if (!du_error.empty()) {
    std::fprintf(stderr, "tree_usage_bench: du failed: %s\n", du_error.c_str());
    return 1;
  }
  if (usage.bytes != static_cast<uint64_t>(expected) || usage.files != bench::kTreeFiles) {
    std::fprintf(stderr, "tree_usage_bench: measured %llu bytes in %llu files, expected %lld\n",
                 static_cast<unsigned long long>(usage.bytes),
                 static_cast<unsigned long long>(usage.files), static_cast<long long>(expected));
    return 1;
  }
  std::printf("walk: %d files in %d directories, %llu bytes\n", bench::kTreeFiles,
              bench::kTreeDirectories, static_cast<unsigned long long>(usage.bytes));
  std::printf("walk: measurer %.3f s, du -sb %.3f s, ratio %.2f (goal <= 1.10)\n", walk,
              du_seconds, walk / du_seconds);
  return 0;
}

int QuotaGroup() {
  std::string why;
  std::unique_ptr<test::BtrfsImage> image = test::BtrfsImage::Make(&why);
  if (!image) {
    std::printf("quota group: left out: %s\n", why.c_str());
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
  const double group = bench::BestSeconds(kRuns, [&] { ok = ok && Measure(subvolume, false, &read); });
  const double walk = bench::BestSeconds(kRuns, [&] { ok = ok && Measure(subvolume, true, &walked); });
  if (!ok) return 1;
  if (!read.from_quota_group) {
    std::fprintf(stderr, "tree_usage_bench: the subvolume was walked, not read from its quota group\n");
    return 1;
  }
  std::printf("quota group: %llu bytes referenced (%llu bytes in the files, most of them holes)\n",
              static_cast<unsigned long long>(read.bytes),
              static_cast<unsigned long long>(walked.bytes));
  std::printf("quota group: read %.6f s, walk %.3f s, walk / read %.0f (goal >= 100)\n", group,
              walk, walk / group);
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
