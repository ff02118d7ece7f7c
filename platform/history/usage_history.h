// Usage history: for each quota definition of a machine, the bytes it used over
// time, kept in the store beside the definition's key and deleted with it.
//
// Retention, by the age of a sample:
//   younger than 48 hours   every sample
//   up to 90 days           the maximum of each hour (UTC)
//   up to 5 years           the maximum of each day (UTC)
//   older                   dropped
// CompactUsageHistory moves samples down these steps on whole hours and days,
// so a raw sample may stay up to an hour past 48 hours before it is folded
// into its hour, and an hourly maximum up to a day past 90 days.
//
// Layout: the table usage_history of the store (platform/store/store_schema.h),
// a row per sample: the definition's key id, the resolution (0 a sample, 1 an
// hour's maximum, 2 a day's maximum), the time in seconds since 1970-01-01 UTC
// (for maxima the hour or day it began) and the bytes. Its rows go with the
// key by the store's cascade, whoever deletes the definition and however.
//
// Every function takes an open key whose subkeys are the definitions (a
// machine's Quotas key) and returns a Win32 error number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/store/store.h"

namespace zarvel::host {

inline constexpr int64_t kUsageRawSeconds = 48 * 3600;
inline constexpr int64_t kUsageHourlySeconds = 90 * 24 * 3600;
inline constexpr int64_t kUsageDailySeconds = (5 * 365 + 1) * 24 * 3600;

// Appends RECORDS (UsageRecord.name: a subkey of DEFINITIONS) in one
// transaction; a record whose definition does not exist is skipped, a second
// sample of a definition at the same second replaces the first. Needs
// KEY_SET_VALUE on DEFINITIONS.
LONG AppendUsageHistory(HKEY definitions, const std::vector<UsageRecord>& records);

// Folds the history of every definition below DEFINITIONS by the retention
// above, as of NOW (seconds since the epoch), in one transaction. Needs
// KEY_SET_VALUE.
LONG CompactUsageHistory(HKEY definitions, int64_t now);

// The samples of the definition DEFINITION at or after SINCE, oldest first.
// ERROR_FILE_NOT_FOUND when DEFINITIONS has no such subkey. Needs
// KEY_QUERY_VALUE.
LONG ReadUsageHistory(HKEY definitions, const std::string& definition, int64_t since,
                      std::vector<UsageSample>* samples);

// The samples at or after SINCE of every definition below DEFINITIONS that has
// any, as one read (one statement): a series per definition, in enumeration
// order, named as stored. Needs KEY_QUERY_VALUE.
LONG ReadAllUsageHistory(HKEY definitions, int64_t since, std::vector<UsageSeries>* series);

}  // namespace zarvel::host
