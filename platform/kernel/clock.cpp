/*
 * Puts waits and wall clock readings behind functions that environment variables or a hook can
 * alter. Sleep logs the request, then either calls the hook or waits for the scaled time. Calendar
 * readings all come from UnixTimeMillis, which fixes its scale and start at the first call, while
 * the sleep settings are read again on each call. The hook is the one piece of shared state that
 * changes, and a mutex guards it.
 */
#include "platform/kernel/clock.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

namespace zarvel::host {
namespace {

struct SleepHook {
  std::mutex mutex;
  std::function<void(DWORD)> hook;
};

SleepHook& Hook() {
  static SleepHook* hook = new SleepHook;  // outlives static destructors
  return *hook;
}

// ZARVEL_SLEEP_SCALE: a non-negative factor; anything else means 1.
double SleepScale() {
  const char* text = std::getenv("ZARVEL_SLEEP_SCALE");
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  double scale = std::strtod(text, &end);
  // Refuses text without a number, trailing characters ("2x") and infinity, which is also what an
  // overflowing number gives. The negated comparison catches NaN too, since every comparison with
  // NaN is false.
  if (end == text || *end != '\0' || !(scale >= 0) || std::isinf(scale)) return 1.0;
  return scale;
}

// ZARVEL_CLOCK_SCALE: a positive factor; anything else means 1.
double ClockScale() {
  const char* text = std::getenv("ZARVEL_CLOCK_SCALE");
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  double scale = std::strtod(text, &end);
  // Zero is refused here, unlike for sleeps: it would stop the clock.
  if (end == text || *end != '\0' || !(scale > 0) || std::isinf(scale)) return 1.0;
  return scale;
}

// ZARVEL_CLOCK_START: whole seconds since 1970-01-01 UTC; anything else means
// the real time of the first reading, REAL_START.
int64_t ClockStart(int64_t real_start) {
  const char* text = std::getenv("ZARVEL_CLOCK_START");
  if (text == nullptr || *text == '\0') return real_start;
  char* end = nullptr;
  // strtoll reports overflow only through errno and never clears it, so an older error would look
  // like a bad number.
  errno = 0;
  long long seconds = std::strtoll(text, &end, 10);
  // The upper bound keeps the conversion to milliseconds below from overflowing.
  if (end == text || *end != '\0' || errno != 0 || seconds < 0 || seconds > INT64_MAX / 1000)
    return real_start;
  return static_cast<int64_t>(seconds) * 1000;
}

int64_t RealUnixMillis() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// One write with O_APPEND keeps the lines of concurrent processes whole.
void LogSleep(DWORD milliseconds) {
  const char* path = std::getenv("ZARVEL_SLEEP_LOG");
  if (path == nullptr || *path == '\0') return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // Logging is best effort: a log that cannot be opened does not change the Sleep.
  if (fd < 0) return;
  std::string line = "Sleep " + std::to_string(milliseconds) + "\n";
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

void FillSystemTime(const std::tm& tm, long milliseconds, LPSYSTEMTIME out) {
  // tm counts years from 1900 and months from 0, so 126 and 11 become 2026 and 12.
  out->wYear = static_cast<WORD>(tm.tm_year + 1900);
  out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  out->wDay = static_cast<WORD>(tm.tm_mday);
  out->wHour = static_cast<WORD>(tm.tm_hour);
  out->wMinute = static_cast<WORD>(tm.tm_min);
  // tm_sec can be 60 in a leap second, which SYSTEMTIME does not allow.
  out->wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  out->wMilliseconds = static_cast<WORD>(milliseconds);
}

void GetTime(LPSYSTEMTIME out, bool local) {
  if (out == nullptr) return;
  // Seconds and milliseconds come from one reading; with two, a second could turn over between
  // them.
  int64_t millis = UnixTimeMillis();
  time_t seconds = static_cast<time_t>(millis / 1000);
  std::tm tm{};
  if (local)
    localtime_r(&seconds, &tm);
  else
    gmtime_r(&seconds, &tm);
  FillSystemTime(tm, static_cast<long>(millis % 1000), out);
}

}  // namespace

void SetSleepHook(std::function<void(DWORD)> hook) {
  SleepHook& h = Hook();
  std::lock_guard<std::mutex> lock(h.mutex);
  // A Sleep that has already copied the old hook may still call it after this returns, so whatever
  // a hook captures must live that long.
  h.hook = std::move(hook);
}

DWORD ScaledWait(DWORD milliseconds) {
  if (milliseconds == INFINITE) return INFINITE;
  double scaled = milliseconds * SleepScale();
  // 3,000,000,000 at scale 2 is capped at 4,294,967,294, one below INFINITE; the cap also keeps
  // the cast within DWORD's range. Fractions are cut off: 10 at 0.25 gives 2.
  return scaled >= 4294967294.0 ? 4294967294u : static_cast<DWORD>(scaled);
}

int64_t UnixTimeMillis() {
  static const double scale = ClockScale();
  static const int64_t real_start = RealUnixMillis();
  // Must follow real_start, its fallback. Being static, these three are set once, and later
  // changes to the environment have no effect.
  static const int64_t start = ClockStart(real_start);
  int64_t now = RealUnixMillis();
  if (scale == 1.0 && start == real_start) return now;
  // With start 1,000,000 and scale 24, a reading 500 real milliseconds after the first gives
  // 1,012,000.
  return start + static_cast<int64_t>(static_cast<double>(now - real_start) * scale);
}

}  // namespace zarvel::host

void Sleep(DWORD milliseconds) {
  using namespace zarvel::host;
  LogSleep(milliseconds);
  std::function<void(DWORD)> hook;
  {
    SleepHook& h = Hook();
    std::lock_guard<std::mutex> lock(h.mutex);
    // The hook is copied under the lock and called outside it, so it may itself call Sleep or
    // SetSleepHook without deadlock.
    hook = h.hook;
  }
  if (hook) {
    hook(milliseconds);
    return;
  }
  double scaled = milliseconds * SleepScale();
  // The fraction is kept here, unlike in ScaledWait: 1 ms at scale 0.5 waits half a millisecond.
  // Scale 0 returns at once.
  if (scaled > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(scaled));
}

DWORD GetTickCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  // Keeps the count modulo 2^32, so it wraps after about 49.7 days; an unsigned difference of two
  // readings stays right across one wrap.
  return static_cast<DWORD>(ms);
}

void GetLocalTime(LPSYSTEMTIME time) { zarvel::host::GetTime(time, true); }
void GetSystemTime(LPSYSTEMTIME time) { zarvel::host::GetTime(time, false); }

namespace zarvel::host {

std::string UtcTimestampNow() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  // Ample room: seven WORDs of at most five digits and seven separators make 42 characters.
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  return text;
}

}  // namespace zarvel::host
