#include "tests/support/test_store.h"

#include <stdlib.h>

#include "platform/store/machines.h"

namespace zarvel::test {

void SetTestEnvironment(const std::string& store, const std::string& computer) {
  setenv("ZARVEL_STORE", store.c_str(), 1);
  setenv("ZARVEL_COMPUTERNAME", computer.c_str(), 1);
  setenv("ZARVEL_USERNAME", kTestUser, 1);
  setenv("ZARVEL_SLEEP_SCALE", "0", 1);
  setenv("ZARVEL_HOST", kTestHost, 1);
  setenv("ZARVEL_PIPE_LISTEN", "127.0.0.1", 1);  // tests talk to loopback only
}

TempStore::TempStore(const std::string& computer) : dir_("store"), path_(dir_.Path("store.db")) {
  SetTestEnvironment(path_, computer);
  host::CloseCurrentStore();
}

TempStore::~TempStore() { host::CloseCurrentStore(); }

}  // namespace zarvel::test
