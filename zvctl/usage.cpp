/*
 * Reads the published counters into a map keyed by folded object name, which lookups fold the same
 * way, and rates a record's usage against its quota and levels.
 */
#include "zvctl/usage.h"

#include "report/quota_counters.h"
#include "zvctl/server.h"

namespace zarvel::zvctl {
UsageMap UsageMap::Read(const std::string& server) {
  UsageMap map;
  report::CounterRead read =
      report::ReadQuotaUsages(server.c_str(), nullptr, [&](const report::QuotaUsage& usage) {
        map.by_object_[FoldedObject(usage.object)] = {usage.quota.value, usage.current_size.value};
      });
  map.available_ = read.stage == report::CounterRead::Stage::kDone;
  return map;
}

std::optional<Usage> UsageMap::Find(const std::string& object) const {
  if (by_object_.empty()) return std::nullopt;
  auto it = by_object_.find(FoldedObject(object));
  if (it == by_object_.end()) return std::nullopt;
  return it->second;
}

std::optional<double> PercentUsed(const QuotaRecord& record, uint64_t used) {
  if (record.Quota == 0) return std::nullopt;
  return 100.0 * static_cast<double>(used) / static_cast<double>(record.Quota);
}

int LevelCrossed(const QuotaRecord& record, double percent) {
  // Goes from the top down, so the first match is the highest: with enabled thresholds 80, 90 and
  // 95, 92 percent fails level 3 and returns 2.
  for (int level = 3; level >= 1; --level) {
    const ZVLevel& block = record.Level[level - 1];
    if (block.Enabled != 0 && percent >= block.Threshold) return level;
  }
  return 0;
}

}  // namespace zarvel::zvctl
