/*
 * Points the process at a fresh store through environment variables, either a SQLite file or a
 * schema of a PostgreSQL cluster, chosen by ZARVEL_TEST_POSTGRES. TempStore closes the current
 * store whenever it changes the locator or the access rights, so that a connection opened earlier
 * is not used on.
 */
#include "tests/support/test_store.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "platform/store/machines.h"
#include "platform/store/store.h"

namespace zarvel::test {

void SetTestEnvironment(const std::string& store, const std::string& computer) {
  setenv("ZARVEL_STORE", store.c_str(), 1);
  setenv("ZARVEL_COMPUTERNAME", computer.c_str(), 1);
  setenv("ZARVEL_USERNAME", kTestUser, 1);
  setenv("ZARVEL_SLEEP_SCALE", "0", 1);
  setenv("ZARVEL_HOST", kTestHost, 1);
  setenv("ZARVEL_PIPE_LISTEN", "127.0.0.1", 1);  // tests talk to loopback only
}

bool TestsOnPostgres() {
  const char* base = std::getenv("ZARVEL_TEST_POSTGRES");
  // A variable that is set but empty counts as unset.
  return base != nullptr && *base != '\0';
}

std::string NewStoreLocator(const TempDir& dir) {
  if (!TestsOnPostgres()) return dir.Path("store.db");
  static std::atomic<unsigned> sequence{0};
  std::string base = std::getenv("ZARVEL_TEST_POSTGRES");
  std::string schema = "t";
  // Process, sequence number and clock keep parallel runs apart: process 4711, first call, clock
  // 98765 gives "t4711_0_98765_".
  for (long long part : {static_cast<long long>(getpid()), static_cast<long long>(sequence++),
                         static_cast<long long>(
                             std::chrono::steady_clock::now().time_since_epoch().count())}) {
    schema += std::to_string(part);
    schema += '_';
  }
  std::string locator = base;
  // The base may already carry parameters, and a second question mark would not start a new one.
  locator += base.find('?') == std::string::npos ? '?' : '&';
  // %3D is an encoded equals sign, needed inside the value of options.
  locator += "options=-csearch_path%3D";
  locator += schema;
  return locator;
}

TempStore::TempStore(const std::string& computer) : dir_("store"), path_(NewStoreLocator(dir_)) {
  SetTestEnvironment(path_, computer);
  host::CloseCurrentStore();
}

TempStore::~TempStore() { host::CloseCurrentStore(); }

std::shared_ptr<host::Store> OtherConnection(const host::Store& store) {
  std::shared_ptr<host::Store> other;
  if (host::OpenStore(store.path(), &other) != ERROR_SUCCESS) return nullptr;
  return other;
}

void HearOtherConnection(host::Store& here, uint64_t seen) {
  if (TestsOnPostgres()) here.WaitForChange(seen, 5000);
}

void TempStore::MakeReadOnly() {
  // Closed first, because an open file descriptor keeps the rights it was opened with.
  host::CloseCurrentStore();
  if (TestsOnPostgres()) {
    // The ampersand fits because NewStoreLocator has already added a parameter to path_.
    std::string reader = path_ + "&user=" + kPostgresReader;  // the last user= counts
    setenv("ZARVEL_STORE", reader.c_str(), 1);
  } else {
    chmod(path_.c_str(), 0444);
  }
}

void TempStore::MakeWritable() {
  host::CloseCurrentStore();
  if (TestsOnPostgres())
    setenv("ZARVEL_STORE", path_.c_str(), 1);
  else
    chmod(path_.c_str(), 0644);
}

}  // namespace zarvel::test
