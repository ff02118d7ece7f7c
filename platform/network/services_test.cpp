/*
 * Checks the service calls against a temporary store in which STORE1 has one service key. The
 * first test follows a manager handle from opening to use after closing; the second covers
 * machines that cannot be reached, a wrong database name and the local computer.
 */
#include "platform/network/services.h"

#include <gtest/gtest.h>

#include "platform/store/machines.h"
#include "platform/registry/registry.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(AddMachine("STORE1", ""), 0u);
    HKEY root = nullptr;
    ASSERT_EQ(RegConnectRegistryA("STORE1", HKEY_LOCAL_MACHINE, &root), 0);
    HKEY key = nullptr;
    // Creating the key is all it takes to install a service as far as OpenServiceA can tell.
    ASSERT_EQ(RegCreateKeyExA(root, "SYSTEM\\ZarvelHost\\Services\\Zarvel", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    RegCloseKey(key);
    RegCloseKey(root);
  }
  TempStore store_;
};

TEST_F(ServicesTest, OpensInstalledServices) {
  SC_HANDLE manager = OpenSCManagerA("\\\\STORE1", nullptr, GENERIC_READ);
  ASSERT_NE(manager, nullptr);
  // The key was created as "Zarvel", so this also checks that case is ignored.
  SC_HANDLE service = OpenServiceA(manager, "ZARVEL", SERVICE_QUERY_STATUS);
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(CloseServiceHandle(service));
  struct Case {
    const char* name;
    DWORD error;
  } cases[] = {{"Other", ERROR_SERVICE_DOES_NOT_EXIST},
               {"", ERROR_INVALID_NAME},
               {"..\\Disks", ERROR_INVALID_NAME},
               {"Zarvel/x", ERROR_INVALID_NAME}};
  for (const Case& c : cases) {
    EXPECT_EQ(OpenServiceA(manager, c.name, SERVICE_QUERY_STATUS), nullptr) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  EXPECT_TRUE(CloseServiceHandle(manager));
  EXPECT_FALSE(CloseServiceHandle(manager));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
  // The name is valid and installed, so the closed manager handle is the only cause of failure.
  EXPECT_EQ(OpenServiceA(manager, "Zarvel", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
}

TEST_F(ServicesTest, UnreachableMachines) {
  ASSERT_EQ(AddMachine("STORE2", ""), 0u);
  ASSERT_EQ(SetMachineOnline("STORE2", false), 0u);
  // One machine is unknown and the other known but offline; callers get the same error for both.
  for (const char* name : {"NOSUCH", "STORE2"}) {
    EXPECT_EQ(OpenSCManagerA(name, nullptr, GENERIC_READ), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_RPC_S_SERVER_UNAVAILABLE}) << name;
  }
  // STORE1 is reachable, which leaves the database name as the only reason to fail.
  EXPECT_EQ(OpenSCManagerA("STORE1", "Other", GENERIC_READ), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_DATABASE_DOES_NOT_EXIST});
  SC_HANDLE local = OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, GENERIC_READ);
  ASSERT_NE(local, nullptr);
  CloseServiceHandle(local);
}

}  // namespace
}  // namespace zarvel::host
