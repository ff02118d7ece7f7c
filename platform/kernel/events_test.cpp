/*
 * Checks both kinds of event and what happens to handles after they are closed. Waits expected to
 * fail use 0 or 10 ms, so the tests stay quick. Only the auto-reset test uses a second thread.
 */
#include "platform/kernel/events.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(EventsTest, ManualResetStaysSignalledUntilReset) {
  HANDLE e = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  // The second wait shows that the first did not consume the signal.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 10), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(e));
}

TEST(EventsTest, AutoResetReleasesOneWait) {
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // The thread may signal before or after the wait below begins; the flag persists, so both orders
  // pass.
  std::thread setter([e] { SetEvent(e); });
  EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForSingleObject(e, 10), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(EventsTest, StaleHandlesAndNamesAreRefused) {
  HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Must be taken while the event lives; for a closed handle the result is empty, as checked
  // below.
  std::function<void()> signal = zarvel::host::EventSignaller(e);
  ASSERT_TRUE(signal);
  CloseHandle(e);
  signal();  // harmless once the event is gone
  EXPECT_FALSE(SetEvent(e));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_FALSE(zarvel::host::EventSignaller(e));
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "named"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
