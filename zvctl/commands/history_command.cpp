// zvctl history SERVER OBJECT [--since TIME]: the usage history of one definition.
#include "zvctl/command_support.h"
#include "zvctl/command_table.h"
#include "zvctl/event_time.h"
#include "zvctl/usage_history.h"

namespace zarvel::zvctl {
namespace {

// The switch has no default, so a compiler that checks enum switches can point out a new
// resolution; a value outside the enum falls through to "sample".
const char* ResolutionText(host::UsageResolution resolution) {
  switch (resolution) {
    case host::UsageResolution::kSample: return "sample";
    case host::UsageResolution::kHourMaximum: return "hour maximum";
    case host::UsageResolution::kDayMaximum: return "day maximum";
  }
  return "sample";
}

}  // namespace

// The server is not opened here: ReadObjectHistory takes its name and the object as typed, and its
// error code alone tells a missing definition from a server that cannot be reached.
int RunHistory(const Invocation& invocation) {
  const std::vector<std::string>& args = invocation.args;
  if (args.size() != 2)
    return Fail(invocation, kExitUsage, "usage: zvctl history SERVER OBJECT [--since TIME]");
  // Stays 0 without --since, so the lower bound then leaves out nothing later than time zero.
  int64_t since = 0;
  if (!invocation.options.since.empty()) {
    std::optional<int64_t> parsed = SinceSeconds(invocation.options.since, NowSeconds());
    if (!parsed)
      return Fail(invocation, kExitUsage, "--since: not a time: " + invocation.options.since);
    since = *parsed;
  }
  std::vector<UsageSample> samples;
  long error = ReadObjectHistory(args[0], args[1], since, &samples);
  // Tested before the general case, which would otherwise report a missing definition as an
  // unreachable server.
  if (error == ERROR_FILE_NOT_FOUND)
    return Fail(invocation, kExitUnavailable, args[0] + ": no definition " + args[1]);
  if (error != ERROR_SUCCESS)
    return Fail(invocation, kExitUnavailable,
                args[0] + ": cannot be reached (error " + std::to_string(error) + ")");
  // The kind column tells a single sample from an hour or day maximum, since one history can mix
  // them. No samples at all gives a table without rows and still a successful exit.
  Table table({{"time", "TIME"}, {"used", "USED", ColumnKind::kSize}, {"kind", "KIND"}});
  for (const UsageSample& s : samples)
    table.AddRow({UtcText(s.time), s.bytes, ResolutionText(s.resolution)});
  Print(table, invocation.options.output, invocation.out);
  return kExitOk;
}

}  // namespace zarvel::zvctl
