// registry_writer PREFIX COUNT: a load for the multi-process tests of the
// registry. Makes COUNT keys SOFTWARE\Writer\PREFIX-N\L1\L2\L3 below the local
// HKEY_LOCAL_MACHINE, each with a value "Data" that names it, and reads back a
// value written earlier after every write. Any error is printed and ends the run
// with status 1; the tests kill it mid-run to check that no half key is left.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"

namespace {

int Fail(const char* what, LONG error, int n) {
  std::fprintf(stderr, "registry_writer: %s of key %d: error %ld\n", what, n, static_cast<long>(error));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: registry_writer PREFIX COUNT\n");
    return 2;
  }
  const std::string prefix = argv[1];
  const int count = std::atoi(argv[2]);
  for (int n = 0; n < count; ++n) {
    std::string name = prefix + "-" + std::to_string(n);
    std::string path = "SOFTWARE\\Writer\\" + name + "\\L1\\L2\\L3";
    HKEY key = nullptr;
    if (LONG e = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr))
      return Fail("create", e, n);
    std::string data = name + '\0' + '\0';
    if (LONG e = RegSetValueExA(key, "Data", 0, REG_MULTI_SZ,
                                reinterpret_cast<const BYTE*>(data.data()),
                                static_cast<DWORD>(data.size())))
      return Fail("set", e, n);
    RegCloseKey(key);
    std::string earlier = "SOFTWARE\\Writer\\" + prefix + "-" + std::to_string(n / 2) + "\\L1\\L2\\L3";
    if (LONG e = RegOpenKeyExA(HKEY_LOCAL_MACHINE, earlier.c_str(), 0, KEY_READ, &key))
      return Fail("open", e, n / 2);
    char buffer[256];
    DWORD size = sizeof buffer, type = 0;
    LONG e = RegQueryValueExA(key, "Data", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (e) return Fail("query", e, n / 2);
  }
  return 0;
}
