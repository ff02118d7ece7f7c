/*
 * Exercises the appending, reading and compacting of usage samples kept for the subkeys of a
 * registry key. The fixture sets up a temporary store and one quotas key with a definition each
 * for Ann and Bob; the tests append records through that key and read them back by name. Times are
 * built from one fixed instant, which is also handed to compaction as the present, so the age of a
 * sample is the same on every run.
 */
#include "platform/history/usage_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/registry/registry.h"
#include "platform/registry/scoped_key.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 24 * kHour;
// 1,800,000,000 % 86,400 is 28,800, so midnight is 1,799,971,200 and kNow is 1,800,018,017. Lying
// off the hour and day boundaries, it leaves hours and days that are only partly past an age
// limit, which the compaction test needs.
constexpr int64_t kNow = 1'800'000'000 - 1'800'000'000 % kDay + 13 * kHour + 17;  // 13:00:17 UTC

class UsageHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quotas", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, quotas_.out(), nullptr),
              ERROR_SUCCESS);
    // A registry path is split at backslashes only, so a name with forward slashes makes one
    // subkey and not a chain of them.
    for (const char* name : {"D:/Users/Ann", "D:/Users/Bob"}) Define(name);
  }
  void Define(const char* name) {
    ScopedKey key;
    ASSERT_EQ(RegCreateKeyExA(quotas_.get(), name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key.out(), nullptr),
              ERROR_SUCCESS);
  }
  // A failed ASSERT_EQ returns without a value, which a function returning a vector cannot do;
  // hence EXPECT_EQ. The default SINCE of 0 lies before every sample here and so reads the whole
  // history.
  std::vector<UsageSample> Read(const std::string& name, int64_t since = 0) {
    std::vector<UsageSample> samples;
    EXPECT_EQ(ReadUsageHistory(quotas_.get(), name, since, &samples), ERROR_SUCCESS);
    return samples;
  }

  // Members are destroyed in reverse order, so the key is released while the store still exists.
  // Keep the store first.
  TempStore store_;
  ScopedKey quotas_;
};

TEST_F(UsageHistoryTest, AppendsAndReadsByDefinitionInAnyLetterCase) {
  // The batch succeeds although Nobody has no definition: that record is dropped and the others
  // are kept.
  ASSERT_EQ(AppendUsageHistory(quotas_.get(), {{"D:/Users/Ann", kNow - 20, 100},
                                               {"d:/users/BOB", kNow - 20, 7},
                                               {"D:/Users/Nobody", kNow - 20, 1},
                                               {"D:/Users/Ann", kNow - 10, 150},
                                               {"D:/Users/Ann", kNow - 10, 160}}),
            ERROR_SUCCESS);
  std::vector<UsageSample> ann = Read("d:/USERS/ann");
  ASSERT_EQ(ann.size(), 2u);
  EXPECT_EQ(ann[0].time, kNow - 20);
  EXPECT_EQ(ann[0].bytes, 100u);
  EXPECT_EQ(ann[1].bytes, 160u);  // the second sample of the same second replaced the first
  // SINCE is inclusive: the sample at exactly kNow - 10 is returned, the one at kNow - 20 is not.
  EXPECT_EQ(Read("D:/Users/Ann", kNow - 10).size(), 1u);
  EXPECT_EQ(Read("D:/Users/Bob").size(), 1u);
  std::vector<UsageSeries> all;
  ASSERT_EQ(ReadAllUsageHistory(quotas_.get(), kNow - 15, &all), ERROR_SUCCESS);
  // A definition without a sample in the range gets no series at all, not an empty one.
  ASSERT_EQ(all.size(), 1u);  // Bob's one sample is older than that
  EXPECT_EQ(all[0].name, "D:/Users/Ann");
  EXPECT_EQ(all[0].samples.size(), 1u);
  std::vector<UsageSample> none;
  EXPECT_EQ(ReadUsageHistory(quotas_.get(), "D:/Users/Nobody", 0, &none), ERROR_FILE_NOT_FOUND);
}

TEST_F(UsageHistoryTest, BatchesLargerThanOneStatementAreWhole) {
  std::vector<UsageRecord> records;
  // The times run from kNow - 1234 to kNow - 1, one per second, so no record replaces another and
  // all 1234 must come back.
  for (int i = 0; i < 1234; ++i) records.push_back({"D:/Users/Ann", kNow - 1234 + i, uint64_t(i)});
  DWORD error = 0;
  std::shared_ptr<Store> store = CurrentStore(&error);
  ASSERT_TRUE(store);
  uint64_t commits = store->Statistics(false).commits;
  ASSERT_EQ(AppendUsageHistory(quotas_.get(), records), ERROR_SUCCESS);
  // A single commit for the whole batch means that a reader or a crash cannot meet half of it.
  EXPECT_EQ(store->Statistics(false).commits - commits, 1u);
  std::vector<UsageSample> ann = Read("D:/Users/Ann");
  ASSERT_EQ(ann.size(), 1234u);
  EXPECT_EQ(ann.back().bytes, 1233u);
}

