#include "zvctl/forecast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace zarvel::zvctl {
namespace {

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;
constexpr int64_t kNow = 1'800'000'000;  // 2027-01-15

// Samples every STEP seconds over the SPAN before kNow, of START + RATE * age.
std::vector<UsageSample> Series(int64_t span, int64_t step, double start, double rate_per_day,
                                double noise = 0) {
  std::mt19937 random(7);
  std::normal_distribution<double> jitter(0, noise > 0 ? noise : 1);
  std::vector<UsageSample> samples;
  for (int64_t t = kNow - span; t <= kNow; t += step) {
    double bytes = start + rate_per_day * static_cast<double>(t - (kNow - span)) / kDay;
    if (noise > 0) bytes += jitter(random);
    samples.push_back({t, static_cast<uint64_t>(std::max(0.0, bytes))});
  }
  return samples;
}

TEST(ForecastTest, KnownSeries) {
  struct Case {
    const char* name;
    std::vector<UsageSample> samples;
    uint64_t current, target;
    ForecastState state;
    double days;  // expected days from now for kAt
    double tolerance_days;
  };
  const double gib = 1024.0 * 1024 * 1024;
  Case cases[] = {
      // 1 GiB a day from 10 GiB, 7 days: 17 GiB now; 20 GiB three days on.
      {"linear", Series(7 * kDay, 600, 10 * gib, gib), uint64_t(17 * gib), uint64_t(20 * gib),
       ForecastState::kAt, 3.0, 0.05},
      // Hourly samples of the same growth give the same answer.
      {"hourly", Series(7 * kDay, kHour, 10 * gib, gib), uint64_t(17 * gib), uint64_t(20 * gib),
       ForecastState::kAt, 3.0, 0.05},
      {"flat", Series(7 * kDay, 600, 5 * gib, 0), uint64_t(5 * gib), uint64_t(6 * gib),
       ForecastState::kNever, 0, 0},
      {"falling", Series(7 * kDay, 600, 9 * gib, -0.5 * gib), uint64_t(5.5 * gib),
       uint64_t(6 * gib), ForecastState::kNever, 0, 0},
      // A noisy rise of 100 MiB a day around 1 GiB, noise 20 MiB: about 10 days.
      {"noisy", Series(7 * kDay, 600, gib, 100.0 * 1024 * 1024, 20.0 * 1024 * 1024),
       uint64_t(gib + 700.0 * 1024 * 1024), uint64_t(gib + 1700.0 * 1024 * 1024),
       ForecastState::kAt, 10.0, 1.0},
      {"too short", Series(20 * kHour, 600, gib, gib), uint64_t(1.8 * gib), uint64_t(3 * gib),
       ForecastState::kNotEnoughData, 0, 0},
      {"empty", {}, 0, 100, ForecastState::kNotEnoughData, 0, 0},
      {"reached", Series(7 * kDay, 600, gib, 0), uint64_t(gib), uint64_t(gib),
       ForecastState::kReached, 0, 0},
      // Growth so slow that the target is centuries away.
      {"centuries", Series(7 * kDay, 600, gib, 1), uint64_t(gib), uint64_t(2 * gib),
       ForecastState::kNever, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forecast f = ForecastReach(FitTrend(c.samples, kNow), c.current, c.target, kNow);
    EXPECT_EQ(f.state, c.state);
    if (c.state == ForecastState::kAt) {
      EXPECT_NEAR(static_cast<double>(f.time - kNow) / kDay, c.days, c.tolerance_days);
    }
  }
}

TEST(ForecastTest, OnlyTheLastWeekCounts) {
  // A month of steep growth, then a week flat: the forecast follows the week.
  std::vector<UsageSample> samples;
  for (int64_t t = kNow - 30 * kDay; t < kNow - 7 * kDay - kHour; t += kHour)
    samples.push_back({t, static_cast<uint64_t>(t - (kNow - 30 * kDay))});
  for (int64_t t = kNow - 7 * kDay; t <= kNow; t += kHour) samples.push_back({t, 5'000'000});
  Forecast f = ForecastReach(FitTrend(samples, kNow), 5'000'000, 10'000'000, kNow);
  EXPECT_EQ(f.state, ForecastState::kNever);
}

TEST(ForecastTest, ALinePastTheTargetMeansNow) {
  // Usage fell just below the target after a steady rise through it.
  std::vector<UsageSample> samples = Series(2 * kDay, kHour, 0, 1000);
  Forecast f = ForecastReach(FitTrend(samples, kNow), 1500, 1900, kNow);
  EXPECT_EQ(f.state, ForecastState::kAt);
  EXPECT_EQ(f.time, kNow);
}

TEST(ForecastTest, TimeLeftTexts) {
  struct Case {
    Forecast forecast;
    const char* text;
  } cases[] = {
      {{ForecastState::kNotEnoughData, 0}, "-"},
      {{ForecastState::kNever, 0}, "never"},
      {{ForecastState::kReached, kNow}, "now"},
      {{ForecastState::kAt, kNow + 59 * 60}, "< 1 h"},
      {{ForecastState::kAt, kNow + 5 * kHour + 10}, "5 h"},
      {{ForecastState::kAt, kNow + 12 * kDay + 3 * kHour}, "12 d"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTimeLeft(c.forecast, kNow), c.text);
}

}  // namespace
}  // namespace zarvel::zvctl
