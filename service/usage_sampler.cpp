/*
 * Filters measurements against the last queued sample of each name and writes the remaining ones
 * in one batch. Measured updates last_ as soon as a sample is queued, before anything is stored,
 * so Flush has to undo that when the append fails. pending_ and pending_index_ change together, as
 * each index entry is a position in the vector.
 */
#include "service/usage_sampler.h"

namespace zarvel::service {

void UsageSampler::Measured(const std::string& key_name, uint64_t bytes, int64_t now) {
  auto it = last_.find(key_name);
  if (it != last_.end() && it->second.bytes == bytes &&
      now - it->second.time < kUsageHeartbeatSeconds)
    return;
  last_[key_name] = {bytes, now};
  // One sample of a definition a round: a later measurement replaces an earlier one.
  auto [at, added] = pending_index_.emplace(key_name, pending_.size());
  if (added)
    pending_.push_back({key_name, now, bytes});
  else
    pending_[at->second] = {key_name, now, bytes};
}

void UsageSampler::Forget(const std::string& key_name) {
  last_.erase(key_name);
  auto at = pending_index_.find(key_name);
  if (at == pending_index_.end()) return;
  pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(at->second));
  // The erase moves the later samples down one place, so their positions are counted anew.
  pending_index_.clear();
  for (size_t i = 0; i < pending_.size(); ++i) pending_index_[pending_[i].name] = i;
}

LONG UsageSampler::Flush(HKEY quotas, int64_t now) {
  if (!pending_.empty()) {
    if (LONG e = host::AppendUsageHistory(quotas, pending_)) {
      // Stored nothing: measure these again as new.
      for (const host::UsageRecord& r : pending_) last_.erase(r.name);
      pending_.clear();
      pending_index_.clear();
      return e;
    }
    pending_.clear();
    pending_index_.clear();
  }
  int64_t hour = now / 3600;
  // A failed fold leaves compacted_hour_ as it was: the next Flush tries again.
  if (hour != compacted_hour_) {
    if (host::CompactUsageHistory(quotas, now) == ERROR_SUCCESS) compacted_hour_ = hour;
  }
  return ERROR_SUCCESS;
}

}  // namespace zarvel::service
