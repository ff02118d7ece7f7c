// For tests of any layer: a fresh store in a temporary directory for the life of
// the object. While it lives this process is the computer COMPUTER (LOCALPC
// unless given) and the user "tester", waits are skipped, and ZARVEL_STORE names
// the store; the process's store connection is dropped on both ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace zarvel::host {
class Store;
}

namespace zarvel::test {

inline constexpr char kTestComputer[] = "LOCALPC";
inline constexpr char kTestUser[] = "tester";
inline constexpr char kTestHost[] = "testhost";

// The variables every test process and the programs it starts see:
// ZARVEL_STORE, ZARVEL_COMPUTERNAME, ZARVEL_USERNAME, ZARVEL_SLEEP_SCALE (0),
// ZARVEL_HOST (kTestHost) and ZARVEL_PIPE_LISTEN (loopback).
void SetTestEnvironment(const std::string& store, const std::string& computer = kTestComputer);

// A fresh store for one test: a file in DIR, or, when ZARVEL_TEST_POSTGRES holds
// the locator of a test cluster (tests/support/postgres_fixture.sh), a schema of
// its own in that database.
std::string NewStoreLocator(const TempDir& dir);
// Whether the tests run on PostgreSQL (ZARVEL_TEST_POSTGRES is set).
bool TestsOnPostgres();
// The login of the test cluster that is in zarvel_read only.
inline constexpr char kPostgresReader[] = "zarvel_reader";

// Another connection to STORE's database, as another process has one.
std::shared_ptr<host::Store> OtherConnection(const host::Store& store);
// Waits until HERE has heard of a write that another connection committed
// after HERE's change counter stood at SEEN: at once on SQLite; on PostgreSQL
// with its notification, just after the commit (at most 5 s).
void HearOtherConnection(host::Store& here, uint64_t seen);

// Skips the calling test on PostgreSQL: it is about the store file itself.
#define ZARVEL_SKIP_ON_POSTGRES(why)                                  \
  do {                                                                \
    if (::zarvel::test::TestsOnPostgres()) GTEST_SKIP() << (why);     \
  } while (0)

class TempStore {
 public:
  explicit TempStore(const std::string& computer = kTestComputer);
  ~TempStore();
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  const TempDir& temp() const { return dir_; }
  std::string dir() const { return dir_.path().string(); }
  const std::string& path() const { return path_; }
  // This process may only read the store from now on, or may write again: the
  // file's mode (0444, 0644), or on PostgreSQL a login in zarvel_read only.
  // The process's store connection is dropped.
  void MakeReadOnly();
  void MakeWritable();

 private:
  TempDir dir_;
  std::string path_;
};

}  // namespace zarvel::test

namespace zarvel::host {
using test::TempStore;  // the tests of the host layer's users name it so
}  // namespace zarvel::host
