// The counter reader: reads the "Quotas" performance object of a server and
// hands each instance to the program's sink.
//
// One source (counter_reader.cpp) is compiled into each of its two programs;
// ZARVEL_READER_FOR_REPORT selects zvreport's copy, which upper-cases nothing
// itself but announces the connection, also connects to the server's
// HKEY_LOCAL_MACHINE for its sink and ends with "done.". zvquery's copy prints
// only its error messages.
#pragma once

#include <functional>

#include "platform/registry/registry.h"
#include "report/perf_walk.h"

namespace zarvel::report {

// SERVER_ROOT is the server's HKEY_LOCAL_MACHINE in zvreport's copy (null when
// that connection failed) and always null in zvquery's.
using QuotaSink = std::function<void(const QuotaUsage& usage, HKEY server_root)>;

// Reads the quota counters of SERVER (as typed, without leading backslashes) and
// calls SINK once per instance that carries both counters, in the order of the
// performance data. Prints its own messages to standard output, each continuing
// the line the caller started; releases every connection on every path.
void ReadQuotaCounters(const char* server, const QuotaSink& sink);

}  // namespace zarvel::report
