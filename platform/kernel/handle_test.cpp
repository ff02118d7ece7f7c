/*
 * Checks that a handle stands for one object while it is open and for nothing afterwards. The
 * first test closes an event, makes more of them and then uses the old handle; the second hands an
 * event to the registry's close and a key to CloseHandle. Both rest on the generation and kind
 * bits of the handle table.
 */
#include "platform/kernel/handle.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/events.h"
#include "platform/registry/registry.h"
#include "tests/support/test_store.h"

namespace {

// Closing A and making new objects must never hand A out again: a stale handle
// that stood for the next object at the same address would signal or close it.
TEST(HandleTest, AClosedHandleDoesNotStandForTheNextObject) {
  HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, closed);
  ASSERT_TRUE(CloseHandle(closed));
  std::vector<HANDLE> later;
  // The freed slot is the first to be reused, with its generation one higher: 0x100000004 would be
  // followed by 0x200000004.
  for (int i = 0; i < 64; ++i) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, event);
    EXPECT_NE(closed, event);
    later.push_back(event);
  }
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_FALSE(CloseHandle(closed));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  for (HANDLE event : later) {
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0));  // untouched
    EXPECT_TRUE(CloseHandle(event));
  }
}

TEST(HandleTest, KernelHandlesAndKeysAreNotMistakenForEachOther) {
  zarvel::test::TempStore store;
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, event);
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "HandleTest", 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  // A key ends in 8 and an event in 4, so the kind check refuses each in the other's table,
  // whatever the slot and generation.
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(key)));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(reinterpret_cast<HKEY>(event)));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

}  // namespace
