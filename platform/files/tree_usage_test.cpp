/*
 * Tests MeasureTree on real directories: what a walk counts, how drive paths and bad paths are
 * handled, and when a btrfs quota group answers in place of a walk. Most tests build their tree in
 * the fixture's temporary directory. The last one needs a mounted btrfs image and is skipped when
 * none can be made; its steps build on each other, from writing and syncing to setting and then
 * clearing a limit.
 */
#include "platform/files/tree_usage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files/btrfs_quota.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "tests/support/btrfs_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

namespace fs = std::filesystem;

class TreeUsageTest : public ::testing::Test {
 protected:
  TreeUsage Measure(const std::string& path, bool include_subs) {
    TreeUsage usage;
    EXPECT_EQ(MeasureTree(path, include_subs, &usage), ERROR_SUCCESS) << path;
    return usage;
  }
  test::TempDir dir_;
};

TEST_F(TreeUsageTest, CountsRegularFilesOnceAndNothingElse) {
  dir_.File("top/a", 100);
  dir_.File("top/sub/b", 20);
  dir_.File("top/sub/deeper/c", 3);
  dir_.File("outside/big", 5000);
  const fs::path top = dir_.path() / "top";
  fs::create_symlink(dir_.path() / "outside/big", top / "link-to-file");
  fs::create_directory_symlink(dir_.path() / "outside", top / "link-to-dir");
  // The second link lies in another directory, so it is counted once only if links are tracked
  // across the whole walk.
  fs::create_hard_link(top / "a", top / "sub/a-again");
  RunProcess({"/usr/bin/mkfifo", (top / "fifo").string()});

  // Without subdirectories only "a" counts, 100 bytes. With them it is 100 + 20 + 3 = 123 bytes in
  // 3 files; the links, the FIFO and the 5000 bytes outside add nothing.
  struct Case {
    bool include_subs;
    uint64_t bytes;
    uint64_t files;
  } cases[] = {{false, 100, 1}, {true, 123, 3}};
  for (const Case& c : cases) {
    TreeUsage usage = Measure(top.string(), c.include_subs);
    EXPECT_EQ(usage.bytes, c.bytes) << c.include_subs;
    EXPECT_EQ(usage.files, c.files) << c.include_subs;
    EXPECT_FALSE(usage.from_quota_group);
  }
  // A trailing separator names the same directory.
  EXPECT_EQ(Measure(top.string() + "/", true).bytes, 123u);
}

TEST_F(TreeUsageTest, ADriveOfTheStoreIsResolvedAndAMissingPathIsAnError) {
  TempStore store;
  dir_.File("disk/users/ann/x", 42);
  // The temporary stream is destroyed at the end of the statement, which closes the file before it
  // is measured.
  std::ofstream(dir_.Path("plain-file")) << "x";
  HKEY disks = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\ZarvelHost\\Disks", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &disks, nullptr),
            0);
  const std::string root = dir_.Path("disk");
  // The value maps drive D to the test directory; its size includes the closing NUL, as REG_SZ
  // data should.
  ASSERT_EQ(RegSetValueExA(disks, "D", 0, REG_SZ, reinterpret_cast<const BYTE*>(root.c_str()),
                           static_cast<DWORD>(root.size() + 1)),
            0);
  RegCloseKey(disks);
  // The directories were made as users/ann, so this also needs the lookup to ignore case.
  EXPECT_EQ(Measure("D:\\Users\\Ann", true).bytes, 42u);
  TreeUsage usage;
  // A stale figure is planted to show that a failed call resets the result to zero.
  usage.bytes = 7;
  EXPECT_EQ(MeasureTree(dir_.Path("nothing-here"), true, &usage),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(usage.bytes, 0u);
  EXPECT_EQ(MeasureTree(dir_.Path("plain-file"), true, &usage),
            static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // No disk Q was registered, so resolving the path fails before any directory is opened.
  EXPECT_NE(MeasureTree("Q:\\nowhere", true, &usage), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(TreeUsageTest, QuotaGroupsOutsideBtrfsAreNotSupported) {
  uint64_t bytes = 0;
  EXPECT_EQ(ReadQuotaGroupUsage(dir_.path().string(), &bytes),
            static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(SetQuotaGroupLimit(dir_.path().string(), 1000),
            static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(TreeUsageTest, ABtrfsSubvolumeIsReadFromItsQuotaGroupAndItsLimitHolds) {
  std::string why;
  auto image = test::BtrfsImage::Make(&why);
  if (!image) GTEST_SKIP() << why;
  const std::string subvolume = image->Subvolume("home");
  ASSERT_FALSE(subvolume.empty());
  {
    std::ofstream out(subvolume + "/data", std::ios::binary);
    out << std::string(1 << 20, 'x');
  }
  // btrfs brings quota group figures up to date at a commit, so without the sync the new file
  // might not show yet.
  image->Sync();
  TreeUsage usage = Measure(subvolume, true);
  EXPECT_TRUE(usage.from_quota_group);
  // The group's figure is only bounded from below, while the walk further down must give exactly
  // the file's 1 MiB.
  EXPECT_GE(usage.bytes, 1u << 20);
  EXPECT_FALSE(Measure(subvolume, false).from_quota_group);  // only the whole tree is a group
  TreeUsage walked;
  ASSERT_EQ(MeasureTree(subvolume, true, &walked, true), ERROR_SUCCESS);
  EXPECT_EQ(walked.bytes, 1u << 20);
  // A plain directory inside the subvolume is walked.
  fs::create_directory(subvolume + "/plain");
  EXPECT_FALSE(Measure(subvolume + "/plain", true).from_quota_group);

  // With 1 MiB in use, a 2 MiB limit has to stop the 8 MiB write.
  ASSERT_EQ(SetQuotaGroupLimit(subvolume, 2u << 20), ERROR_SUCCESS);
  ProcessResult r = RunProcess(
      {"/bin/sh", "-c", "dd if=/dev/zero of='" + subvolume + "/more' bs=1M count=8 conv=fsync"});
  EXPECT_NE(r.exit_status, 0);
  EXPECT_NE(r.err.find("quota"), std::string::npos) << r.err;
  ASSERT_EQ(ClearQuotaGroupLimit(subvolume), ERROR_SUCCESS);
  // The same write now succeeds, which shows that the limit alone had stopped it.
  r = RunProcess(
      {"/bin/sh", "-c", "dd if=/dev/zero of='" + subvolume + "/more' bs=1M count=8 conv=fsync"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

}  // namespace
}  // namespace zarvel::host
