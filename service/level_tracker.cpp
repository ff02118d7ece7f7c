/*
 * Compares usage, as a percentage of the quota, with the threshold of each level.
 * HighestCrossedLevel judges the present usage alone, while TrackLevels also depends on the
 * caller's fired bits, so the two can differ. With a threshold of 75, a fired level at 74.5
 * percent is no longer crossed but stays fired until 74.
 */
#include "service/level_tracker.h"

namespace zarvel::service {

double UsagePercent(uint64_t used, uint64_t quota) {
  if (quota == 0) return 0;
  // Converted before multiplying, so a large byte count times 100 cannot overflow 64 bits.
  return static_cast<double>(used) * 100.0 / static_cast<double>(quota);
}

bool LevelCrossed(const LevelRule& rule, uint64_t quota, uint64_t used) {
  return rule.enabled && quota != 0 && UsagePercent(used, quota) >= rule.threshold;
}

uint32_t HighestCrossedLevel(const LevelRule (&rules)[kLevels], uint64_t quota, uint64_t used) {
  uint32_t highest = 0;
  // Checks every level without stopping early, as thresholds need not rise with the level.
  for (int i = 0; i < kLevels; ++i)
    if (LevelCrossed(rules[i], quota, used)) highest = static_cast<uint32_t>(i + 1);
  return highest;
}

std::vector<LevelChange> TrackLevels(const LevelRule (&rules)[kLevels], uint64_t quota,
                                     uint64_t used, uint32_t* fired) {
  std::vector<LevelChange> changes;
  const double percent = UsagePercent(used, quota);
  for (int i = 0; i < kLevels; ++i) {
    const uint32_t bit = 1u << i;
    const bool was_fired = (*fired & bit) != 0;
    const LevelRule& rule = rules[i];
    const bool active = rule.enabled && quota != 0;
    if (!was_fired && active && percent >= rule.threshold) {
      *fired |= bit;
      changes.push_back({i + 1, true});
    } else if (was_fired && (!active || percent <= rule.threshold - 1.0)) {
      *fired &= ~bit;
      changes.push_back({i + 1, false});
    }
  }
  return changes;
}

}  // namespace zarvel::service
