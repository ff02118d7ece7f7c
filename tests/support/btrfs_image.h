// For tests of btrfs quota groups: a small btrfs file system in an image file,
// loop-mounted in a temporary directory with quota groups on, unmounted and
// removed when the object goes. Needs root, mkfs.btrfs (btrfs-progs) and a kernel
// that allows loop mounts; where any is missing Make says why, and the test skips.
#pragma once

#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace zarvel::test {

class BtrfsImage {
 public:
  // Null and *WHY_NOT when the file system cannot be made or mounted here.
  static std::unique_ptr<BtrfsImage> Make(std::string* why_not);
  ~BtrfsImage();
  BtrfsImage(const BtrfsImage&) = delete;
  BtrfsImage& operator=(const BtrfsImage&) = delete;

  const std::string& mount_point() const { return mount_; }
  // Makes the subvolume NAME at the top of the file system; its path ("" on failure).
  std::string Subvolume(const std::string& name) const;
  // Commits the file system, so that its quota groups count what was written.
  void Sync() const;

 private:
  BtrfsImage() = default;
  TempDir dir_{"btrfs"};
  std::string mount_;
  bool mounted_ = false;
};

}  // namespace zarvel::test
