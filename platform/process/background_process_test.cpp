/*
 * Runs real system programs to check BackgroundProcess: stopping by signal, the status Wait
 * returns, the output file and the environment. It needs /bin/sleep and /bin/sh.
 */
#include "platform/process/background_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

TEST(BackgroundProcessTest, RunsUntilItIsStopped) {
  auto sleeper = BackgroundProcess::Start({"/bin/sleep", "100"}, {});
  ASSERT_NE(sleeper, nullptr);
  // A zero time-out only polls, so -1 shows that the program is still running.
  EXPECT_EQ(sleeper->Wait(0), -1);
  sleeper->Terminate();
  EXPECT_EQ(sleeper->Wait(), 128 + 15);
  auto other = BackgroundProcess::Start({"/bin/sleep", "100"}, {});
  other->Kill();
  EXPECT_EQ(other->Wait(), 128 + 9);
}

TEST(BackgroundProcessTest, OutputGoesToFilesAndTheEnvironmentIsGiven) {
  TempStore store;  // a directory of its own
  std::filesystem::path out = std::filesystem::path(store.dir()) / "out.txt";
  ProcessOptions options;
  options.env = {{"ZARVEL_BG_TEST", "hello"}};
  auto shell = BackgroundProcess::Start({"/bin/sh", "-c", "echo $ZARVEL_BG_TEST; exit 3"},
                                        options, out.string());
  ASSERT_NE(shell, nullptr);
  // Waiting first ensures that the shell has written its whole output before the file is read.
  EXPECT_EQ(shell->Wait(), 3);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "hello\n");
}

}  // namespace
}  // namespace zarvel::host
