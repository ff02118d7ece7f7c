// zvimport of a 2,000-line file on the registry path against a small C program
// that makes the 2,000 ZVSetQuota calls of the same records (setquota_loop),
// each on a fresh store of its own, the two alternating run by run
// (bench/support/comparison.h). Goal "zvimport": the import within 1.3 times
// the calls (its parsing costs little).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/comparison.h"
#include "bench/support/timed_command.h"
#include "platform/process/process.h"

namespace {

constexpr int kDefinitions = 2000;

// One import line; the same record as setquota_loop's definition I.
std::string RecordLine(int i) {
  char line[256];
  std::snprintf(line, sizeof line,
                "D:\\USERS\\U%05d,%d,1,1,60,1,0,U%05d,ADMIN,u%05d@x,admin@x,notify,alert,-u,-a,"
                "1,75,0,1,0,1,90,1,1,1,1,100,2,1,1\n",
                i, 5000000 + i, i, i);
  return line;
}

std::string Bin(const std::string& name) { return std::string(ZARVEL_BIN_DIR) + "/" + name; }

// A fresh store with STORE1 installed, in its own temporary directory.
zarvel::host::ProcessOptions FreshStore(const std::string& dir) {
  zarvel::host::ProcessOptions options = zarvel::bench::EmptyStoreOptions(dir);
  for (auto args : {std::vector<std::string>{"machine", "add", "STORE1"},
                    std::vector<std::string>{"install", "STORE1"}}) {
    args.insert(args.begin(), Bin("zvhost"));
    if (zarvel::host::RunProcess(args, options).exit_status != 0) {
      std::fprintf(stderr, "zvhost %s failed\n", args[1].c_str());
      std::exit(1);
    }
  }
  return options;
}

}  // namespace

int main() {
  std::string base = (std::filesystem::temp_directory_path() / "zarvel-zvimport-bench").string();
  std::string dir = base + "/store";
  std::string file = base + "/quotas.csv";
  std::filesystem::create_directories(base);
  {
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr) return 1;
    std::fputs("header\n", out);
    for (int i = 0; i < kDefinitions; ++i) std::fputs(RecordLine(i).c_str(), out);
    std::fclose(out);
  }
  auto times = zarvel::bench::Alternate(
      zarvel::bench::kMinimumRuns,
      [&] {
        return zarvel::bench::CommandSeconds(Bin("zvimport") + " g STORE1 < " + file,
                                             FreshStore(dir));
      },
      [&] {
        return zarvel::bench::CommandSeconds(
            Bin("setquota_loop") + " STORE1 " + std::to_string(kDefinitions), FreshStore(dir));
      });
  std::filesystem::remove_all(base);
  zarvel::bench::Report("zvimport",
                        zarvel::bench::Figures(times, [](double a, double b) { return a / b; }),
                        std::to_string(kDefinitions) + " lines");
  return 0;
}
