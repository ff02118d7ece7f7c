// The host registry against raw SQLite doing the same work on a file with the
// same schema and settings (bench/support/sqlite_baseline.h), in one run, the
// two sides alternating (bench/support/comparison.h):
//   registry-set    1,000 RegSetValueExA of a 456-byte REG_MULTI_SZ a run, each
//                   its own transaction
//   registry-query  20 passes of RegQueryValueExA over those values
//   registry-walk   a full RegEnumKeyExA walk of a key with 100,000 subkeys,
//                   against one ordered scan of the same rows
// Usage: registry_bench [VALUES [SUBKEYS]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "bench/support/comparison.h"
#include "bench/support/sqlite_baseline.h"
#include "tests/support/test_store.h"

namespace {


using zarvel::bench::Seconds;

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
  using zarvel::bench::Alternate;
  using zarvel::bench::Figures;
  using zarvel::bench::Report;
  const int values = argc > 1 ? std::atoi(argv[1]) : 1000;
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
  // Each run writes the same names again: a durable transaction a value on both sides.
  auto sets = Alternate(
      zarvel::bench::kMinimumRuns,
      [&] {
        return Seconds([&] {
          for (const std::string& n : names)
            if (LONG e = RegSetValueExA(key, n.c_str(), 0, REG_MULTI_SZ, bytes, size)) error = e;
        });
      },
      [&] {
        return Seconds([&] {
          for (const std::string& n : names)
            if (DWORD e = raw->SetValue(n, REG_MULTI_SZ, data)) error = static_cast<long>(e);
        });
      });
  if (error) return Fail("set", error);

  std::vector<BYTE> buffer(1024);
  constexpr int kQueryPasses = 20;  // queries are cheap: each run reads every value this often
  auto queries = Alternate(
      zarvel::bench::kMinimumRuns,
      [&] {
        return Seconds([&] {
          for (int pass = 0; pass < kQueryPasses; ++pass)
            for (const std::string& n : names) {
              DWORD type = 0, length = static_cast<DWORD>(buffer.size());
              if (LONG e = RegQueryValueExA(key, n.c_str(), nullptr, &type, buffer.data(), &length))
                error = e;
            }
        });
      },
      [&] {
        return Seconds([&] {
          for (int pass = 0; pass < kQueryPasses; ++pass)
            for (const std::string& n : names) {
              DWORD type = 0, length = static_cast<DWORD>(buffer.size());
              if (DWORD e = raw->GetValue(n, &type, buffer.data(), &length))
                error = static_cast<long>(e);
            }
        });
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
  auto walks = Alternate(
      zarvel::bench::kMinimumRuns,
      [&] {
        return Seconds([&] {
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
      },
      [&] { return Seconds([&] { raw->ScanSubkeys(&scanned); }); });
  RegCloseKey(many);
  if (error) return Fail("enumeration", error);
  if (walked != static_cast<DWORD>(subkeys) || scanned != static_cast<DWORD>(subkeys))
    return Fail("counting the subkeys", static_cast<long>(walked));

  auto raw_over_host = [](double host, double raw_time) { return raw_time / host; };
  Report("registry-set", Figures(sets, raw_over_host),
         std::to_string(values) + " values of 456 bytes a run");
  Report("registry-query", Figures(queries, raw_over_host),
         std::to_string(values * kQueryPasses) + " queries a run");
  Report("registry-walk", Figures(walks, [](double a, double b) { return a / b; }),
         std::to_string(subkeys) + " subkeys");
  return 0;
}
