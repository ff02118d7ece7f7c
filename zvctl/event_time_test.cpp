/*
 * Runs SinceTime over a table of inputs against one fixed NOW, so that relative forms have exact
 * results; an empty optional marks text that must be refused.
 */
#include "zvctl/event_time.h"

#include <gtest/gtest.h>

namespace zarvel::zvctl {
namespace {

TEST(EventTimeTest, SinceFormsBecomeLogTimePrefixes) {
  using namespace std::chrono;
  sys_days day = year{2026} / December / 22;
  // The uneven time shows borrowing across units: 90s back gives 08:28:45, and 9h back crosses
  // midnight to 23:30:15.
  system_clock::time_point now = day + hours(8) + minutes(30) + seconds(15);
  struct Case {
    const char* text;
    std::optional<std::string> prefix;
  } cases[] = {
      {"2026-12-22", "2026-12-22"},
      {"2026-12-22T08", "2026-12-22T08"},
      {"2026-12-22 08:05", "2026-12-22T08:05"},
      {"2026-12-22T08:05:09Z", "2026-12-22T08:05:09"},
      {"2026-12-22T08:05:09.5", "2026-12-22T08:05:09.5"},
      {"90s", "2026-12-22T08:28:45"},
      {"30m", "2026-12-22T08:00:15"},
      {"9h", "2026-12-21T23:30:15"},
      {"1d", "2026-12-21T08:30:15"},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-12-22T24", std::nullopt},
      {"2026-12-22T08:61", std::nullopt},
      {"2026-12-22T08:05:09.", std::nullopt},
      {"2026-12-22x", std::nullopt},
      {"5w", std::nullopt},
      {"-5m", std::nullopt},
  };
  // The input is printed with a mismatch, since the rows carry no names.
  for (const Case& c : cases) EXPECT_EQ(SinceTime(c.text, now), c.prefix) << c.text;
}

}  // namespace
}  // namespace zarvel::zvctl