TEST_F(UsageHistoryTest, CompactionKeepsEverySampleOfTwoDaysThenHourlyThenDailyMaxima) {
  // Every ten minutes for 100 days; bytes rise with time, except a spike at the
  // half hour that the maxima must keep.
  std::vector<UsageRecord> records;
  // 144 samples a day for 100 days, plus one because the end is included: 14,401 records.
  for (int64_t t = kNow - 100 * kDay; t <= kNow; t += 600) {
    uint64_t bytes = static_cast<uint64_t>(t - (kNow - 100 * kDay));
    if (t % kHour == 1800 % kHour) bytes += 1'000'000'000;
    records.push_back({"D:/Users/Ann", t, bytes});
  }
  ASSERT_EQ(AppendUsageHistory(quotas_.get(), records), ERROR_SUCCESS);
  ASSERT_EQ(CompactUsageHistory(quotas_.get(), kNow), ERROR_SUCCESS);
  ASSERT_EQ(CompactUsageHistory(quotas_.get(), kNow), ERROR_SUCCESS);  // again: no change

  std::map<int64_t, uint64_t> expected_hours, expected_days;
  for (const UsageRecord& r : records) {
    // Rounding down names the bucket by its start: the sample at 1,800,018,017 belongs to hour
    // 1,800,018,000 and to day 1,799,971,200. A new map entry starts at 0, so the first maximum
    // needs no special case.
    uint64_t& h = expected_hours[r.time - r.time % kHour];
    h = std::max(h, r.bytes);
    uint64_t& d = expected_days[r.time - r.time % kDay];
    d = std::max(d, r.bytes);
  }
  std::vector<UsageSample> all = Read("D:/Users/Ann");
  size_t raw = 0, hours = 0, days = 0;
  for (const UsageSample& s : all) {
    int64_t age = kNow - s.time;
    switch (s.resolution) {
      case UsageResolution::kSample:
        ++raw;
        // An hour that is only partly past the limit stays raw, so a sample may outlive the limit
        // by up to an hour.
        EXPECT_LT(age, kUsageRawSeconds + kHour);
        break;
      case UsageResolution::kHourMaximum:
        ++hours;
        EXPECT_EQ(s.time % kHour, 0);
        EXPECT_GE(age, kUsageRawSeconds);
        // The same holds one level up: hourly maxima stay until their whole day is old enough,
        // hence the extra day.
        EXPECT_LT(age, kUsageHourlySeconds + kDay);
        // The expected value covers every sample of the hour, so folding an hour before all of it
        // has aged would show here as a wrong maximum.
        EXPECT_EQ(s.bytes, expected_hours[s.time]) << s.time;
        break;
      case UsageResolution::kDayMaximum:
        ++days;
        EXPECT_EQ(s.time % kDay, 0);
        EXPECT_GE(age, kUsageHourlySeconds);
        EXPECT_EQ(s.bytes, expected_days[s.time]) << s.time;
        break;
    }
  }
  // Every sample of the last 48 hours is there.
  size_t recent = std::count_if(records.begin(), records.end(), [](const UsageRecord& r) {
    return kNow - r.time < kUsageRawSeconds;
  });
  // Not equality, since the hour that straddles the limit may add raw samples older than it.
  EXPECT_GE(raw, recent);
  EXPECT_GT(hours, 24u * 80);
  EXPECT_GE(days, 9u);
  // The three resolutions must come back as one sequence in time order, not one group after
  // another.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                             [](const UsageSample& a, const UsageSample& b) { return a.time < b.time; }));
}

TEST_F(UsageHistoryTest, DailyMaximaOlderThanFiveYearsGo) {
  ASSERT_EQ(AppendUsageHistory(quotas_.get(), {{"D:/Users/Ann", kNow - 6 * 365 * kDay, 1},
                                               {"D:/Users/Ann", kNow - 4 * 365 * kDay, 2}}),
            ERROR_SUCCESS);
  // The ages are 2190 and 1460 days, on either side of five years (1825). One pass also takes the
  // younger sample straight from raw to a daily maximum, without an hourly stage in between.
  ASSERT_EQ(CompactUsageHistory(quotas_.get(), kNow), ERROR_SUCCESS);
  std::vector<UsageSample> all = Read("D:/Users/Ann");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].bytes, 2u);
  EXPECT_EQ(all[0].resolution, UsageResolution::kDayMaximum);
}

TEST_F(UsageHistoryTest, TheHistoryGoesWithTheDefinition) {
  ASSERT_EQ(AppendUsageHistory(quotas_.get(), {{"D:/Users/Ann", kNow, 5}}), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyA(quotas_.get(), "D:/Users/Ann"), ERROR_SUCCESS);
  std::vector<UsageSample> none;
  EXPECT_EQ(ReadUsageHistory(quotas_.get(), "D:/Users/Ann", 0, &none), ERROR_FILE_NOT_FOUND);
  Define("D:/Users/Ann");
  // Read also expects ERROR_SUCCESS, so a new definition without samples differs from a missing
  // one, and the old sample does not come back with the name.
  EXPECT_TRUE(Read("D:/Users/Ann").empty());
}

TEST_F(UsageHistoryTest, RightsAreThoseOfTheKey) {
  ScopedKey read_only;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quotas", 0, KEY_READ, read_only.out()),
            ERROR_SUCCESS);
  EXPECT_EQ(AppendUsageHistory(read_only.get(), {{"D:/Users/Ann", kNow, 5}}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CompactUsageHistory(read_only.get(), kNow), ERROR_ACCESS_DENIED);
  std::vector<UsageSample> samples;
  EXPECT_EQ(ReadUsageHistory(read_only.get(), "D:/Users/Ann", 0, &samples), ERROR_SUCCESS);
  // A handle that was never opened is reported as such, before the name matters.
  EXPECT_EQ(ReadUsageHistory(reinterpret_cast<HKEY>(0x1234), "x", 0, &samples),
            ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace zarvel::host
