#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zarvel::host::ProcessOptions;
using zarvel::host::RunProcess;

TEST(RunProcessTest, FeedsALargeInputWhileReadingALargeOutput) {
  // cat writes back everything as it reads: with blocking writes of the whole
  // input this stalls once both pipes are full.
  ProcessOptions options;
  options.input = std::string(4 << 20, 'x');
  options.timeout_seconds = 60;
  auto result = RunProcess({"/bin/cat"}, options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out.size(), options.input.size());
}

TEST(RunProcessTest, ReportsExitStatusErrorAndAProgramThatCannotStart) {
  auto result = RunProcess({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.out, "out\n");
  EXPECT_EQ(result.err, "err\n");
  ProcessOptions options;
  options.env["ZARVEL_PROCESS_TEST"] = "seen";
  EXPECT_EQ(RunProcess({"/bin/sh", "-c", "echo $ZARVEL_PROCESS_TEST"}, options).out, "seen\n");
  EXPECT_EQ(RunProcess({"/no/such/program"}).exit_status, 127);
}

}  // namespace
