/*
 * Joins the drive scan, the quota lookup and the directory measurement into one state. A lookup
 * relies on an earlier ScanDrives: it searches the table the scan filled, and an unfilled table
 * matches no root.
 */
#include "inquiry/quota_inquiry.h"

#include <limits>

namespace zarvel::inquiry {
namespace {

int64_t Difference(int64_t a, int64_t b) {
  int64_t result;
  if (!__builtin_sub_overflow(a, b, &result)) return result;
  // Clamps instead of overflowing: only a negative b can push the difference past the maximum and
  // only a positive b past the minimum, so the sign of b picks the limit.
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

std::string FormatBytes(int64_t bytes) { return std::to_string(bytes); }

void QuotaInquiry::ScanDrives() { inquiry::ScanDrives(&driveTable_, caption_); }

// The pointers lead into driveTable_, so the next ScanDrives changes what they show.
std::vector<const DriveEntry*> QuotaInquiry::RemoteDrives() const {
  std::vector<const DriveEntry*> drives;
  for (const DriveEntry& entry : driveTable_)
    if (entry.driveType == kRemoteDriveType) drives.push_back(&entry);
  return drives;
}

bool QuotaInquiry::LookUpDrive(const std::string& root, const std::string& server,
                               QuotaFigures* figures) {
  bool found = false;
  for (size_t i = 0; i < driveTable_.size(); ++i) {
    if (driveTable_[i].root.empty() || driveTable_[i].root != root) continue;
    // A drive whose connection could not be read has no server to ask.
    if (server.empty()) continue;
    if (LookupQuota(server, &match_) != 1) continue;
    currentDrive_ = static_cast<int>(i);
    usedBytes_ = MeasureUsedBytes(match_.quotaKeyName, driveTable_[i], progress_);
    figures->quotaBytes = match_.quotaBytes;
    figures->usedBytes = usedBytes_;
    figures->leftBytes = Difference(match_.quotaBytes, usedBytes_);
    found = true;
  }
  return found;
}

}  // namespace zarvel::inquiry
