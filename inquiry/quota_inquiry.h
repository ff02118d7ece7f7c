// The inquiry tool's state and its two actions, without any window: the drive
// scan of the first tick and the lookup of one clicked drive. The dialog
// (inquiry/gui) shows what this computes; `quota --list` prints it.
//
// Single-threaded: every call blocks until its registry reads and directory
// walks are done, reporting progress texts through the ProgressFn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inquiry/drive_scan.h"
#include "inquiry/quota_lookup.h"
#include "inquiry/usage_scan.h"

namespace zarvel::inquiry {

// The three figures of a looked-up row. left = quota - used, negative when the
// directory holds more than the quota.
struct QuotaFigures {
  int64_t quotaBytes = 0;
  int64_t usedBytes = 0;
  int64_t leftBytes = 0;
};

// A figure as the list shows it: signed decimal, no separators.
std::string FormatBytes(int64_t bytes);

class QuotaInquiry {
 public:
  // CAPTION titles the "Error WNet" message boxes (the program's name).
  QuotaInquiry(std::string caption, ProgressFn progress)
      : caption_(std::move(caption)), progress_(std::move(progress)) {}

  // Refills driveTable (see ScanDrives).
  void ScanDrives();
  // The remote entries of driveTable, in letter order.
  std::vector<const DriveEntry*> RemoteDrives() const;

  // For the entry of driveTable whose root name is ROOT (exact), looks up the
  // current user's quota on SERVER and measures the quota's directory. True with
  // *FIGURES filled; false, *FIGURES unchanged, when no entry has that root, the
  // server name is empty, or the server holds no definition for the user.
  bool LookUpDrive(const std::string& root, const std::string& server, QuotaFigures* figures);

  const DriveTable& driveTable() const { return driveTable_; }
  int currentDrive() const { return currentDrive_; }
  const QuotaMatch& match() const { return match_; }

 private:
  std::string caption_;
  ProgressFn progress_;
  int currentDrive_ = -1;
  DriveTable driveTable_;
  QuotaMatch match_;
  int64_t usedBytes_ = 0;
};

}  // namespace zarvel::inquiry
