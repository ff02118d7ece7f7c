/*
 * Measures a directory tree, from a btrfs quota group when the whole tree is wanted and one
 * answers, otherwise by walking it. The walk keeps a stack of paths still to be listed instead of
 * recursing, so deep trees cost neither call depth nor open descriptors. One Walk object serves
 * one measurement, because its set of hard-linked files already seen must span all the directories
 * of the tree.
 */
#include "platform/files/tree_usage.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>
#include <vector>

#include "platform/files/btrfs_quota.h"
#include "platform/files/host_paths.h"
#include "platform/kernel/errno_map.h"

namespace zarvel::host {
namespace {

// An inode number is unique only within its device, and the walk may cross mounts, so both
// identify a file.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId& other) const {
    return device == other.device && inode == other.inode;
  }
};
struct FileIdHash {
  size_t operator()(const FileId& id) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(id.inode) * 0x9E3779B97F4A7C15ull ^
                                 static_cast<uint64_t>(id.device));
  }
};

class Walk {
 public:
  explicit Walk(bool include_subs) : include_subs_(include_subs) {}

  // Lists one directory, opened as FD (taken over); subdirectories go on the
  // stack as paths, so only one directory is open at a time.
  void List(int fd, const std::string& path, TreeUsage* usage) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      // fdopendir takes the descriptor over only on success; after that closedir closes it.
      close(fd);
      return;
    }
    while (dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      unsigned char type = entry->d_type;
      struct stat st;
      // Some file systems report no type, so those entries are settled by fstatat; regular files
      // need it anyway for size and link count.
      if (type == DT_UNKNOWN || type == DT_REG) {
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) type = DT_DIR;
        else if (!S_ISREG(st.st_mode)) continue;
        else {
          Count(st, usage);
          continue;
        }
      }
      if (type == DT_DIR && include_subs_) pending_.push_back(path + "/" + name);
    }
    closedir(dir);
  }

  void Run(int fd, const std::string& path, TreeUsage* usage) {
    List(fd, path, usage);
    while (!pending_.empty()) {
      std::string next = std::move(pending_.back());
      pending_.pop_back();
      // O_NOFOLLOW covers a directory replaced by a symbolic link after it was listed.
      int child = open(next.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) List(child, next, usage);
    }
  }

 private:
  void Count(const struct stat& st, TreeUsage* usage) {
    // Only files with several links are remembered, which keeps the set small; insert reports
    // false for one already counted.
    if (st.st_nlink > 1 && !linked_.insert(FileId{st.st_dev, st.st_ino}).second) return;
    usage->bytes += static_cast<uint64_t>(st.st_size);
    ++usage->files;
  }

  bool include_subs_;
  std::vector<std::string> pending_;
  std::unordered_set<FileId, FileIdHash> linked_;
};

}  // namespace

DWORD MeasureTree(const std::string& path, bool include_subs, TreeUsage* usage,
                  bool walk_only) {
  *usage = TreeUsage();
  std::string posix;
  if (DWORD error = ResolveHostPath(path.c_str(), &posix)) return error;
  while (posix.size() > 1 && posix.back() == '/') posix.pop_back();
  if (include_subs && !walk_only) {
    uint64_t referenced = 0;
    // Any error here just means that the tree is walked instead.
    if (ReadQuotaGroupUsage(posix, &referenced) == ERROR_SUCCESS) {
      usage->bytes = referenced;
      usage->from_quota_group = true;
      return ERROR_SUCCESS;
    }
  }
  int fd = open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
  Walk walk(include_subs);
  // The root is passed as "" so that joined paths begin "/name" rather than "//name".
  walk.Run(fd, posix == "/" ? "" : posix, usage);
  return ERROR_SUCCESS;
}

}  // namespace zarvel::host
