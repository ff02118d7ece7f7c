// The quiet core of the counter reader: reads the "Quotas" performance object
// of a server and hands each instance to a sink, printing nothing. The counter
// reader of zvreport and zvquery (counter_reader.h) prints its messages around
// it; zvctl reports the outcome in its own words.
#pragma once

#include <functional>

#include "platform/kernel/win32_types.h"
#include "report/perf_walk.h"

namespace zarvel::report {

// Where a read stopped, with the platform's error.
struct CounterRead {
  enum class Stage {
    kDone,          // every instance was handed on
    kConnect,       // the performance data of the server could not be reached
    kCounterNames,  // "Counter 009" could not be read
    kNoQuotas,      // no "Quotas" object is published
    kData,          // "Global" could not be read
  };
  Stage stage = Stage::kDone;
  LONG error = 0;
};

// Reads the quota counters of SERVER (without leading backslashes) and calls
// SINK once per instance that carries both counters, in the order of the data.
// ON_CONNECTED (may be empty) is called once the performance data is reached.
// Releases every connection on every path.
CounterRead ReadQuotaUsages(const char* server, const std::function<void()>& on_connected,
                            const QuotaUsageSink& sink);

}  // namespace zarvel::report
