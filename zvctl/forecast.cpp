#include "zvctl/forecast.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace zarvel::zvctl {
namespace {

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;
constexpr double kHorizonSeconds = 100.0 * 365 * kDay;

}  // namespace

Trend FitTrend(const std::vector<UsageSample>& samples, int64_t now) {
  // Hourly maxima of the window, each at the time it was measured: the
  // regression's points (time -> bytes). A stored hour's maximum stands at the
  // middle of its hour, when within the hour is no longer known.
  struct Point {
    int64_t time;
    uint64_t bytes;
  };
  std::map<int64_t, Point> by_hour;
  for (const UsageSample& s : samples) {
    if (s.time > now || s.time < now - kForecastWindowSeconds) continue;
    int64_t hour = s.time - ((s.time % kHour) + kHour) % kHour;
    Point point = {s.resolution == host::UsageResolution::kSample ? s.time : hour + kHour / 2,
                   s.bytes};
    auto [it, inserted] = by_hour.emplace(hour, point);
    if (!inserted && point.bytes > it->second.bytes) it->second = point;
  }
  std::map<int64_t, uint64_t> hourly;
  for (const auto& [hour, point] : by_hour) hourly[point.time] = point.bytes;
  Trend trend;
  if (hourly.size() < 2) return trend;
  if (hourly.rbegin()->first - hourly.begin()->first < kForecastMinimumSpanSeconds) return trend;

  // Centred sums keep the precision that epoch seconds and byte counts would
  // otherwise cost in the products.
  double n = static_cast<double>(hourly.size());
  double mean_t = 0, mean_b = 0;
  for (const auto& [t, b] : hourly) {
    mean_t += static_cast<double>(t - hourly.begin()->first);
    mean_b += static_cast<double>(b);
  }
  mean_t /= n;
  mean_b /= n;
  double stt = 0, stb = 0;
  for (const auto& [t, b] : hourly) {
    double dt = static_cast<double>(t - hourly.begin()->first) - mean_t;
    stt += dt * dt;
    stb += dt * (static_cast<double>(b) - mean_b);
  }
  trend.enough_data = true;
  trend.bytes_per_second = stt > 0 ? stb / stt : 0;
  trend.origin = hourly.begin()->first + static_cast<int64_t>(std::llround(mean_t));
  trend.bytes_at_origin =
      mean_b + trend.bytes_per_second *
                   (static_cast<double>(trend.origin - hourly.begin()->first) - mean_t);
  return trend;
}

Forecast ForecastReach(const Trend& trend, uint64_t current, uint64_t target, int64_t now) {
  if (current >= target) return {ForecastState::kReached, now};
  if (!trend.enough_data) return {ForecastState::kNotEnoughData, 0};
  // Less than a byte a day is no growth at all.
  if (trend.bytes_per_second * kDay < 1.0) return {ForecastState::kNever, 0};
  double seconds =
      (static_cast<double>(target) - trend.bytes_at_origin) / trend.bytes_per_second;
  double at = static_cast<double>(trend.origin) + seconds;
  if (at <= static_cast<double>(now)) return {ForecastState::kAt, now};
  if (at - static_cast<double>(now) > kHorizonSeconds) return {ForecastState::kNever, 0};
  return {ForecastState::kAt, static_cast<int64_t>(std::ceil(at))};
}

std::string FormatTimeLeft(const Forecast& forecast, int64_t now) {
  switch (forecast.state) {
    case ForecastState::kNotEnoughData:
      return "-";
    case ForecastState::kNever:
      return "never";
    case ForecastState::kReached:
      return "now";
    case ForecastState::kAt:
      break;
  }
  int64_t left = forecast.time - now;
  if (left < kHour) return "< 1 h";
  if (left < kDay) return std::to_string(left / kHour) + " h";
  return std::to_string(left / kDay) + " d";
}

}  // namespace zarvel::zvctl
