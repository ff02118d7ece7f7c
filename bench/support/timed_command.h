// For the benchmarks that time programs: an empty store for them, and one shell
// command run to its end.
#pragma once

#include <string>
#include <vector>

#include "platform/process/process.h"

namespace zarvel::bench {

// Options for programs on a fresh, empty store in DIR (emptied first), with the
// waits off and a half-hour time-out.
host::ProcessOptions EmptyStoreOptions(const std::string& dir);

// Runs COMMAND through /bin/sh with its standard output sent to /dev/null (what
// is timed prints nothing) in OPTIONS' environment, and returns the seconds it
// took. A command that fails ends the benchmark with its message.
double CommandSeconds(const std::string& command, const host::ProcessOptions& options);

// The program NAME of the build's bin directory.
std::string Bin(const std::string& name);

// "FS000", "FS001", ...: the servers of the fleet benchmarks.
std::string FleetServerName(int index);

// Runs ARGV to its end; a failure ends the benchmark with its message.
void Must(const std::vector<std::string>& argv, const host::ProcessOptions& options);

// The machine NAME with the product installed and QUOTAS definitions
// D:\USERS\U00000... stored by setquota_loop.
void MakeServer(const std::string& name, int quotas, const host::ProcessOptions& options);

}  // namespace zarvel::bench
