// The sizes the quota service publishes (the "Quotas" performance object, read
// through report/'s counter reader core) by quota object, and the level a
// definition has crossed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "zvapi.h"

namespace zarvel::zvctl {

struct Usage {
  uint64_t limit = 0;  // "Quota Limit" as published
  uint64_t used = 0;   // "Current Size"
};

class UsageMap {
 public:
  // Reads the counters of SERVER. No counters (the service does not run) is an
  // empty map whose available() is false.
  static UsageMap Read(const std::string& server);

  bool available() const { return available_; }
  // The usage of OBJECT (either slash, any letter case), if published.
  std::optional<Usage> Find(const std::string& object) const;

 private:
  bool available_ = false;
  std::map<std::string, Usage> by_object_;
};

// The percentage of RECORD's quota that USED is (null for a quota of 0).
std::optional<double> PercentUsed(const QuotaRecord& record, uint64_t used);
// The highest enabled level (1 to 3) whose threshold PERCENT has reached, or 0.
int LevelCrossed(const QuotaRecord& record, double percent);

}  // namespace zarvel::zvctl
