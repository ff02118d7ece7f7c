/*
 * Implements wildcard directory searches and attribute queries. Starting a search splits the
 * pattern into directory and mask, finds the POSIX directory, reads and sorts the matching entries
 * in one go, and returns the first; later calls step through that stored list and do not touch the
 * disk. Open searches are also listed in a shared table, so a search of a subdirectory can take
 * its POSIX path from the parent's search instead of resolving it again. A search enters the table
 * when it is built and leaves it when it is destroyed.
 */
#include "platform/files/find_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/text/text.h"
#include "platform/kernel/errno_map.h"
#include "platform/kernel/handle.h"
#include "platform/files/host_paths.h"

namespace zarvel::host {
namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochInFileTime = 116444736000000000ull;

struct Entry {
  std::string name;
  DWORD attributes = 0;
  uint64_t size = 0;
  FILETIME written{};
  FILETIME accessed{};
  // Comes from st_ctim, the time of the last inode change, and is handed out as the creation time.
  FILETIME changed{};
};

// The searches that are open, by the directory name they were started with, so
// that a search of a subdirectory listed by one of them need not resolve its
// whole path again (a walk of a tree opens one search per directory).
class LiveSearches {
 public:
  // Stores a plain pointer without owning it; the search must call Remove before it dies. The
  // container is a multimap because one directory can have several open searches at once.
  void Add(const std::string& dir, const class FindSearch* search) {
    std::lock_guard<std::mutex> lock(mutex_);
    searches_.emplace(dir, search);
  }
  void Remove(const std::string& dir, const class FindSearch* search);
  // The POSIX path of DIR when its parent is the directory of a live search
  // that listed DIR's last component as a directory.
  bool ChildPath(std::string_view dir, std::string* posix);

 private:
  std::mutex mutex_;
  std::unordered_multimap<std::string, const class FindSearch*> searches_;
};

LiveSearches& Live() {
  static LiveSearches* live = new LiveSearches;  // outlives every static destructor
  return *live;
}

bool IsDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

// Puts the dot entries first, then sorts without regard to case, and breaks ties by bytes, so "A"
// and "a" still have a fixed order. ListedDirectory's binary search relies on this same order.
bool EntryBefore(const Entry& a, const Entry& b) {
  bool a_dot = IsDotOrDotDot(a.name), b_dot = IsDotOrDotDot(b.name);
  if (a_dot != b_dot) return a_dot;
  int c = CompareNoCase(a.name, b.name);
  return c != 0 ? c < 0 : a.name < b.name;
}

// After construction just next_ changes, and ListedDirectory does not read it. Another thread can
// therefore consult the listing through the table while the owner steps through it.
class FindSearch : public KernelObject {
 public:
  FindSearch(std::string dir, std::string posix_dir, std::vector<Entry> entries)
      : dir_(std::move(dir)), posix_dir_(std::move(posix_dir)), entries_(std::move(entries)) {
    Live().Add(dir_, this);
  }
  // Remove waits for the table's mutex before the members are destroyed, so a ChildPath call that
  // is looking at this search can finish first.
  ~FindSearch() override { Live().Remove(dir_, this); }

  // The next entry, or null at the end.
  const Entry* Next() { return next_ < entries_.size() ? &entries_[next_++] : nullptr; }
  const std::string& posix_dir() const { return posix_dir_; }
  // Whether the listing holds a directory named exactly NAME.
  bool ListedDirectory(std::string_view name) const {
    // EntryBefore compares names alone, so a probe with just a name is enough for the search.
    Entry probe;
    probe.name.assign(name);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), probe, EntryBefore);
    // lower_bound gives the first entry not before the probe, which may be a different name, hence
    // the exact comparison. A link to a directory lacks the directory bit, because the listing
    // does not follow links, and so goes through normal resolution.
    return it != entries_.end() && it->name == name &&
           (it->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

 private:
  std::string dir_;
  std::string posix_dir_;
  std::vector<Entry> entries_;
  size_t next_ = 0;
};

void LiveSearches::Remove(const std::string& dir, const FindSearch* search) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto range = searches_.equal_range(dir);
  for (auto it = range.first; it != range.second; ++it) {
    // Searches of the same directory share a key, so the pointer decides which single pair to
    // erase.
    if (it->second == search) {
      searches_.erase(it);
      return;
    }
  }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool LiveSearches::ChildPath(std::string_view dir, std::string* posix) {
  size_t cut = dir.size();
  while (cut > 0 && !IsSeparator(dir[cut - 1])) --cut;
  // Below 2 there is no separator, or it is the first character and the parent would be empty. For
  // "H:\data\sub" cut is 8, which gives the name "sub" and the parent "H:\data".
  if (cut < 2) return false;
  std::string_view name = dir.substr(cut);
  if (name.empty() || IsDotOrDotDot(name)) return false;
  // Compared byte for byte with the directory text of the open searches. Another case or separator
  // in the parent simply misses, and the caller resolves the path in full.
  std::string parent(dir.substr(0, cut - 1));
  // Held until the path is built, since it keeps the searches found in the table from being
  // destroyed meanwhile.
  std::lock_guard<std::mutex> lock(mutex_);
  auto range = searches_.equal_range(parent);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second->ListedDirectory(name)) {
      *posix = it->second->posix_dir() + "/" + std::string(name);
      return true;
    }
  }
  return false;
}

