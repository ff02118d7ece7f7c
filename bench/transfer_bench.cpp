// Export and import of many quota definitions on the registry path, against the
// session calls they are built on, measured in the same run:
//
//   export  vs  ZVGetQuota of every definition (goal: within 1.3x)
//   import  vs  ZVSetQuota of every definition (goal: within 1.3x)
//
// The export also walks the enumeration (first and next on the registry
// path), which the gets alone do not; its time is printed too.
//
// Usage: transfer_bench [COUNT]   (default 100000). Works in a temporary store.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/quota_fields.h"
#include "api/test_machines.h"
#include "tests/support/test_store.h"
#include "zvapi.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "transfer_bench: %s failed\n", what);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  Check(count > 0, "COUNT");
  zarvel::host::TempStore store("BENCHPC");
  std::filesystem::path dir = store.dir();
  for (const char* machine : {"BENCHPC", "BENCH1", "BENCH2"}) {
    Check(zarvel::api::testing::InstallProduct(machine) == ERROR_SUCCESS, "InstallProduct");
  }

  std::vector<std::string> names;
  names.reserve(count);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "D:\\USERS\\U%07d", i);
    names.push_back(name);
  }
  QuotaRecord record;
  std::memset(&record, 0, sizeof record);
  zarvel::api::InitQuotaRecord(&record);
  std::strcpy(record.UserMachine, "PC-OF-THE-USER");
  std::strcpy(record.AdminMailAddress, "quota-admin@example.org");
  record.Level[0].Enabled = 1;
  record.Level[0].Threshold = 87.5;

  ZVSession* session = nullptr;
  Check(ZVInit("BENCH1", &session) == 0, "ZVInit");
  Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    record.Quota = 1000000u + static_cast<uint64_t>(i);
    Check(ZVSetQuota(session, names[i].c_str(), &record) == 0, "ZVSetQuota");
  }
  double sets = Seconds(start);

  start = Clock::now();
  for (int i = 0; i < count; ++i) {
    Check(ZVGetQuota(session, names[i].c_str(), &record) == 0, "ZVGetQuota");
  }
  double gets = Seconds(start);

  // What an export needs besides the gets: the count and the enumeration.
  start = Clock::now();
  uint32_t counted = 0;
  Check(ZVGetQuotaCount(session, &counted) == 0 && counted == static_cast<uint32_t>(count),
        "ZVGetQuotaCount");
  const char* name = nullptr;
  for (int32_t rc = ZVFirstQuota(session, &name); rc == 0; rc = ZVNextQuota(session, &name)) {
  }
  double walk = Seconds(start);
  ZVExit(session);

  std::string file = (dir / "quotas.txt").string();
  start = Clock::now();
  Check(ZVExportQuotas("BENCH1", file.c_str()) == 0, "ZVExportQuotas");
  double exported = Seconds(start);

  start = Clock::now();
  Check(ZVImportQuotas("BENCH2", file.c_str()) == 0, "ZVImportQuotas");
  double imported = Seconds(start);

  uint32_t copied = 0;
  Check(ZVInit("BENCH2", &session) == 0, "ZVInit");
  ZVGetQuotaCount(session, &copied);
  ZVExit(session);
  Check(copied == static_cast<uint32_t>(count), "import count");

  std::printf("definitions          %d\n", count);
  std::printf("ZVSetQuota x N       %.3f s\n", sets);
  std::printf("ZVGetQuota x N       %.3f s\n", gets);
  std::printf("enumeration alone    %.3f s\n", walk);
  std::printf("ZVExportQuotas       %.3f s   ratio to gets %.2f (goal <= 1.30), "
              "to gets + enumeration %.2f\n",
              exported, exported / gets, exported / (gets + walk));
  std::printf("ZVImportQuotas       %.3f s   ratio to sets %.2f (goal <= 1.30)\n", imported,
              imported / sets);
  return 0;
}
