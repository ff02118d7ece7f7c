/*
 * Runs the path check and the runner against real files and processes. The first test builds files
 * and directories that are acceptable but for one property, and compares the error and a part of
 * the reason. The second runs a script that records its user, environment and arguments in files,
 * since its standard output goes to /dev/null, then reuses the same request for a time limit and
 * an unknown user.
 */
#include "platform/process/restricted_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace zarvel::host {
namespace {

namespace fs = std::filesystem;

// Programs in a directory of root's own below /tmp (sticky), made as each case
// needs them. The checks look at owners, so they need root.
class RestrictedProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, and gtest then leaves out the test body.
    if (geteuid() != 0) GTEST_SKIP() << "the owner checks need root";
    // The script's user must be able to pass through this directory to reach it.
    chmod(dir_.path().c_str(), 0755);
  }
  // A shell script REL with BODY and MODE; its path.
  std::string Script(const std::string& rel, const std::string& body, mode_t mode = 0755) {
    std::string path = dir_.Write(rel, "#!/bin/sh\n" + body);
    // chmod sets the bits exactly, whatever the umask was when the file was made.
    chmod(path.c_str(), mode);
    return path;
  }

  test::TempDir dir_{"restricted"};
};

TEST_F(RestrictedProgramTest, OnlyAProgramNobodyButRootCanChangeIsAccepted) {
  const std::string safe = Script("bin/safe", "exit 0\n");
  chmod(dir_.Path("bin").c_str(), 0755);
  const std::string open_dir = dir_.Dir("open");
  const std::string in_open = Script("open/prog", "exit 0\n");
  // The program inside is root's and 0755, so the directory alone causes the refusal.
  chmod(open_dir.c_str(), 0777);
  const std::string sticky_dir = dir_.Dir("sticky");
  const std::string in_sticky = Script("sticky/prog", "exit 0\n");
  chmod(sticky_dir.c_str(), 01777);
  const std::string nobodys = Script("bin/nobodys", "exit 0\n");
  // The mode stays 0755, so only the owner is wrong.
  ASSERT_EQ(chown(nobodys.c_str(), 65534, 65534), 0);
  const std::string link = dir_.Path("bin/link");
  fs::create_symlink(safe, link);
  // linked/safe leads to an acceptable file, but the walk up finds linked itself, which lstat
  // reports as a link and not a directory.
  fs::create_symlink(dir_.Path("bin"), dir_.Path("linked"));
  struct Case {
    std::string path;
    DWORD error;
    std::string reason;
  } cases[] = {
      {safe, ERROR_SUCCESS, ""},
      {"/usr/bin/true", ERROR_SUCCESS, ""},
      {"bin/safe", ERROR_ACCESS_DENIED, "not absolute"},
      {"", ERROR_ACCESS_DENIED, "not absolute"},
      {dir_.Path("bin/missing"), ERROR_FILE_NOT_FOUND, "cannot be examined"},
      {link, ERROR_ACCESS_DENIED, "is not a regular file"},
      {dir_.Path("bin"), ERROR_ACCESS_DENIED, "is not a regular file"},
      {Script("bin/plain", "exit 0\n", 0644), ERROR_ACCESS_DENIED, "is not executable"},
      {Script("bin/group", "exit 0\n", 0775), ERROR_ACCESS_DENIED, "other than root"},
      {Script("bin/world", "exit 0\n", 0757), ERROR_ACCESS_DENIED, "other than root"},
      {nobodys, ERROR_ACCESS_DENIED, "other than root"},
      {in_open, ERROR_ACCESS_DENIED, std::string("the directory ").append(open_dir)},
      // A sticky directory is no safer as the program's own directory.
      {in_sticky, ERROR_ACCESS_DENIED, std::string("the directory ").append(sticky_dir)},
      // A directory reached through a link is not followed.
      {dir_.Path("linked/safe"), ERROR_ACCESS_DENIED, "cannot be examined"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(CheckProgramPath(c.path, &reason), c.error) << c.path << ": " << reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.path << ": " << reason;
  }
}

TEST_F(RestrictedProgramTest, RunsAsTheUserWithAMinimalEnvironmentAndItsTimeLimit) {
  const std::string out = dir_.Dir("out");
  // The script writes here as nobody. The directory is beside bin, not above it, so its mode plays
  // no part in the path check.
  chmod(out.c_str(), 0777);
  RestrictedRun run;
  run.path = Script("bin/env", "id -un > " + out + "/user\nenv | sort > " + out +
                                   "/env\nfor a in \"$@\"; do echo \"[$a]\"; done > " + out +
                                   "/args\nexit 3\n");
  chmod(dir_.Path("bin").c_str(), 0755);
  // A shell would split the first and expand the second; both must arrive as given.
  run.args = {"one two", "$HOME;`id`"};
  RestrictedOutcome outcome;
  std::string reason;
  ASSERT_EQ(RunRestricted(run, &outcome, &reason), ERROR_SUCCESS) << reason;
  EXPECT_EQ(outcome.exit_status, 3);
  EXPECT_FALSE(outcome.timed_out);
  auto read = [&](const std::string& name) {
    std::ifstream in(out + "/" + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(read("user"), "nobody\n");
  EXPECT_EQ(read("args"), "[one two]\n[$HOME;`id`]\n");
  const std::string env = read("env");
  // HOME is matched by name only, as its value comes from the account.
  for (const char* name : {"PATH=/usr/bin:/bin\n", "USER=nobody\n", "LOGNAME=nobody\n",
                           "LANG=C.UTF-8\n", "HOME="})
    EXPECT_NE(env.find(name), std::string::npos) << env;
  // A variable outside the runner's fixed list must not be passed on.
  EXPECT_EQ(env.find("ZARVEL_STORE"), std::string::npos) << env;

  run.path = "/usr/bin/sleep";
  run.args = {"30"};
  // The sleep of 30 seconds outlasts this limit, so the runner has to kill it after about one.
  run.timeout_seconds = 1;
  ASSERT_EQ(RunRestricted(run, &outcome, &reason), ERROR_SUCCESS) << reason;
  EXPECT_TRUE(outcome.timed_out);

  // The path still passes its check, so the refusal comes from the account lookup, before any
  // fork.
  run.user = "no-such-user-here";
  EXPECT_EQ(RunRestricted(run, &outcome, &reason), ERROR_ACCESS_DENIED);
  EXPECT_NE(reason.find("there is no user no-such-user-here"), std::string::npos) << reason;
}

}  // namespace
}  // namespace zarvel::host
