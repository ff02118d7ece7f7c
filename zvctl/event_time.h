// The --since forms of zvctl events, turned into the prefix of the event log's
// UTC times (platform/eventlog/event_log.h: 2026-12-22T07:10:00.123Z) that the
// log's reader compares with:
//   2026-12-22, 2026-12-22T08, 2026-12-22T08:00, 2026-12-22 08:00:00,
//   2026-12-22T08:00:00.5Z    a UTC time (the T may be a blank; Z optional)
//   90s, 30m, 2h, 7d          that long before NOW
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zarvel::zvctl {

// The time prefix TEXT stands for, or nothing when it is none of the forms.
std::optional<std::string> SinceTime(std::string_view text,
                                     std::chrono::system_clock::time_point now);

// The same forms as seconds since the epoch (a date or a time of day stands
// for its first second), NOW in seconds too; nothing when TEXT is none.
std::optional<int64_t> SinceSeconds(const std::string& text, int64_t now);

// SECONDS since the epoch as a UTC time: "2026-12-22T08:00:00Z".
std::string UtcText(int64_t seconds);

}  // namespace zarvel::zvctl
