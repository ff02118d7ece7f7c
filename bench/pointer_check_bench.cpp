// Benchmark of the pointer checks of the exported functions.
//
// ZVGetQuota checks its name (readable up to its NUL) and its record (writable
// over 64928 bytes) before anything else. The checks alone, measured on the same
// name and record in the same run, against the whole ZVGetQuota on the registry
// path: the median of several rounds of each. Goal: the checks cost under 5% of
// a ZVGetQuota.
//
//   pointer_check_bench [CALLS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "api/argument_checks.h"
#include "api/quota_fields.h"
#include "api/test_machines.h"
#include "tests/support/test_store.h"
#include "zvapi.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 7;
constexpr char kName[] = "D:\\Users\\Staff";

[[noreturn]] void Fail(const char* what, long code) {
  std::fprintf(stderr, "pointer_check_bench: %s: %ld\n", what, code);
  std::exit(1);
}

template <class Body>
double MedianSecondsPerCall(int calls, Body body) {
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i) body();
    rounds.push_back(std::chrono::duration<double>(Clock::now() - start).count() / calls);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
  zarvel::host::TempStore store;
  if (long r = zarvel::api::testing::InstallProduct("STORE1")) Fail("install", r);
  ZVSession* session = nullptr;
  if (int32_t r = ZVInit("STORE1", &session)) Fail("ZVInit", r);
  auto record = std::make_unique<QuotaRecord>();
  std::memset(record.get(), 0, sizeof(QuotaRecord));
  zarvel::api::InitQuotaRecord(record.get());
  if (int32_t r = ZVSetQuota(session, kName, record.get())) Fail("ZVSetQuota", r);

  const double get = MedianSecondsPerCall(calls, [&] {
    if (int32_t r = ZVGetQuota(session, kName, record.get())) Fail("ZVGetQuota", r);
  });
  int bad = 0;
  const double checks = MedianSecondsPerCall(calls, [&] {
    bad += !zarvel::api::IsReadableText(kName);
    bad += !zarvel::api::IsWritable(record.get(), sizeof(QuotaRecord));
  });
  if (bad != 0) Fail("checks refused good pointers", bad);
  ZVExit(session);
  std::printf("ZVGetQuota %.2f us, its pointer checks %.3f us: %.2f%% of the call (goal < 5%%)\n",
              get * 1e6, checks * 1e6, 100 * checks / get);
  return 0;
}
