/*
 * Checks which measurements the sampler queues by reading pending(), and flushes them into a key
 * of a temporary store. Times are offsets from a fixed start, so an hour passes without waiting.
 */
#include "service/usage_sampler.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/registry/scoped_key.h"
#include "tests/support/test_store.h"

namespace zarvel::service {
namespace {

constexpr int64_t kStart = 1'800'000'000;

std::vector<std::string> Names(const UsageSampler& sampler) {
  std::vector<std::string> names;
  for (const host::UsageRecord& r : sampler.pending()) names.push_back(r.name);
  return names;
}

TEST(UsageSamplerTest, StoresChangesAndAnHourlyHeartbeatOnly) {
  UsageSampler sampler;
  sampler.Measured("A", 100, kStart);
  sampler.Measured("B", 5, kStart);
  EXPECT_EQ(Names(sampler), (std::vector<std::string>{"A", "B"}));  // the first round: all
  host::TempStore store;
  host::ScopedKey quotas;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Q", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            quotas.out(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(sampler.Flush(quotas.get(), kStart), ERROR_SUCCESS);
  EXPECT_TRUE(sampler.pending().empty());

  sampler.Measured("A", 100, kStart + 10);  // unchanged
  sampler.Measured("B", 6, kStart + 10);    // changed
  EXPECT_EQ(Names(sampler), std::vector<std::string>{"B"});
  // B already has a place in the round, so its sample is overwritten there and the size stays 1.
  sampler.Measured("B", 7, kStart + 11);  // twice in a round: the later one
  ASSERT_EQ(sampler.pending().size(), 1u);
  EXPECT_EQ(sampler.pending()[0].bytes, 7u);
  ASSERT_EQ(sampler.Flush(quotas.get(), kStart + 11), ERROR_SUCCESS);

  // The skipped measurement at +10 did not move A's time: 3600 s have passed since kStart, which
  // is no longer below the heartbeat. B was last queued at +11, 3589 s ago.
  sampler.Measured("A", 100, kStart + kUsageHeartbeatSeconds);  // an hour on: stored again
  sampler.Measured("B", 7, kStart + kUsageHeartbeatSeconds);    // 59:49 since its last
  EXPECT_EQ(Names(sampler), std::vector<std::string>{"A"});
  sampler.Forget("A");
  EXPECT_TRUE(sampler.pending().empty());
}

TEST(UsageSamplerTest, AFailedAppendStoresThoseDefinitionsAgainNextRound) {
  host::TempStore store;
  host::ScopedKey quotas;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Q", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            quotas.out(), nullptr),
            ERROR_SUCCESS);
  // A second handle on the same key, without write access, makes the append fail.
  host::ScopedKey read_only;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Q", 0, KEY_READ, read_only.out()), ERROR_SUCCESS);
  UsageSampler sampler;
  sampler.Measured("A", 1, kStart);
  EXPECT_EQ(sampler.Flush(read_only.get(), kStart), ERROR_ACCESS_DENIED);
  // Same bytes after 10 s: this would be skipped if the failed Flush had left A in last_.
  sampler.Measured("A", 1, kStart + 10);
  EXPECT_EQ(Names(sampler), std::vector<std::string>{"A"});
}

}  // namespace
}  // namespace zarvel::service
