/*
 * Connects usage history calls on a registry key to the store that holds the samples. Each
 * function first turns the open key into a store and key id, asking for the access right it needs,
 * and stops with that error if it fails. The store does the reading and writing; the retention
 * bounds are worked out here.
 */
#include "platform/history/usage_history.h"

#include "platform/registry/registry.h"

namespace zarvel::host {
namespace {

// Rounds down to a bucket's start, also before 1970: with 3600, 7300 gives 7200 and -1 gives
// -3600.
int64_t StartOf(int64_t time, int64_t bucket) { return time - ((time % bucket) + bucket) % bucket; }

}  // namespace

LONG AppendUsageHistory(HKEY definitions, const std::vector<UsageRecord>& records) {
  std::shared_ptr<Store> store;
  KeyId key = 0;
  if (LONG e = StoreKeyOf(definitions, KEY_SET_VALUE, &store, &key)) return e;
  return static_cast<LONG>(store->AppendUsage(key, records));
}

LONG CompactUsageHistory(HKEY definitions, int64_t now) {
  std::shared_ptr<Store> store;
  KeyId key = 0;
  if (LONG e = StoreKeyOf(definitions, KEY_SET_VALUE, &store, &key)) return e;
  UsageCompaction bounds;
  // Bounds fall on whole hours or days so that no bucket is folded while only part of it is old
  // enough.
  bounds.raw_before = StartOf(now - kUsageRawSeconds, 3600);
  bounds.hourly_before = StartOf(now - kUsageHourlySeconds, 86400);
  bounds.drop_before = StartOf(now - kUsageDailySeconds, 86400);
  return static_cast<LONG>(store->CompactUsage(key, bounds));
}

LONG ReadUsageHistory(HKEY definitions, const std::string& definition, int64_t since,
                      std::vector<UsageSample>* samples) {
  samples->clear();
  std::shared_ptr<Store> store;
  KeyId key = 0;
  if (LONG e = StoreKeyOf(definitions, KEY_QUERY_VALUE, &store, &key)) return e;
  std::vector<UsageSeries> series;
  if (DWORD e = store->ReadUsage(key, {definition}, since, &series)) return static_cast<LONG>(e);
  if (series.empty()) return ERROR_FILE_NOT_FOUND;
  *samples = std::move(series[0].samples);
  return ERROR_SUCCESS;
}

LONG ReadAllUsageHistory(HKEY definitions, int64_t since, std::vector<UsageSeries>* series) {
  series->clear();
  std::shared_ptr<Store> store;
  KeyId key = 0;
  if (LONG e = StoreKeyOf(definitions, KEY_QUERY_VALUE, &store, &key)) return e;
  // An empty name list asks for every definition.
  return static_cast<LONG>(store->ReadUsage(key, {}, since, series));
}

}  // namespace zarvel::host