// Counts in 100-nanosecond ticks from 1601. One second and 500 nanoseconds after the Unix epoch is
// 10000000 + 5 + 116444736000000000 = 116444736010000005, which is then split into low and high
// halves.
FILETIME ToFileTime(const timespec& t) {
  // Times before 1601 do not occur on the file systems we serve; clamp them.
  int64_t ticks = static_cast<int64_t>(t.tv_sec) * 10000000 + t.tv_nsec / 100 +
                  static_cast<int64_t>(kUnixEpochInFileTime);
  uint64_t value = ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// Shared by searches and GetFileAttributesExA, so both describe a file alike. Directories keep
// size 0, and anything that is not a directory gets the archive bit.
Entry EntryFromStat(std::string name, const struct stat& st) {
  Entry e;
  e.name = std::move(name);
  if (S_ISDIR(st.st_mode)) {
    e.attributes = FILE_ATTRIBUTE_DIRECTORY;
  } else {
    e.attributes = FILE_ATTRIBUTE_ARCHIVE;
    e.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  // Read-only means that nobody has a write bit: mode 0444 counts, 0644 does not. Whether this
  // process may write is not considered.
  if ((st.st_mode & 0222) == 0) e.attributes |= FILE_ATTRIBUTE_READONLY;
  e.written = ToFileTime(st.st_mtim);
  e.accessed = ToFileTime(st.st_atim);
  e.changed = ToFileTime(st.st_ctim);
  return e;
}

void FillFindData(const Entry& e, WIN32_FIND_DATAA* data) {
  std::memset(data, 0, sizeof(*data));
  data->dwFileAttributes = e.attributes;
  data->ftCreationTime = e.changed;
  data->ftLastAccessTime = e.accessed;
  data->ftLastWriteTime = e.written;
  data->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(e.size);
  // The limit is one byte less than the field, so a zero from the memset stays behind the name as
  // its terminator.
  size_t n = WholeCharsWithin(e.name, sizeof(data->cFileName) - 1);
  std::memcpy(data->cFileName, e.name.data(), n);
}

// The dot entries are decided here and not by MatchesFindMask, whose rule for "*." would refuse
// them for containing a dot. A narrower mask such as ".*" does not list them.
bool ListsDotEntries(std::string_view mask) {
  return mask == "*" || mask == "*.*" || mask == "*.";
}

// Reads the entries of the POSIX directory DIR that match MASK, sorted.
DWORD ReadDirectory(const std::string& dir, std::string_view mask, std::vector<Entry>* out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    // Saved at once, before another call can change errno.
    int e = errno;
    return e == ENOENT || e == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(e);
  }
  // Status queries go through this descriptor, so no full path has to be built for each name. It
  // belongs to the directory stream and is closed by closedir.
  int fd = dirfd(d);
  std::vector<Entry> entries;
  while (dirent* de = readdir(d)) {
    std::string_view name(de->d_name);
    bool wanted = IsDotOrDotDot(name) ? ListsDotEntries(mask) : MatchesFindMask(mask, name);
    if (!wanted) continue;
    struct stat st;
    // An entry removed between readdir and the status query is simply not listed.
    if (fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back(EntryFromStat(std::string(name), st));
  }
  closedir(d);
  // readdir promises no order; sorting gives callers a stable one and makes the binary search in
  // ListedDirectory possible.
  std::sort(entries.begin(), entries.end(), EntryBefore);
  *out = std::move(entries);
  return ERROR_SUCCESS;
}

HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

bool MatchesFindMask(std::string_view mask, std::string_view name) {
  // Answered first because "*.*" also has to match names without a dot, such as "Makefile".
  if (mask == "*" || mask == "*.*") return true;
  // A trailing dot asks for names without an extension. "*." refuses "a.txt", then loses its dot
  // and matches "Makefile" as "*".
  if (!mask.empty() && mask.back() == '.') {
    if (name.find('.') != std::string_view::npos) return false;
    mask.remove_suffix(1);
  }
  return MatchesWildcards(mask, name);
}

}  // namespace zarvel::host

using namespace zarvel::host;

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (pattern == nullptr || data == nullptr || *pattern == '\0')
    return FailHandle(ERROR_INVALID_PARAMETER);
  std::string_view p(pattern);
  // Drive-letter and network names take either separator; a POSIX path only "/".
  const bool posix_form = ClassifyPath(pattern) == PathForm::kPosix;
  // Stops just after the last separator: for "H:\data\*.txt" cut is 8, so the directory is
  // "H:\data" and the mask "*.txt".
  size_t cut = p.size();
  while (cut > 0 && !(posix_form ? p[cut - 1] == '/' : IsSeparator(p[cut - 1]))) --cut;
  std::string_view dir_part;
  std::string_view mask;
  if (cut > 0) {
    dir_part = p.substr(0, cut - 1);
    mask = p.substr(cut);
    if (dir_part.empty()) dir_part = p.substr(0, 1);  // "\*.*": the root itself
  } else if (!posix_form && p.size() >= 2 && p[1] == ':') {
    dir_part = p.substr(0, 2);  // "H:*.*": drive H:
    mask = p.substr(2);
  } else {
    dir_part = ".";
    mask = p;
  }
  const std::string dir(dir_part);
  // A pattern that ends in a separator, or a bare "H:", names no entry to look for.
  if (mask.empty()) return FailHandle(ERROR_FILE_NOT_FOUND);
  std::string posix;
  // A POSIX path needs no resolving, so it skips the table. For other forms a miss in the table
  // costs no more than the normal resolution.
  if (posix_form || !Live().ChildPath(dir, &posix)) {
    DWORD error = ResolveFileName(dir.c_str(), &posix);
    if (error != ERROR_SUCCESS) return FailHandle(error);
  }
  std::vector<Entry> entries;
  DWORD error = ReadDirectory(posix, mask, &entries);
  if (error != ERROR_SUCCESS) return FailHandle(error);
  // A search without matches is an error, not an empty handle. This also guarantees that the first
  // Next() below returns an entry.
  if (entries.empty()) return FailHandle(ERROR_FILE_NOT_FOUND);
  auto search = std::make_unique<FindSearch>(dir, posix, std::move(entries));
  // Must come before the registration, which takes the search away from this pointer.
  FillFindData(*search->Next(), data);
  return RegisterHandle(std::move(search));
}

BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data) {
  FindSearch* s = LookupHandleAs<FindSearch>(search);
  if (s == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (data == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const Entry* e = s->Next();
  // At the end the position stays put, so repeated calls keep failing the same way and leave DATA
  // untouched.
  if (e == nullptr) return Fail(ERROR_NO_MORE_FILES);
  FillFindData(*e, data);
  return TRUE;
}

BOOL FindClose(HANDLE search) {
  // The type is checked first, so a file or mapping handle passed here by mistake is refused and
  // stays open.
  if (LookupHandleAs<FindSearch>(search) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(search);
}

BOOL GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  if (name == nullptr || info == nullptr || level != GetFileExInfoStandard)
    return Fail(ERROR_INVALID_PARAMETER);
  std::string posix;
  DWORD error = ResolveFileName(name, &posix);
  if (error != ERROR_SUCCESS) return Fail(error);
  struct stat st;
  // lstat describes a link itself, in line with the listing, which does not follow links either.
  if (lstat(posix.c_str(), &st) != 0) return Fail(Win32ErrorFromErrno(errno));
  // The name stays empty because the result structure has no field for it.
  Entry e = EntryFromStat("", st);
  auto* out = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
  out->dwFileAttributes = e.attributes;
  out->ftCreationTime = e.changed;
  out->ftLastAccessTime = e.accessed;
  out->ftLastWriteTime = e.written;
  out->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
  out->nFileSizeLow = static_cast<DWORD>(e.size);
  return TRUE;
}
