// The --since forms of zvctl events, turned into the prefix of the event log's
// UTC times (platform/eventlog/event_log.h: 2026-12-22T07:10:00.123Z) that the
// log's reader compares with:
//   2026-12-22, 2026-12-22T08, 2026-12-22T08:00, 2026-12-22 08:00:00,
//   2026-12-22T08:00:00.5Z    a UTC time (the T may be a blank; Z optional)
//   90s, 30m, 2h, 7d          that long before NOW
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zarvel::zvctl {

// The time prefix TEXT stands for, or nothing when it is none of the forms.
std::optional<std::string> SinceTime(std::string_view text,
                                     std::chrono::system_clock::time_point now);

}  // namespace zarvel::zvctl
