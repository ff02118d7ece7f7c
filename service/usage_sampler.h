// Which of a round's measurements go into the usage history
// (platform/history/usage_history.h, docs/history.md): a definition's usage
// when it differs from its last stored sample or that sample is an hour old,
// and every definition's first measurement after the service starts; a round
// whose figures did not change stores nothing. Once an hour the history is
// folded into its hourly and daily maxima.
//
// Not thread-safe: the service's measuring worker owns it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/history/usage_history.h"

namespace zarvel::service {

inline constexpr int64_t kUsageHeartbeatSeconds = 3600;

class UsageSampler {
 public:
  // The measurement of KEY_NAME (a definition's key name) at NOW (seconds since
  // the epoch) joins the round when it is to be stored.
  void Measured(const std::string& key_name, uint64_t bytes, int64_t now);
  // The definition is gone (its history goes with its key).
  void Forget(const std::string& key_name);

  // Appends the round's samples below QUOTAS (the machine's Quotas key) in one
  // transaction and, on the first round of a new hour, folds the history. The
  // registry's error of the append, else 0; after a failed append the next
  // round stores each of those definitions again.
  LONG Flush(HKEY quotas, int64_t now);

  // For tests: the samples waiting for the next Flush.
  const std::vector<host::UsageRecord>& pending() const { return pending_; }

 private:
  struct Stored {
    uint64_t bytes = 0;
    int64_t time = 0;
  };
  std::map<std::string, Stored> last_;  // by key name as stored
  std::vector<host::UsageRecord> pending_;
  std::map<std::string, size_t> pending_index_;  // key name -> its place in pending_
  int64_t compacted_hour_ = -1;  // the hour of the last fold
};

}  // namespace zarvel::service
