#include "zvctl/usage_history.h"

#include <chrono>
#include <cstdio>

#include "include/zarvel_names.h"
#include "platform/history/usage_history.h"
#include "platform/kernel/clock.h"
#include "platform/registry/scoped_key.h"
#include "zvctl/event_time.h"
#include "zvctl/server.h"

namespace zarvel::zvctl {
namespace {

// The Quotas key of SERVER, for reading.
LONG OpenQuotas(const std::string& server, host::ScopedKey* quotas) {
  host::ScopedKey root;
  std::string name = server;
  while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.erase(0, 1);
  if (LONG e = RegConnectRegistryA(("\\\\" + name).c_str(), HKEY_LOCAL_MACHINE, root.out()))
    return e;
  return RegOpenKeyExA(root.get(), kQuotasKey, 0, KEY_READ, quotas->out());
}

// A quota's key name from its path or key name.
std::string KeyName(const std::string& object) {
  std::string name = object;
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

}  // namespace

HistoryMap HistoryMap::Read(const std::string& server, int64_t since) {
  HistoryMap map;
  host::ScopedKey quotas;
  if (OpenQuotas(server, &quotas) != ERROR_SUCCESS) return map;
  std::vector<host::UsageSeries> series;
  if (host::ReadAllUsageHistory(quotas.get(), since, &series) != ERROR_SUCCESS) return map;
  for (host::UsageSeries& s : series)
    map.by_object_[FoldedObject(s.name)] = std::move(s.samples);
  return map;
}

const std::vector<UsageSample>& HistoryMap::Find(const std::string& object) const {
  static const std::vector<UsageSample> kNone;
  auto it = by_object_.find(FoldedObject(object));
  return it == by_object_.end() ? kNone : it->second;
}

long ReadObjectHistory(const std::string& server, const std::string& object, int64_t since,
                       std::vector<UsageSample>* samples) {
  host::ScopedKey quotas;
  if (LONG e = OpenQuotas(server, &quotas)) return e;
  return host::ReadUsageHistory(quotas.get(), KeyName(object), since, samples);
}

UsageForecast ForecastUsage(const QuotaRecord& record, uint64_t used,
                            const std::vector<UsageSample>& samples, int64_t now) {
  UsageForecast forecast;
  if (record.Quota == 0) return forecast;
  Trend trend = FitTrend(samples, now);
  forecast.full = ForecastReach(trend, used, record.Quota, now);
  for (int i = 0; i < 3; ++i) {
    const ZVLevel& level = record.Level[i];
    forecast.level_enabled[i] = level.Enabled != 0;
    if (!forecast.level_enabled[i]) continue;
    double target = static_cast<double>(record.Quota) * level.Threshold / 100.0;
    forecast.level[i] = ForecastReach(trend, used, static_cast<uint64_t>(target), now);
  }
  return forecast;
}

std::optional<uint64_t> CurrentUsage(const std::optional<Usage>& published,
                                     const std::vector<UsageSample>& samples) {
  if (published) return published->used;
  if (samples.empty()) return std::nullopt;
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

std::string UtcText(int64_t seconds) {
  using namespace std::chrono;
  sys_seconds time{std::chrono::seconds(seconds)};
  auto day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::optional<int64_t> SinceSeconds(const std::string& text, int64_t now) {
  using namespace std::chrono;
  std::optional<std::string> prefix = SinceTime(text, system_clock::time_point(seconds(now)));
  if (!prefix) return std::nullopt;
  // A prefix of "YYYY-MM-DDTHH:MM:SS", completed to its first second.
  std::string full = *prefix;
  const std::string rest = "0000-01-01T00:00:00";
  if (full.size() < rest.size()) full += rest.substr(full.size());
  int y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0, se = 0;
  if (std::sscanf(full.c_str(), "%4d-%2u-%2uT%2u:%2u:%2u", &y, &mo, &d, &h, &mi, &se) != 6)
    return std::nullopt;
  year_month_day date{year(y), month(mo), day(d)};
  if (!date.ok()) return std::nullopt;
  sys_seconds time = sys_days(date) + hours(h) + minutes(mi) + seconds(se);
  return time.time_since_epoch().count();
}

}  // namespace zarvel::zvctl
