// The time seam: every wait and every reading of the clock of the suite goes
// through these functions, so that tests and benchmarks can run the programs'
// fixed waits at once and see what was asked for.
//
// ZARVEL_SLEEP_SCALE (a non-negative decimal factor, 0 allowed) scales every
// Sleep; ZARVEL_SLEEP_LOG names a file to which each Sleep appends one line
// "Sleep MS\n" with the milliseconds asked for (before scaling).
//
// ZARVEL_CLOCK_SCALE (a positive decimal factor) makes the wall clock of the
// process run that many times faster from its first reading, so that a test can
// run a program through simulated days (with ZARVEL_SLEEP_SCALE its reciprocal,
// a Sleep of an hour passes an hour of that clock). ZARVEL_CLOCK_START (whole
// seconds since 1970-01-01 UTC) sets that first reading, so that a fast clock
// can start in the past and catch up with the real one. GetSystemTime, GetLocalTime
// and UnixTimeMillis all read that clock; GetTickCount stays real.
#pragma once

#include <cstdint>

#include <functional>
#include <string>

#include "platform/kernel/win32_types.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

void Sleep(DWORD milliseconds);
// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD GetTickCount();
void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTime(LPSYSTEMTIME time);

namespace zarvel::host {
// Tests in the same process may observe (and so skip) every Sleep: while a hook
// is set, Sleep calls it with the milliseconds asked for instead of waiting.
// Passing an empty function restores the real wait.
void SetSleepHook(std::function<void(DWORD)> hook);

// MILLISECONDS scaled by ZARVEL_SLEEP_SCALE, for waits that are not a Sleep (a
// pipe's connect timeout): INFINITE stays INFINITE, the result never reaches it.
DWORD ScaledWait(DWORD milliseconds);

// The wall clock (UTC) in milliseconds since 1970-01-01, through the seam.
int64_t UnixTimeMillis();

// The current UTC time in ISO 8601 with milliseconds: 2026-12-22T07:10:00.123Z.
std::string UtcTimestampNow();
}  // namespace zarvel::host
