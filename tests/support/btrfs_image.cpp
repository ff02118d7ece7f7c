/*
 * Builds the file system by running shell commands in order: find the tool, make and format the
 * image, mount it, enable quotas. Shell turns success into an empty string, so Make stops at the
 * first non-empty answer; dropping the image then runs the destructor, which unmounts if mounted_
 * was set.
 */
#include "tests/support/btrfs_image.h"

#include "platform/process/process.h"

namespace zarvel::test {
namespace {

// Runs the shell command COMMAND; its standard error when it fails, else "".
std::string Shell(const std::string& command) {
  host::ProcessResult r = host::RunProcess({"/bin/sh", "-c", command});
  if (r.exit_status == 0) return "";
  // A command that fails silently must not look like success, so its status is reported instead.
  return r.err.empty() ? "exit status " + std::to_string(r.exit_status) : r.err;
}

// PATH must hold no single quote, which would end the quoting early.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

std::unique_ptr<BtrfsImage> BtrfsImage::Make(std::string* why_not) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<BtrfsImage> image(new BtrfsImage());
  const std::string file = image->dir_.Path("fs.img");
  image->mount_ = image->dir_.Dir("mnt");
  if (std::string e = Shell("command -v mkfs.btrfs >/dev/null"); !e.empty()) {
    *why_not = "mkfs.btrfs is not installed (btrfs-progs)";
    return nullptr;
  }
  if (std::string e = Shell("truncate -s 200M " + Quoted(file) + " && mkfs.btrfs -q " +
                            Quoted(file) + " >/dev/null");
      !e.empty()) {
    *why_not = "mkfs.btrfs failed: " + e;
    return nullptr;
  }
  if (std::string e = Shell("mount -o loop " + Quoted(file) + " " + Quoted(image->mount_));
      !e.empty()) {
    *why_not = "loop mounts are refused here: " + e;
    return nullptr;
  }
  // Set before quotas are enabled, so that a failure there still unmounts.
  image->mounted_ = true;
  if (std::string e = Shell("btrfs quota enable " + Quoted(image->mount_)); !e.empty()) {
    *why_not = "btrfs quota groups cannot be enabled: " + e;
    return nullptr;
  }
  return image;
}

BtrfsImage::~BtrfsImage() {
  // Runs before dir_ is destroyed, whose removal would otherwise descend into the mounted file
  // system. The lazy unmount is tried when the plain one fails.
  if (mounted_) Shell("umount " + Quoted(mount_) + " || umount -l " + Quoted(mount_));
}

std::string BtrfsImage::Subvolume(const std::string& name) const {
  const std::string path = mount_ + "/" + name;
  if (!Shell("btrfs subvolume create " + Quoted(path) + " >/dev/null").empty()) return "";
  return path;
}

void BtrfsImage::Sync() const { Shell("btrfs filesystem sync " + Quoted(mount_)); }

}  // namespace zarvel::test
