// The host registry against raw SQLite doing the same work on a file with the
// same schema and settings (bench/support/sqlite_baseline.h), in one run:
//   set    20,000 RegSetValueExA of a 456-byte REG_MULTI_SZ, each its own transaction
//   query  20,000 RegQueryValueExA of those values
//   enum   a full RegEnumKeyExA walk of a key with 100,000 subkeys, against one
//          ordered scan of the same rows
// Goals: set and query at least 0.5 of raw SQLite; the walk within 2x of the scan.
// Usage: registry_bench [VALUES [SUBKEYS]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "bench/support/sqlite_baseline.h"
#include "tests/support/test_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of RUNS timings, so that one hiccup of a shared machine does not decide.
double Best(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, Seconds(work));
  return best;
}

// 456 bytes shaped like a definition's "Data" value: NUL-ended entries and a final NUL.
std::string DataValue() {
  std::string data;
  for (int i = 0; data.size() < 440; ++i) data += "Field" + std::to_string(i) + ":" + "0" + '\0';
  data.resize(455, 'x');
  data += '\0';
  return data;
}

std::string Name(const char* prefix, int i) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%06d", prefix, i);
  return buffer;
}

int Fail(const char* what, long error) {
  std::fprintf(stderr, "registry_bench: %s failed: %ld\n", what, error);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int values = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int subkeys = argc > 2 ? std::atoi(argv[2]) : 100000;
  zarvel::host::TempStore store;
  auto raw = zarvel::host::SqliteBaseline::Create(store.dir() + "/baseline.db");
  if (!raw) return Fail("creating the baseline file", 0);
  const std::string data = DataValue();
  const auto* bytes = reinterpret_cast<const BYTE*>(data.data());
  const DWORD size = static_cast<DWORD>(data.size());

  HKEY key = nullptr;
  if (LONG e = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Bench\\Values", 0, nullptr, 0, KEY_ALL_ACCESS,
                               nullptr, &key, nullptr))
    return Fail("RegCreateKeyExA", e);
  std::vector<std::string> names;
  for (int i = 0; i < values; ++i) names.push_back(Name("V", i));

  long error = 0;
  double host_set = Seconds([&] {
    for (const std::string& n : names)
      if (LONG e = RegSetValueExA(key, n.c_str(), 0, REG_MULTI_SZ, bytes, size)) error = e;
  });
  double raw_set = Seconds([&] {
    for (const std::string& n : names)
      if (DWORD e = raw->SetValue(n, REG_MULTI_SZ, data)) error = static_cast<long>(e);
  });
  if (error) return Fail("set", error);

  std::vector<BYTE> buffer(1024);
  double host_query = Best(3, [&] {
    for (const std::string& n : names) {
      DWORD type = 0, length = static_cast<DWORD>(buffer.size());
      if (LONG e = RegQueryValueExA(key, n.c_str(), nullptr, &type, buffer.data(), &length))
        error = e;
    }
  });
  double raw_query = Best(3, [&] {
    for (const std::string& n : names) {
      DWORD type = 0, length = static_cast<DWORD>(buffer.size());
      if (DWORD e = raw->GetValue(n, &type, buffer.data(), &length)) error = static_cast<long>(e);
    }
  });
  if (error) return Fail("query", error);
  RegCloseKey(key);

  std::vector<std::string> keys;
  for (int i = 0; i < subkeys; ++i) keys.push_back(Name(i % 2 ? "k" : "K", i));
  HKEY many = nullptr;
  if (LONG e = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Bench\\Many", 0, nullptr, 0, KEY_ALL_ACCESS,
                               nullptr, &many, nullptr))
    return Fail("RegCreateKeyExA", e);
  if (LONG e = zarvel::host::CreateSubkeys(many, keys)) return Fail("CreateSubkeys", e);
  if (DWORD e = raw->CreateSubkeys(keys)) return Fail("baseline CreateSubkeys", static_cast<long>(e));
  DWORD walked = 0, scanned = 0;
  // Each walk opens the key anew, so that it pays for its own scan.
  double host_enum = Best(3, [&] {
    char name[256];
    walked = 0;
    HKEY fresh = nullptr;
    if (LONG e = RegOpenKeyExA(many, nullptr, 0, KEY_READ, &fresh)) {
      error = e;
      return;
    }
    for (DWORD i = 0;; ++i) {
      DWORD length = sizeof name;
      LONG e = RegEnumKeyExA(fresh, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (e == ERROR_NO_MORE_ITEMS) break;
      if (e) {
        error = e;
        break;
      }
      ++walked;
    }
    RegCloseKey(fresh);
  });
  double raw_scan = Best(3, [&] { raw->ScanSubkeys(&scanned); });
  RegCloseKey(many);
  if (error) return Fail("enumeration", error);
  if (walked != static_cast<DWORD>(subkeys) || scanned != static_cast<DWORD>(subkeys))
    return Fail("counting the subkeys", static_cast<long>(walked));

  std::printf("set    %6d x RegSetValueExA   %8.0f/s   raw SQLite %8.0f/s   ratio %.2f (goal >= 0.5)\n",
              values, values / host_set, values / raw_set, raw_set / host_set);
  std::printf("query  %6d x RegQueryValueExA %8.0f/s   raw SQLite %8.0f/s   ratio %.2f (goal >= 0.5)\n",
              values, values / host_query, values / raw_query, raw_query / host_query);
  std::printf("enum   %6d subkeys: walk %.1f ms, one ordered scan %.1f ms, walk/scan %.2f (goal <= 2)\n",
              subkeys, host_enum * 1e3, raw_scan * 1e3, host_enum / raw_scan);
  return 0;
}
