// The cost of an idle zvservice: 1,000 quota definitions, each on a directory of
// its own holding one file, served with --interval 10000 while nothing changes.
// Once its first rounds are over (below), the service's CPU time (user and
// system, from /proc) and the statements every process sent to the store are
// counted over five windows of 12 seconds (a minute in all). Goals
// "enforce-idle-cpu" and "enforce-idle-statements" (bench/support/goals.cpp).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/quota_fields.h"
#include "bench/support/comparison.h"
#include "api/test_machines.h"
#include "platform/process/background_process.h"
#include "platform/store/store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"
#include "zvapi.h"

namespace {

using namespace zarvel;

constexpr int kDefinitions = 1000;
constexpr int kWindows = 5;
constexpr int kWindowSeconds = 12;
constexpr int kSettleSeconds = 12;  // one --interval and a little

[[noreturn]] void Fail(const std::string& what, long code) {
  std::fprintf(stderr, "service_idle_bench: %s: %ld\n", what.c_str(), code);
  std::exit(1);
}

// The CPU seconds (user + system) process PID has used.
double CpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name, which ends at the last ')': state is
  // field 3, utime 14 and stime 15.
  size_t end = stat.rfind(')');
  if (end == std::string::npos) Fail("no /proc stat of the service", pid);
  const char* p = stat.c_str() + end + 2;
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(p, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
    Fail("unreadable /proc stat of the service", pid);
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

uint64_t StoreStatements() {
  DWORD error = 0;
  std::shared_ptr<host::Store> store = host::CurrentStore(&error);
  if (!store) Fail("no store", static_cast<long>(error));
  return store->Statistics(true).statements;
}

}  // namespace

int main() {
  test::TempStore store("STORE1");
  if (long r = api::testing::InstallProduct("STORE1")) Fail("install", r);
  const std::string disk = store.temp().Dir("disk");
  if (long r = api::testing::WithKey("STORE1", "SYSTEM\\ZarvelHost\\Disks", [&](HKEY key) {
        return RegSetValueExA(key, "D", 0, REG_SZ, reinterpret_cast<const BYTE*>(disk.c_str()),
                              static_cast<DWORD>(disk.size() + 1));
      }))
    Fail("disk D", r);
  ZVSession* session = nullptr;
  if (int32_t r = ZVInit("STORE1", &session)) Fail("ZVInit", r);
  QuotaRecord record;
  std::memset(&record, 0, sizeof(record));
  api::InitQuotaRecord(&record);
  record.Quota = 1000000;
  for (int i = 0; i < kDefinitions; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "U%04d", i);
    store.temp().File("disk/Users/" + std::string(name) + "/data", 1000 + i);
    if (int32_t r = ZVSetQuota(session, ("D:\\Users\\" + std::string(name)).c_str(), &record))
      Fail("ZVSetQuota", r);
  }
  ZVExit(session);

  const std::string out = store.dir() + "/zvservice.out";
  auto service = host::BackgroundProcess::Start(
      {std::string(ZARVEL_BIN_DIR) + "/zvservice", "--machine", "STORE1", "--interval", "10000"},
      {}, out, store.dir() + "/zvservice.err");
  if (service == nullptr) Fail("zvservice", -1);
  const std::string measured = "measured " + std::to_string(kDefinitions) + " quota object(s)";
  auto started = std::chrono::steady_clock::now();
  while (test::ReadFile(out).find(measured) == std::string::npos) {
    if (std::chrono::steady_clock::now() - started > std::chrono::minutes(5))
      Fail("no first round: " + test::ReadFile(store.dir() + "/zvservice.err"), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double first_round =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The first round writes each definition's Status and the performance object;
  // after those writes the next round resolves every path once more. The
  // window starts after that, when nothing changes any more.
  std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));

  std::vector<double> cpu_per_minute, statements_per_second;
  for (int window = 0; window < kWindows; ++window) {
    const double cpu_before = CpuSeconds(service->pid());
    const uint64_t statements_before = StoreStatements();
    std::this_thread::sleep_for(std::chrono::seconds(kWindowSeconds));
    cpu_per_minute.push_back((CpuSeconds(service->pid()) - cpu_before) * 60.0 / kWindowSeconds);
    statements_per_second.push_back(static_cast<double>(StoreStatements() - statements_before) /
                                    kWindowSeconds);
  }
  service->Terminate();
  if (int status = service->Wait(); status != 0) Fail("zvservice exit", status);

  const std::string detail = std::to_string(kDefinitions) + " definitions, --interval 10000, " +
                             std::to_string(kWindowSeconds) + "-second windows, first round " +
                             std::to_string(first_round).substr(0, 4) + " s";
  bench::Report("enforce-idle-cpu", cpu_per_minute, detail);
  bench::Report("enforce-idle-statements", statements_per_second, detail);
  return 0;
}
