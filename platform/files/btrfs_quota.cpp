/*
 * Reads and limits the space of a btrfs subvolume through ioctls on its root directory. Both paths
 * start in OpenSubvolume, which checks the directory and the quota state and yields the
 * subvolume's id; that id then names the quota group. Usage is taken from raw items of the quota
 * tree, while a limit is set or lifted by one ioctl.
 */
#include "platform/files/btrfs_quota.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>

#include "platform/kernel/errno_map.h"

namespace zarvel::host {
namespace {

// The limit value that lifts a limit (the kernel's "clear").
constexpr uint64_t kNoLimit = ~0ull;

// Sole owner of a descriptor; a negative value means there is none to close. Copying is deleted
// because two owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

uint64_t LittleEndian64(const char* bytes) {
  uint64_t value = 0;
  // Goes from the highest byte down, so the result does not depend on the host's byte order: bytes
  // 01 02 and six zeros give 0x0201, or 513. The unsigned cast keeps bytes from 0x80 up from being
  // sign-extended.
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Searches the quota tree for the one item (0, TYPE, OFFSET); copies up to SIZE
// bytes of it. ERROR_SUCCESS, ERROR_NOT_SUPPORTED when it is not there.
DWORD SearchQuotaItem(int fd, uint32_t type, uint64_t offset, char* item, size_t size) {
  btrfs_ioctl_search_args args;
  std::memset(&args, 0, sizeof args);
  args.key.tree_id = BTRFS_QUOTA_TREE_OBJECTID;
  // Equal lower and upper bounds narrow the search to one key; the object id bounds stay 0 from
  // the memset.
  args.key.min_type = args.key.max_type = type;
  args.key.min_offset = args.key.max_offset = offset;
  // Left at 0, the upper transaction bound would shut out items written by later transactions.
  args.key.max_transid = ~0ull;
  args.key.nr_items = 1;
  if (ioctl(fd, BTRFS_IOC_TREE_SEARCH, &args) != 0)
    return errno == ENOENT ? ERROR_NOT_SUPPORTED : Win32ErrorFromErrno(errno);  // no quota tree
  // The kernel overwrites nr_items, the most items wanted, with the number it found.
  if (args.key.nr_items == 0) return ERROR_NOT_SUPPORTED;
  btrfs_ioctl_search_header header;
  std::memcpy(&header, args.buf, sizeof header);
  // The length check keeps the copy below within the item; a longer item is accepted and only its
  // first SIZE bytes are used.
  if (header.type != type || header.offset != offset || header.len < size)
    return ERROR_NOT_SUPPORTED;
  std::memcpy(item, args.buf + sizeof header, size);
  return ERROR_SUCCESS;
}

// Opens DIR and checks that it is a subvolume root of btrfs with quota groups on
// and consistent; *SUBVOLUME is its id.
DWORD OpenSubvolume(const std::string& dir, int* fd, uint64_t* subvolume) {
  *fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // From here on the descriptor stays open even when an error is returned, so the caller must
  // close it in both cases.
  if (*fd < 0) return Win32ErrorFromErrno(errno);
  struct statfs fs;
  struct stat st;
  // The root directory of a btrfs subvolume has this fixed inode number. The file system type is
  // tested as well, because another file system may use the same number.
  if (fstatfs(*fd, &fs) != 0 || fs.f_type != BTRFS_SUPER_MAGIC || fstat(*fd, &st) != 0 ||
      st.st_ino != BTRFS_FIRST_FREE_OBJECTID)
    return ERROR_NOT_SUPPORTED;
  btrfs_ioctl_ino_lookup_args lookup;
  std::memset(&lookup, 0, sizeof lookup);
  // With treeid left at 0, the ioctl fills in the id of the tree that holds the open directory.
  lookup.objectid = BTRFS_FIRST_FREE_OBJECTID;
  if (ioctl(*fd, BTRFS_IOC_INO_LOOKUP, &lookup) != 0) return Win32ErrorFromErrno(errno);
  *subvolume = lookup.treeid;
  char status[sizeof(btrfs_qgroup_status_item)];
  if (DWORD error = SearchQuotaItem(*fd, BTRFS_QGROUP_STATUS_KEY, 0, status, sizeof status))
    return error;
  uint64_t flags = LittleEndian64(status + offsetof(btrfs_qgroup_status_item, flags));
  if ((flags & BTRFS_QGROUP_STATUS_FLAG_ON) == 0 ||
      (flags & BTRFS_QGROUP_STATUS_FLAG_INCONSISTENT) != 0)
    return ERROR_NOT_SUPPORTED;
  return ERROR_SUCCESS;
}

DWORD Limit(const std::string& dir, uint64_t bytes) {
  int raw = -1;
  uint64_t subvolume = 0;
  DWORD error = OpenSubvolume(dir, &raw, &subvolume);
  // Takes ownership before the error is looked at, since OpenSubvolume can fail with the
  // descriptor open.
  Descriptor fd(raw);
  if (error != ERROR_SUCCESS) return error;
  btrfs_ioctl_qgroup_limit_args args;
  std::memset(&args, 0, sizeof args);
  args.qgroupid = subvolume;
  // The flag tells the kernel which member of the limit to apply.
  args.lim.flags = BTRFS_QGROUP_LIMIT_MAX_RFER;
  args.lim.max_rfer = bytes;
  if (ioctl(fd.get(), BTRFS_IOC_QGROUP_LIMIT, &args) != 0) return Win32ErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

}  // namespace

DWORD ReadQuotaGroupUsage(const std::string& dir, uint64_t* referenced) {
  int raw = -1;
  uint64_t subvolume = 0;
  DWORD error = OpenSubvolume(dir, &raw, &subvolume);
  Descriptor fd(raw);
  if (error != ERROR_SUCCESS) return error;
  char info[sizeof(btrfs_qgroup_info_item)];
  // A level-0 quota group's id is its subvolume's id.
  if (DWORD e = SearchQuotaItem(fd.get(), BTRFS_QGROUP_INFO_KEY, subvolume, info, sizeof info))
    return e;
  *referenced = LittleEndian64(info + offsetof(btrfs_qgroup_info_item, rfer));
  return ERROR_SUCCESS;
}

DWORD SetQuotaGroupLimit(const std::string& dir, uint64_t bytes) {
  // The largest value would lift the limit instead of setting it, so it is lowered by one and
  // stays a limit.
  return Limit(dir, bytes == kNoLimit ? kNoLimit - 1 : bytes);
}

DWORD ClearQuotaGroupLimit(const std::string& dir) { return Limit(dir, kNoLimit); }

}  // namespace zarvel::host
