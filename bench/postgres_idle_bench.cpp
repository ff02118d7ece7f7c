// Benchmark of idle services on one PostgreSQL (a throwaway cluster of its own,
// bench/support/postgres_cluster.h): 100 machines of 10 quota definitions
// each, one zvservice --interval 1000 for each, all on one database. Once every
// service has ended its first round and a few more rounds have passed, the
// statements the server receives are counted over five windows of 2 seconds:
// the server logs every statement it runs (log_statement = 'all'), at once and
// whoever sends it, and the lines of statements ("statement:" for simple
// queries, "execute" for prepared ones) that the windows added are counted.
// The count is checked first on a statement of this process's own. Goal
// "pg-idle-services" (bench/support/goals.cpp). Without PostgreSQL it prints
// "skipped: " and why, and exits 0.
//
//   postgres_idle_bench [SERVICES]   (default 100)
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
#include "api/test_machines.h"
#include "bench/support/comparison.h"
#include "bench/support/postgres_cluster.h"
#include "platform/process/background_process.h"
#include "platform/store/store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"
#include "zvapi.h"

namespace {

using namespace zarvel;

constexpr int kDefinitions = 10;
constexpr int kWindows = 5;
constexpr int kWindowSeconds = 2;
constexpr int kSettleSeconds = 5;  // a few rounds of --interval 1000 after the first

[[noreturn]] void Fail(const std::string& what, long code) {
  std::fprintf(stderr, "postgres_idle_bench: %s: %ld\n", what.c_str(), code);
  std::exit(1);
}

// Counts the statements the server logged since the last call.
class StatementLog {
 public:
  explicit StatementLog(std::string path) : path_(std::move(path)) { Count(); }
  uint64_t Count() {
    std::ifstream in(path_);
    in.seekg(static_cast<std::streamoff>(offset_));
    uint64_t count = 0;
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written: counted next time
      offset_ += line.size() + 1;
      if (line.find("LOG:  statement: ") != std::string::npos ||
          line.find("LOG:  execute ") != std::string::npos)
        ++count;
    }
    return count;
  }

 private:
  std::string path_;
  size_t offset_ = 0;
};

std::string MachineName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "FS%03d", i);
  return name;
}

// MACHINE with the product, its disk D at DISK and the definitions
// D:\Users\U0 ... (directories of DISK).
void MakeServer(const std::string& machine, const std::string& disk) {
  if (long r = api::testing::InstallProduct(machine.c_str())) Fail("install " + machine, r);
  if (long r = api::testing::WithKey(machine.c_str(), "SYSTEM\\ZarvelHost\\Disks", [&](HKEY key) {
        return RegSetValueExA(key, "D", 0, REG_SZ, reinterpret_cast<const BYTE*>(disk.c_str()),
                              static_cast<DWORD>(disk.size() + 1));
      }))
    Fail("disk D of " + machine, r);
  ZVSession* session = nullptr;
  if (int32_t r = ZVInit(machine.c_str(), &session)) Fail("ZVInit", r);
  QuotaRecord record;
  std::memset(&record, 0, sizeof(record));
  api::InitQuotaRecord(&record);
  record.Quota = 1000000;
  for (int i = 0; i < kDefinitions; ++i)
    if (int32_t r = ZVSetQuota(session, ("D:\\Users\\U" + std::to_string(i)).c_str(), &record))
      Fail("ZVSetQuota", r);
  ZVExit(session);
}

}  // namespace

int main(int argc, char** argv) {
  const int services = argc > 1 ? std::atoi(argv[1]) : 100;
  bench::PostgresCluster cluster;
  if (!cluster.ready()) bench::SkipPostgres(cluster);
  test::TempDir dir("pg-idle");
  test::SetTestEnvironment(cluster.SchemaLocator("idle"), "FS000");
  const std::string disk = dir.Dir("disk");
  for (int i = 0; i < kDefinitions; ++i) dir.File("disk/Users/U" + std::to_string(i) + "/data", 1000);
  for (int i = 0; i < services; ++i) MakeServer(MachineName(i), disk);

  std::vector<std::unique_ptr<host::BackgroundProcess>> running;
  for (int i = 0; i < services; ++i) {
    const std::string base = dir.Path(MachineName(i));
    running.push_back(host::BackgroundProcess::Start(
        {std::string(ZARVEL_BIN_DIR) + "/zvservice", "--machine", MachineName(i), "--interval",
         "1000"},
        {}, base + ".out", base + ".err"));
    if (running.back() == nullptr) Fail("zvservice", i);
  }
  const std::string measured = "measured " + std::to_string(kDefinitions) + " quota object(s)";
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < services; ++i) {
    const std::string base = dir.Path(MachineName(i));
    while (test::ReadFile(base + ".out").find(measured) == std::string::npos) {
      if (std::chrono::steady_clock::now() - started > std::chrono::minutes(5))
        Fail("no first round of " + MachineName(i) + ": " + test::ReadFile(base + ".err"), -1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  const double first_rounds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));

  if (std::string why = cluster.Superuser("ALTER SYSTEM SET log_statement = 'all'");
      !why.empty() || !(why = cluster.Superuser("SELECT pg_reload_conf()")).empty())
    Fail("statement logging: " + why, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every server process reloads
  StatementLog log(cluster.ServerLog());
  {
    // The count sees a statement: one of this process's own.
    DWORD error = 0;
    std::shared_ptr<host::Store> store = host::CurrentStore(&error);
    host::MachineRoots roots;
    if (!store || store->FindMachine("FS000", &roots)) Fail("FindMachine", static_cast<long>(error));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (log.Count() == 0) Fail("the server's log counts no statements", 0);
  }
  std::vector<double> per_second;
  for (int window = 0; window < kWindows; ++window) {
    log.Count();
    std::this_thread::sleep_for(std::chrono::seconds(kWindowSeconds));
    per_second.push_back(static_cast<double>(log.Count()) / kWindowSeconds);
  }
  for (auto& service : running) service->Terminate();
  for (auto& service : running)
    if (int status = service->Wait(); status != 0) Fail("zvservice exit", status);

  char detail[160];
  std::snprintf(detail, sizeof detail,
                "%d services of %d definitions, --interval 1000, %d-second windows, first rounds "
                "%.1f s, counted in the server's statement log",
                services, kDefinitions, kWindowSeconds, first_rounds);
  bench::Report("pg-idle-services", per_second, detail);
  return 0;
}
