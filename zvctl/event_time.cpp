/*
 * Turns a --since value into a UTC time prefix or into epoch seconds, and epoch seconds back into
 * text. SinceTime tries Relative first, which counts back from NOW and prints through Format, then
 * checks the absolute form piece by piece and builds the prefix as it goes. SinceSeconds starts
 * from that prefix, fills it up to a whole second and then asks the calendar whether the day
 * exists.
 */
#include "zvctl/event_time.h"

#include <cstdio>

namespace zarvel::zvctl {
namespace {

// The bound is tested first, so a caller may ask past the end of TEXT and get false. SinceTime
// counts on this for "2026-12-22T", which has nothing behind the T.
bool Digits(std::string_view text, size_t at, size_t count) {
  if (at + count > text.size()) return false;
  for (size_t i = at; i < at + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Tests neither bounds nor characters, so Digits must have accepted the same range before.
int Number(std::string_view text, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

std::string Format(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor, not a cast that rounds toward zero: one second before the epoch falls on day -1 with
  // the clock at 23:59:59, giving 1969-12-31T23:59:59.
  auto day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss clock{floor<seconds>(time - day)};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::optional<std::string> Relative(std::string_view text,
                                    std::chrono::system_clock::time_point now) {
  // One to nine digits and one unit letter. "2026-12-22" fails on its dashes and goes on to the
  // absolute form in SinceTime.
  if (text.size() < 2 || text.size() > 10 || !Digits(text, 0, text.size() - 1)) return std::nullopt;
  long long count = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) count = count * 10 + (text[i] - '0');
  long long unit = 0;
  switch (text.back()) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 86400; break;
    default: return std::nullopt;
  }
  return Format(now - std::chrono::seconds(count * unit));
}

}  // namespace

std::optional<std::string> SinceTime(std::string_view text,
                                     std::chrono::system_clock::time_point now) {
  if (std::optional<std::string> relative = Relative(text, now)) return relative;
  // The log's times have their Z at the very end, so a shorter prefix that kept it could match
  // none of them.
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
  // YYYY-MM-DD, then optionally THH, :MM, :SS, .fraction, each needing the last.
  if (!Digits(text, 0, 4) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2) ||
      text[7] != '-' || !Digits(text, 8, 2))
    return std::nullopt;
  int month = Number(text, 5, 2), day = Number(text, 8, 2);
  // Ranges only: 2026-02-31 passes here as a prefix, while SinceSeconds refuses it through
  // date.ok().
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::string prefix(text.substr(0, 10));
  size_t at = 10;
  if (at == text.size()) return prefix;
  if ((text[at] != 'T' && text[at] != ' ') || !Digits(text, at + 1, 2) ||
      Number(text, at + 1, 2) > 23)
    return std::nullopt;
  // A blank between date and time becomes a T here, as the log writes it.
  prefix += "T" + std::string(text.substr(at + 1, 2));
  at += 3;
  for (int limit : {59, 60}) {  // minutes, then seconds (a leap second allowed)
    if (at == text.size()) return prefix;
    if (text[at] != ':' || !Digits(text, at + 1, 2) || Number(text, at + 1, 2) > limit)
      return std::nullopt;
    prefix += text.substr(at, 3);
    at += 3;
  }
  if (at == text.size()) return prefix;
  if (text[at] != '.' || at + 1 == text.size() || !Digits(text, at + 1, text.size() - at - 1))
    return std::nullopt;
  return prefix + std::string(text.substr(at));
}

std::optional<int64_t> SinceSeconds(const std::string& text, int64_t now) {
  using namespace std::chrono;
  std::optional<std::string> prefix = SinceTime(text, system_clock::time_point(seconds(now)));
  if (!prefix) return std::nullopt;
  // A prefix of "YYYY-MM-DDTHH:MM:SS", completed to its first second.
  std::string full = *prefix;
  // Only the part behind the prefix's own length is used: "2026-12-22T08" has 13 characters and
  // gains ":00:00".
  const std::string rest = "0000-01-01T00:00:00";
  if (full.size() < rest.size()) full += rest.substr(full.size());
  int y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0, se = 0;
  if (std::sscanf(full.c_str(), "%4d-%2u-%2uT%2u:%2u:%2u", &y, &mo, &d, &h, &mi, &se) != 6)
    return std::nullopt;
  year_month_day date{year(y), month(mo), day(d)};
  if (!date.ok()) return std::nullopt;
  // A second of 60 carries over: 23:59:60 becomes 00:00:00 of the next day.
  sys_seconds time = sys_days(date) + hours(h) + minutes(mi) + seconds(se);
  return time.time_since_epoch().count();
}

std::string UtcText(int64_t seconds) {
  return Format(std::chrono::system_clock::time_point(std::chrono::seconds(seconds))) + "Z";
}

}  // namespace zarvel::zvctl
