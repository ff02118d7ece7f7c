// The usage history the quota service keeps of a server's definitions
// (platform/history/usage_history.h), as zvctl reads it: one object's samples,
// or every object's, and what they forecast.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "zvapi.h"
#include "zvctl/forecast.h"
#include "zvctl/usage.h"

namespace zarvel::zvctl {

class HistoryMap {
 public:
  // The samples at or after SINCE of every definition under QUOTAS (a server's
  // Quotas key, Server::quotas()). A history that cannot be read is an empty
  // map.
  static HistoryMap Read(HKEY quotas, int64_t since);

  // The samples of OBJECT (either slash, any letter case), oldest first.
  const std::vector<UsageSample>& Find(const std::string& object) const;

 private:
  std::map<std::string, std::vector<UsageSample>> by_object_;
};

// The samples of OBJECT (a quota's key name or path) on SERVER at or after
// SINCE, oldest first. The registry's error: ERROR_FILE_NOT_FOUND when SERVER
// has no such definition, ERROR_BAD_NETPATH when it cannot be reached.
long ReadObjectHistory(const std::string& server, const std::string& object, int64_t since,
                       std::vector<UsageSample>* samples);
// The same under QUOTAS, a server's Quotas key (Server::quotas()).
long ReadObjectHistory(HKEY quotas, const std::string& object, int64_t since,
                       std::vector<UsageSample>* samples);

// When a definition reaches its limit and each of its three levels along the
// trend of its history; a level that is not enabled, or any without a quota,
// stays "not enough data" (kNotEnoughData) and is shown as having no value.
struct UsageForecast {
  Forecast full;
  Forecast level[3];
};

// The forecasts of RECORD at USED bytes from SAMPLES (its history of the last
// 7 days or more) as of NOW.
UsageForecast ForecastUsage(const QuotaRecord& record, uint64_t used,
                            const std::vector<UsageSample>& samples, int64_t now);

// The bytes a definition uses: as the service publishes them (PUBLISHED), else
// the latest sample of its history SAMPLES, else nothing.
std::optional<uint64_t> CurrentUsage(const std::optional<Usage>& published,
                                     const std::vector<UsageSample>& samples);

// ForecastUsage at the CurrentUsage; nothing to forecast without one.
UsageForecast ForecastObject(const QuotaRecord& record, const std::optional<Usage>& published,
                             const std::vector<UsageSample>& samples, int64_t now);

// Seconds since the epoch, through the host's clock.
int64_t NowSeconds();

}  // namespace zarvel::zvctl
