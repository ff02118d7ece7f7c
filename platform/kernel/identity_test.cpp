/*
 * Tests the sources of the names and the sizes that the Win32 functions report. The tests set and
 * clear the ZARVEL_ variables of the whole process, so they must not run beside other threads that
 * use the environment. Names taken from the system are compared with a fresh gethostname, as they
 * differ from host to host.
 */
#include "platform/kernel/identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zarvel::host {
namespace {

class IdentityTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so a name set by one test does not reach the next.
  void TearDown() override {
    unsetenv("ZARVEL_COMPUTERNAME");
    unsetenv("ZARVEL_USERNAME");
  }
};

TEST_F(IdentityTest, ComputerNameComesFromTheEnvironmentElseTheHostName) {
  setenv("ZARVEL_COMPUTERNAME", "STORE1", 1);
  EXPECT_EQ(LocalComputerName(), "STORE1");
  unsetenv("ZARVEL_COMPUTERNAME");
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string expected = std::string(host).substr(0, std::string(host).find('.')).substr(0, 15);
  for (char& c : expected) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(LocalComputerName(), expected);
}

TEST_F(IdentityTest, HostNameComesFromTheEnvironmentElseTheKernelAsItIs) {
  const char* saved = std::getenv("ZARVEL_HOST");
  // The value is copied because setenv and unsetenv may invalidate the pointer from getenv; after
  // that the pointer only tells whether the variable was set.
  std::string kept = saved ? saved : "";
  setenv("ZARVEL_HOST", "fs1.tarnwick.example", 1);
  EXPECT_EQ(LocalHostName(), "fs1.tarnwick.example");
  unsetenv("ZARVEL_HOST");
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(LocalHostName(), host);
  if (saved) setenv("ZARVEL_HOST", kept.c_str(), 1);
}

TEST_F(IdentityTest, GetComputerNameAReportsSizesAsWin32Does) {
  setenv("ZARVEL_COMPUTERNAME", "STORE1", 1);
  char buffer[16];
  DWORD size = sizeof buffer;
  ASSERT_TRUE(GetComputerNameA(buffer, &size));
  EXPECT_STREQ(buffer, "STORE1");
  EXPECT_EQ(size, 6u);  // without the NUL
  // Six bytes hold the letters of "STORE1" but not the NUL, so this is the largest size that still
  // fails.
  size = 6;
  EXPECT_FALSE(GetComputerNameA(buffer, &size));
  EXPECT_EQ(GetLastError(), 111u);  // ERROR_BUFFER_OVERFLOW
  EXPECT_EQ(size, 7u);              // with the NUL
  EXPECT_FALSE(GetComputerNameA(buffer, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(IdentityTest, GetUserNameAReportsSizesAsWin32Does) {
  setenv("ZARVEL_USERNAME", "alice", 1);
  char buffer[8];
  DWORD size = sizeof buffer;
  ASSERT_TRUE(GetUserNameA(buffer, &size));
  EXPECT_STREQ(buffer, "alice");
  EXPECT_EQ(size, 6u);  // with the NUL
  size = 5;
  EXPECT_FALSE(GetUserNameA(buffer, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 6u);
  // Without the variable the name is that of the POSIX user, which the test cannot know, so it
  // only asks for some name.
  unsetenv("ZARVEL_USERNAME");
  EXPECT_FALSE(CurrentUserName().empty());
}

}  // namespace
}  // namespace zarvel::host
