// The levels of one quota definition: when they fire and when they re-arm.
//
// A level is crossed when it is enabled, the quota is not 0 and the usage is at
// least its threshold in percent of the quota. Crossing fires the level once;
// it re-arms only when the usage falls at least one percentage point below the
// threshold (usage% <= threshold - 1), so a tree that hovers at the threshold
// does not fire again and again. Several levels crossed in one step fire once
// each, level 1 first. A level that is disabled, or every level when the quota
// becomes 0, re-arms at once.
//
// The fired levels are a bit set (bit 0 level 1, bit 1 level 2, bit 2 level 3)
// that the caller keeps (and persists) between steps.
#pragma once

#include <cstdint>
#include <vector>

namespace zarvel::service {

constexpr int kLevels = 3;

struct LevelRule {
  bool enabled = false;
  double threshold = 0;  // percent of the quota
  uint32_t action = 0;
  uint32_t user_notify = 0;
  uint32_t admin_notify = 0;
};

struct LevelChange {
  int level = 0;       // 1 to 3
  bool fired = false;  // true: crossed upwards and fired; false: re-armed
};

// USED in percent of QUOTA (0 when QUOTA is 0).
double UsagePercent(uint64_t used, uint64_t quota);

// Whether LEVEL's rule is crossed at USED of QUOTA.
bool LevelCrossed(const LevelRule& rule, uint64_t quota, uint64_t used);

// The highest level crossed now (0 when none): what the definition's Status says.
uint32_t HighestCrossedLevel(const LevelRule (&rules)[kLevels], uint64_t quota, uint64_t used);

// One step: the changes at USED of QUOTA, in level order, with *FIRED updated.
std::vector<LevelChange> TrackLevels(const LevelRule (&rules)[kLevels], uint64_t quota,
                                     uint64_t used, uint32_t* fired);

}  // namespace zarvel::service
