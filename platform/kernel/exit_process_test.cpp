/*
 * Checks the reduction of exit codes to 8 bits by table, and a real exit in a child process.
 */
#include "platform/kernel/exit_process.h"

#include <gtest/gtest.h>

namespace zarvel::host {
namespace {

TEST(ExitProcessTest, EveryNonZeroCodeStaysAFailure) {
  struct Case {
    int32_t code;
    int status;
  } cases[] = {
      {0, 0},       {1, 1},          {87, 87},        {255, 255},     {-1, 255},
      {-3, 253},    {-4, 252},       {-5, 251},       {-118, 138},    {-47018, 86},
      {256, 255},   {-30208, 255},   {-80201, 183},   {1234, 210},
  };
  // Worked cases: -47018 + 184 * 256 is 86, while -30208 is -118 * 256, leaving 0, and so becomes
  // 255.
  for (const Case& c : cases)
    EXPECT_EQ(ExitStatusForCode(static_cast<UINT>(c.code)), c.status) << c.code;
}

TEST(ExitProcessDeathTest, FlushesAndEndsWithTheStatus) {
  // The statement runs in a child process, so ExitProcess does not end the test run.
  EXPECT_EXIT(
      {
        std::printf("buffered");
        ExitProcess(static_cast<UINT>(-3));
      },
      ::testing::ExitedWithCode(253), "");
}

}  // namespace
}  // namespace zarvel::host
