// Export and import of many quota definitions on the registry path, against the
// session calls they are built on, measured in the same run:
//
//   export  vs  ZVGetQuota of every definition (goal: within 1.3x)
//   import  vs  ZVSetQuota of every definition (goal: within 1.3x)
//
// Usage: transfer_bench [COUNT]   (default 100000). Works in a temporary store.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api/product_names.h"
#include "api/quota_fields.h"
#include "platform/machines.h"
#include "platform/registry.h"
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

// The product keys an installer makes, with the service marked not serving.
void Install(const char* machine) {
  Check(zarvel::host::AddMachine(machine, "") == ERROR_SUCCESS, "AddMachine");
  HKEY root = nullptr;
  Check(RegConnectRegistryA(machine, HKEY_LOCAL_MACHINE, &root) == ERROR_SUCCESS, "connect");
  for (const char* path : {zarvel::kQuotasKey, zarvel::kTemplatesKey}) {
    HKEY key = nullptr;
    Check(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
              ERROR_SUCCESS,
          "create key");
    RegCloseKey(key);
  }
  HKEY server = nullptr;
  Check(RegOpenKeyExA(root, zarvel::kServerKey, 0, KEY_ALL_ACCESS, &server) == ERROR_SUCCESS,
        "open server key");
  DWORD zero = 0;
  RegSetValueExA(server, zarvel::kConnectedApiValue, 0, REG_DWORD,
                 reinterpret_cast<const BYTE*>(&zero), sizeof zero);
  RegCloseKey(server);
  RegCloseKey(root);
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  Check(count > 0, "COUNT");
  char pattern[] = "/tmp/zarvel-transfer-bench-XXXXXX";
  Check(mkdtemp(pattern) != nullptr, "mkdtemp");
  std::filesystem::path dir = pattern;
  setenv("ZARVEL_STORE", (dir / "store.db").c_str(), 1);
  setenv("ZARVEL_COMPUTERNAME", "BENCHPC", 1);
  Install("BENCHPC");
  Install("BENCH1");
  Install("BENCH2");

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
  std::printf("ZVExportQuotas       %.3f s   ratio to gets %.2f (goal <= 1.30)\n", exported,
              exported / gets);
  std::printf("ZVImportQuotas       %.3f s   ratio to sets %.2f (goal <= 1.30)\n", imported,
              imported / sets);
  std::filesystem::remove_all(dir);
  return 0;
}
