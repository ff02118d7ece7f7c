/*
 * Turns stored usage samples into forecasts. Samples come in for all objects at once through
 * HistoryMap, which folds names both when storing and when looking up, or for one object through
 * ReadObjectHistory. ForecastObject then settles the current size with CurrentUsage, and
 * ForecastUsage fits one trend and measures the quota and each enabled level against it.
 */
#include "zvctl/usage_history.h"

#include "platform/history/usage_history.h"
#include "platform/kernel/clock.h"
#include "platform/registry/scoped_key.h"
#include "zvctl/server.h"

namespace zarvel::zvctl {
namespace {

// A quota's key name from its path or key name.
std::string KeyName(const std::string& object) {
  // The registry reads a backslash as the separator between keys, so D:\Data has to become D:/Data
  // to name a single key.
  std::string name = object;
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

}  // namespace

HistoryMap HistoryMap::Read(HKEY quotas, int64_t since) {
  HistoryMap map;
  std::vector<host::UsageSeries> series;
  if (host::ReadAllUsageHistory(quotas, since, &series) != ERROR_SUCCESS) return map;
  for (host::UsageSeries& s : series)
    map.by_object_[FoldedObject(s.name)] = std::move(s.samples);
  return map;
}

const std::vector<UsageSample>& HistoryMap::Find(const std::string& object) const {
  // Static because the function returns a reference: an empty vector local to the call would be
  // gone before the caller used it.
  static const std::vector<UsageSample> kNone;
  auto it = by_object_.find(FoldedObject(object));
  return it == by_object_.end() ? kNone : it->second;
}

long ReadObjectHistory(const std::string& server, const std::string& object, int64_t since,
                       std::vector<UsageSample>* samples) {
  host::ScopedKey quotas;
  if (LONG e = OpenQuotasKey(CanonicalServerName(server), &quotas)) return e;
  return ReadObjectHistory(quotas.get(), object, since, samples);
}

long ReadObjectHistory(HKEY quotas, const std::string& object, int64_t since,
                       std::vector<UsageSample>* samples) {
  return host::ReadUsageHistory(quotas, KeyName(object), since, samples);
}

UsageForecast ForecastUsage(const QuotaRecord& record, uint64_t used,
                            const std::vector<UsageSample>& samples, int64_t now) {
  UsageForecast forecast;
  if (record.Quota == 0) return forecast;
  Trend trend = FitTrend(samples, now);
  forecast.full = ForecastReach(trend, used, record.Quota, now);
  for (int i = 0; i < 3; ++i) {
    const ZVLevel& level = record.Level[i];
    if (level.Enabled == 0) continue;
    // A threshold is a percentage of the quota: 92.5 of 1001 bytes is 925.925, which the cast
    // below cuts to 925.
    double target = static_cast<double>(record.Quota) * level.Threshold / 100.0;
    forecast.level[i] = ForecastReach(trend, used, static_cast<uint64_t>(target), now);
  }
  return forecast;
}

std::optional<uint64_t> CurrentUsage(const std::optional<Usage>& published,
                                     const std::vector<UsageSample>& samples) {
  if (published) return published->used;
  if (samples.empty()) return std::nullopt;
  // Searches by time instead of relying on the order of the samples. With >=, the later of two
  // samples with equal times wins.
  const UsageSample* latest = &samples.front();
  for (const UsageSample& s : samples)
    if (s.time >= latest->time) latest = &s;
  return latest->bytes;
}

UsageForecast ForecastObject(const QuotaRecord& record, const std::optional<Usage>& published,
                             const std::vector<UsageSample>& samples, int64_t now) {
  std::optional<uint64_t> used = CurrentUsage(published, samples);
  if (!used) return {};
  return ForecastUsage(record, *used, samples, now);
}

int64_t NowSeconds() { return host::UnixTimeMillis() / 1000; }

}  // namespace zarvel::zvctl
