// Export and import of many quota definitions on the registry path, against the
// session calls they must make, in one run, the sides alternating
// (bench/support/comparison.h):
//
//   export  ZVExportQuotas / ZVGetQuotaCount, the ZVFirstQuota/ZVNextQuota
//           walk and a ZVGetQuota of every definition
//   import  ZVImportQuotas of that file into a fresh machine / ZVSetQuota of
//           every definition into another fresh machine
//
// Usage: transfer_bench [COUNT]   (default 2,000). Works in a temporary store.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/quota_fields.h"
#include "api/test_machines.h"
#include "bench/support/comparison.h"
#include "tests/support/test_store.h"
#include "zvapi.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "transfer_bench: %s failed\n", what);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using zarvel::bench::Seconds;
  int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  Check(count > 0, "COUNT");
  zarvel::host::TempStore store("BENCHPC");
  std::filesystem::path dir = store.dir();
  for (const char* machine : {"BENCHPC", "BENCH1"})
    Check(zarvel::api::testing::InstallProduct(machine) == ERROR_SUCCESS, "InstallProduct");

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
  // The sets of COUNT new definitions on a fresh machine.
  auto set_all = [&](const std::string& machine) {
    Check(zarvel::api::testing::InstallProduct(machine.c_str()) == ERROR_SUCCESS, "InstallProduct");
    ZVSession* session = nullptr;
    Check(ZVInit(machine.c_str(), &session) == 0, "ZVInit");
    double s = Seconds([&] {
      for (int i = 0; i < count; ++i) {
        record.Quota = 1000000u + static_cast<uint64_t>(i);
        Check(ZVSetQuota(session, names[i].c_str(), &record) == 0, "ZVSetQuota");
      }
    });
    ZVExit(session);
    return s;
  };
  set_all("BENCH1");

  const std::string file = (dir / "quotas.txt").string();
  // What an export must do itself: the count, the enumeration and every get.
  auto exports = zarvel::bench::Alternate(
      zarvel::bench::kMinimumRuns,
      [&] {
        std::filesystem::remove(file);  // an export does not replace a file
        return Seconds([&] { Check(ZVExportQuotas("BENCH1", file.c_str()) == 0, "export"); });
      },
      [&] {
        ZVSession* session = nullptr;
        Check(ZVInit("BENCH1", &session) == 0, "ZVInit");
        double s = Seconds([&] {
          uint32_t counted = 0;
          Check(ZVGetQuotaCount(session, &counted) == 0 &&
                    counted == static_cast<uint32_t>(count),
                "ZVGetQuotaCount");
          const char* name = nullptr;
          QuotaRecord read;
          for (int32_t rc = ZVFirstQuota(session, &name); rc == 0;
               rc = ZVNextQuota(session, &name)) {
            std::string key = name;  // the next call may reuse the name's buffer
            Check(ZVGetQuota(session, key.c_str(), &read) == 0, "ZVGetQuota");
          }
        });
        ZVExit(session);
        return s;
      });
  // The import and the sets it makes, each into a machine of its own.
  int import_run = 0, set_run = 0;
  auto imports = zarvel::bench::Alternate(
      zarvel::bench::kMinimumRuns,
      [&] {
        std::string machine = "IMPORT" + std::to_string(import_run++);
        Check(zarvel::api::testing::InstallProduct(machine.c_str()) == ERROR_SUCCESS, "install");
        double s = Seconds([&] {
          Check(ZVImportQuotas(machine.c_str(), file.c_str()) == 0, "ZVImportQuotas");
        });
        ZVSession* session = nullptr;
        uint32_t copied = 0;
        Check(ZVInit(machine.c_str(), &session) == 0, "ZVInit");
        ZVGetQuotaCount(session, &copied);
        ZVExit(session);
        Check(copied == static_cast<uint32_t>(count), "import count");
        return s;
      },
      [&] { return set_all("SETS" + std::to_string(set_run++)); });
  auto ratio = [](double a, double b) { return a / b; };
  zarvel::bench::Report("export", zarvel::bench::Figures(exports, ratio),
                        std::to_string(count) + " definitions");
  zarvel::bench::Report("import", zarvel::bench::Figures(imports, ratio),
                        std::to_string(count) + " new definitions");
  return 0;
}
