/*
 * Checks the sleep hook, the sleep scale and log, and the calendar clocks against the system's
 * own. The hook and the log variable are global to the process, so each test that sets one clears
 * it again. No test here really waits for the time it asks for.
 */
#include "platform/kernel/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

TEST(ClockTest, SleepHookSeesEveryWaitInsteadOfWaiting) {
  std::vector<DWORD> asked;
  SetSleepHook([&](DWORD ms) { asked.push_back(ms); });
  Sleep(10000);
  Sleep(3000);
  // The hook refers to the local vector, so it must be gone before the test returns.
  SetSleepHook({});
  EXPECT_EQ(asked, (std::vector<DWORD>{10000, 3000}));
}

TEST(ClockTest, ScaleZeroSkipsTheWaitAndTheLogRecordsWhatWasAsked) {
  TempStore store;  // sets ZARVEL_SLEEP_SCALE=0
  std::string log = store.dir() + "/sleeps.log";
  setenv("ZARVEL_SLEEP_LOG", log.c_str(), 1);
  DWORD start = GetTickCount();
  Sleep(600000);  // ten minutes, scaled to nothing
  Sleep(400);
  unsetenv("ZARVEL_SLEEP_LOG");
  // Ten real minutes would be 600,000 ms; the loose limit of one minute tolerates a slow machine.
  EXPECT_LT(GetTickCount() - start, 60000u);
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"Sleep 600000", "Sleep 400"}));
}

TEST(ClockTest, CalendarClocksAgreeWithTheSystemClock) {
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  // Only year and month are compared, since the two readings are taken at slightly different
  // moments. Local fields depend on the time zone and get range checks only.
  EXPECT_EQ(utc.wYear, tm.tm_year + 1900);
  EXPECT_EQ(utc.wMonth, tm.tm_mon + 1);
  EXPECT_LE(utc.wDayOfWeek, 6);
  EXPECT_LE(utc.wMilliseconds, 999);
  EXPECT_GE(local.wDay, 1);
  EXPECT_LE(local.wHour, 23);
  DWORD a = GetTickCount(), b = GetTickCount();
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace zarvel::host
