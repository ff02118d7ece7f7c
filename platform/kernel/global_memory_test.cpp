#include "platform/kernel/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/version.h"

TEST(GlobalMemoryTest, BlocksLockUnlockAndFree) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 13);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(16u, GlobalSize(block));  // rounded up to a multiple of 8
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(nullptr, bytes);
  EXPECT_EQ(0, bytes[15]);  // zeroed
  std::memset(bytes, 0xAB, 16);
  EXPECT_EQ(bytes, GlobalLock(block));
  EXPECT_TRUE(GlobalUnlock(block));  // still locked once
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(0u, GetLastError());
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_LOCKED), GetLastError());
  EXPECT_EQ(nullptr, GlobalFree(block));
  // A freed or made-up handle is refused, never dereferenced.
  EXPECT_EQ(block, GlobalFree(block));
  EXPECT_EQ(nullptr, GlobalLock(block));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(0u, GlobalSize(block));
  int local = 0;
  EXPECT_EQ(nullptr, GlobalLock(&local));
}

// The heap hands a freed block's memory to the next block of its size: the
// handles must still differ, and the freed one must stay refused.
TEST(GlobalMemoryTest, AFreedHandleDoesNotStandForTheNextBlock) {
  HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 24);
  ASSERT_NE(nullptr, freed);
  ASSERT_EQ(nullptr, GlobalFree(freed));
  HGLOBAL next = GlobalAlloc(GMEM_MOVEABLE, 24);
  ASSERT_NE(nullptr, next);
  EXPECT_NE(freed, next);
  EXPECT_EQ(nullptr, GlobalLock(freed));
  EXPECT_EQ(0u, GlobalSize(freed));
  EXPECT_EQ(freed, GlobalFree(freed));
  EXPECT_EQ(24u, GlobalSize(next));
  EXPECT_EQ(nullptr, GlobalFree(next));
}

TEST(VersionTest, NtFamilyVersionFour) {
  const DWORD v = GetVersion();
  EXPECT_EQ(4u, v & 0xFF);
  EXPECT_EQ(0u, (v >> 8) & 0xFF);
  EXPECT_EQ(1381u, v >> 16);
  EXPECT_EQ(0u, v & 0x80000000u);
}
