// How many bytes the user's quota object holds, measured by walking its
// directory tree from this computer, and the search for that directory through
// the user's network drive when the object lies on an administrative share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "inquiry/drive_scan.h"

namespace zarvel::inquiry {

constexpr const char* kSearchingText = "Searching for directory, please wait...";
constexpr const char* kCheckingSizeText = "Checking current size...";
// The pause after "Checking current size..." is shown, so that it can be read.
constexpr uint32_t kSizeCheckPauseMs = 500;

// Receives each progress text for the status line.
using ProgressFn = std::function<void(const char* text)>;

// The bytes below START as the host layer's measurer counts them
// (platform/files/tree_usage.h: regular files once each, no links), held at the
// largest signed 64-bit value. 0 when START cannot be listed.
int64_t SumFileSizes(const std::string& start);

// The directory whose size is measured for the definition with the key name
// KEY_NAME (slashes for backslashes) through DRIVE (the drive whose row was
// clicked):
//   - a key name holding "$" (an administrative share, //store2/d$/users/staff):
//     DRIVE's root when the share of DRIVE's remote name begins with the wanted
//     name (staff), else what FindQuotaDirectory finds, else the key name;
//   - a key name in local form (D:/users/staff, a path on DRIVE's server):
//     the same, for //SERVER/D$/users/staff;
//   - any other key name (//store2/staff/x): itself.
// A trailing slash of the key name is not part of the wanted name.
std::string MeasuredDirectory(const std::string& key_name, const DriveEntry& drive,
                              const ProgressFn& progress);

// Reports kCheckingSizeText, pauses kSizeCheckPauseMs, and returns the
// SumFileSizes of MeasuredDirectory (without its trailing separator).
int64_t MeasureUsedBytes(const std::string& key_name, const DriveEntry& drive,
                         const ProgressFn& progress);

// Reports kSearchingText and walks DRIVE's root, entering only directories
// whose names have no dot, for the first directory named WANTED_NAME (without
// regard to case; the name itself may hold a dot). When
// its path fits WANTED_TAIL (the object's path below the administrative share,
// /users/staff): 1 and *FOUND is the path, such as H:\users\staff. It fits when
// its path, upper-cased with slashes, contains the upper-cased tail, or the tail
// contains that path without its drive letter and colon. Otherwise 0: the first
// directory of that name ends the search.
int FindQuotaDirectory(const std::string& wanted_name, const std::string& wanted_tail,
                       const DriveEntry& drive, std::string* found, const ProgressFn& progress);

}  // namespace zarvel::inquiry
