// When a quota object's usage reaches a given size: a least-squares line through
// its recent history, extended forward.
//
// The method: the samples of the last 7 days before NOW are reduced to the
// maximum of each hour (so that the dense raw samples of the last two days and
// the hourly maxima before them weigh alike; a measured maximum stands at the
// time it was measured, a stored hour's maximum at the middle of its hour), a straight line is fitted through
// those hourly points by least squares, and the line is followed forward to the
// target. Less than 24 hours between the first and the last point is "not enough
// data"; a line that does not rise (flat or falling) never reaches a target above
// today's usage. The line knows nothing of weekly rhythms, bursts or clean-ups:
// it answers "at the pace of the last week", no more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/store/store.h"

namespace zarvel::zvctl {

// A measurement (or an hour's or a day's maximum): seconds since the epoch, UTC,
// and the bytes used.
using host::UsageSample;

inline constexpr int64_t kForecastWindowSeconds = 7 * 24 * 3600;
inline constexpr int64_t kForecastMinimumSpanSeconds = 24 * 3600;

// The line through the recent samples.
struct Trend {
  bool enough_data = false;
  double bytes_per_second = 0;  // slope
  int64_t origin = 0;           // a time on the line ...
  double bytes_at_origin = 0;   // ... and the line's value there
};

// Fits the trend of SAMPLES (any order) over the window that ends at NOW.
Trend FitTrend(const std::vector<UsageSample>& samples, int64_t now);

enum class ForecastState {
  kNotEnoughData,  // less than 24 hours of samples in the window
  kNever,          // the trend is flat or falling, or reaches TARGET beyond 100 years
  kReached,        // usage is at or above the target now
  kAt,             // the trend reaches the target at `time`
};

struct Forecast {
  ForecastState state = ForecastState::kNotEnoughData;
  int64_t time = 0;  // for kAt (and NOW for kReached)
};

// When usage, now CURRENT bytes, reaches TARGET bytes along TREND. A trend line
// that is already past the target while the usage is not gives NOW.
Forecast ForecastReach(const Trend& trend, uint64_t current, uint64_t target, int64_t now);

// The short form of the time left from NOW: "< 1 h", "5 h", "12 d", "now" (reached),
// "never", and "-"
// when there is not enough data.
std::string FormatTimeLeft(const Forecast& forecast, int64_t now);

}  // namespace zarvel::zvctl
