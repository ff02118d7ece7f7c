// For tests of any layer: a fresh store in a temporary directory for the life of
// the object. While it lives this process is the computer COMPUTER (LOCALPC
// unless given) and the user "tester", waits are skipped, and ZARVEL_STORE names
// the store; the process's store connection is dropped on both ends.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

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

class TempStore {
 public:
  explicit TempStore(const std::string& computer = kTestComputer);
  ~TempStore();
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  const TempDir& temp() const { return dir_; }
  std::string dir() const { return dir_.path().string(); }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

}  // namespace zarvel::test

namespace zarvel::host {
using test::TempStore;  // the tests of the host layer's users name it so
}  // namespace zarvel::host
