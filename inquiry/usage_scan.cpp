/*
 * Turns a definition's key name into a directory this computer can reach and adds up the file
 * sizes below it. MeasureUsedBytes drives the whole path: MeasuredDirectory picks the directory,
 * asking FindQuotaDirectory to walk the drive only when the share's own name does not settle it,
 * and SumFileSizes measures the result. Nothing is kept between calls, so each one searches and
 * measures afresh.
 */
#include "inquiry/usage_scan.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "inquiry/tree_walk.h"
#include "platform/files/tree_usage.h"
#include "platform/text/text.h"
#include "platform/kernel/clock.h"

namespace zarvel::inquiry {
namespace {

void Report(const ProgressFn& progress, const char* text) {
  if (progress) progress(text);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// D:/users/staff or D: - a path on the disk of the definition's server.
bool IsLocalForm(const std::string& key_name) {
  // The length is tested first because the indexing relies on it. D:users is not a local form,
  // since a separator must follow the colon when anything does.
  return key_name.size() >= 2 && IsLetter(key_name[0]) && key_name[1] == ':' &&
         (key_name.size() == 2 || key_name[2] == '/' || key_name[2] == '\\');
}

std::string AfterLast(const std::string& text, char c) {
  size_t at = text.rfind(c);
  return at == std::string::npos ? text : text.substr(at + 1);
}

std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

int64_t SumFileSizes(const std::string& start) {
  // The one measurer of the suite, so the dialog and the service agree.
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  host::TreeUsage usage;
  // A tree that cannot be measured gives 0, just as an empty one does, so a caller cannot tell the
  // two apart.
  if (host::MeasureTree(start, true, &usage) != ERROR_SUCCESS) return 0;
  // The cap is applied before the cast; a larger total would otherwise turn negative.
  return static_cast<int64_t>(std::min(usage.bytes, kMax));
}

std::string MeasuredDirectory(const std::string& key_name, const DriveEntry& drive,
                              const ProgressFn& progress) {
  std::string object = key_name;
  if (IsLocalForm(object) && !drive.server.empty()) {
    // With server store2, D:/users/staff becomes //store2/D$/users/staff, and a bare D: becomes
    // //store2/D$.
    object = "//" + drive.server + "/" + object[0] + "$" + Slashed(object.substr(2));
  }
  if (object.find('$') == std::string::npos) return key_name;
  std::string trimmed = object;
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  const std::string wanted_name = AfterLast(Slashed(trimmed), '/');
  // For //store2/d$/users/staff the name is staff and the tail /users/staff. The tail keeps its
  // leading slash, so a match starts at a whole path component.
  const std::string wanted_tail = AfterLast(Slashed(trimmed), '$');
  const std::string share = AfterLast(drive.remoteName, '\\');
  // A prefix is enough: the share staff$ also matches the wanted name staff.
  if (share.size() >= wanted_name.size() &&
      host::EqualNoCase(std::string_view(share).substr(0, wanted_name.size()), wanted_name))
    return drive.root;
  std::string found;
  if (FindQuotaDirectory(wanted_name, wanted_tail, drive, &found, progress) == 1) return found;
  return object;
}

int64_t MeasureUsedBytes(const std::string& key_name, const DriveEntry& drive,
                         const ProgressFn& progress) {
  std::string start = MeasuredDirectory(key_name, drive, progress);
  Report(progress, kCheckingSizeText);
  Sleep(kSizeCheckPauseMs);
  return SumFileSizes(WithoutTrailingSeparator(start));
}

int FindQuotaDirectory(const std::string& wanted_name, const std::string& wanted_tail,
                       const DriveEntry& drive, std::string* found, const ProgressFn& progress) {
  Report(progress, kSearchingText);
  std::string candidate;
  // The walk enters only names without a dot, as a listing of "*." would, but a
  // wanted name with a dot (john.smith) is still found: a listing of "*." alone
  // could never find it.
  bool listed = WalkTree(WithoutTrailingSeparator(drive.root), "*.*",
                         [&](const std::string& dir, const WIN32_FIND_DATAA& entry) {
                           if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                             return WalkStep::kNext;
                           if (host::EqualNoCase(entry.cFileName, wanted_name)) {
                             candidate = dir + "\\" + entry.cFileName;
                             return WalkStep::kStop;
                           }
                           if (std::strchr(entry.cFileName, '.') != nullptr) return WalkStep::kNext;
                           return WalkStep::kEnter;
                         });
  if (!listed || candidate.empty()) return 0;
  // Both sides get the same case and slashes because find compares characters exactly.
  const std::string path = host::FoldKey(Slashed(candidate));
  const std::string tail = host::FoldKey(wanted_tail);
  const bool holds_tail = path.find(tail) != std::string::npos;
  // Covers a share that starts below the disk's root: H:\staff becomes H:/STAFF, and its /STAFF
  // lies within /USERS/STAFF. Through d$ the path H:/USERS/STAFF holds the whole tail instead. The
  // length test keeps substr from throwing.
  const bool inside_tail = path.size() >= 2 && tail.find(path.substr(2)) != std::string::npos;
  if (!holds_tail && !inside_tail) return 0;
  *found = candidate;
  return 1;
}

}  // namespace zarvel::inquiry
