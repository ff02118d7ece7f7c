/*
 * Tests the pointer checks against memory whose usable bytes are followed by a page without
 * access, so that reading one byte too many faults. The cases cover ranges, the content after a
 * write check, the caller's own stack and texts. A check that let its fault through would end the
 * test program instead of failing one test.
 */
#include "platform/kernel/memory_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "tests/support/guarded_memory.h"

namespace {

using zarvel::test::GuardedMemory;

TEST(MemoryAccessTest, ReadAndWriteChecksCoverEveryByteOfTheRange) {
  GuardedMemory memory;
  const size_t page = 4096;
  struct Case {
    const char* what;
    const void* p;
    size_t size;
    BOOL bad_read;
    BOOL bad_write;
  } cases[] = {
      {"writable pages", memory.Writable(3 * page), 3 * page, FALSE, FALSE},
      {"the last writable byte", memory.Writable(1), 1, FALSE, FALSE},
      {"one byte past the writable ones", memory.Writable(100), 101, TRUE, TRUE},
      {"read-only", memory.ReadOnly(64928), 64928, FALSE, TRUE},
      {"read-only, then nothing", memory.ReadOnlyThenNothing(1000), 1000, FALSE, TRUE},
      {"1000 readable bytes of 64928", memory.ReadOnlyThenNothing(1000), 64928, TRUE, TRUE},
      {"no access", memory.NoAccess(), 1, TRUE, TRUE},
      {"null", nullptr, 1, TRUE, TRUE},
      {"nothing at null", nullptr, 0, FALSE, FALSE},
      {"nothing without access", memory.NoAccess(), 0, FALSE, FALSE},
      {"wraps around", memory.Writable(1), SIZE_MAX, TRUE, TRUE},
  };
  // The range that wraps is refused by arithmetic, before any access: begin + SIZE_MAX is begin -
  // 1, which is less than begin. Size 0 is answered earlier still, so even null passes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.bad_read, IsBadReadPtr(c.p, c.size));
    EXPECT_EQ(c.bad_write, IsBadWritePtr(const_cast<void*>(c.p), c.size));
  }
}

TEST(MemoryAccessTest, TheWriteCheckKeepsTheContent) {
  GuardedMemory memory;
  char* bytes = static_cast<char*>(memory.Writable(3 * 4096));
  for (size_t i = 0; i < 3 * 4096; ++i) bytes[i] = static_cast<char>(i * 7);
  EXPECT_FALSE(IsBadWritePtr(bytes, 3 * 4096));
  // The check exchanges one byte a page, but every byte is compared, so a stray write anywhere
  // would show.
  for (size_t i = 0; i < 3 * 4096; ++i) ASSERT_EQ(static_cast<char>(i * 7), bytes[i]) << i;
}

// Their own frames are the usual place of output variables; in any thread.
TEST(MemoryAccessTest, TheCallersStackVariablesAreUsable) {
  // The array spans more than three pages of the lambda's frame, which is still live during the
  // calls.
  auto check = [] {
    char local[3 * 4096 + 5] = {'k'};
    const char* out = nullptr;
    return !IsBadWritePtr(&out, sizeof out) && !IsBadWritePtr(local, sizeof local) &&
           !IsBadReadPtr(local, sizeof local) && local[0] == 'k';
  };
  EXPECT_TRUE(check());
  bool in_thread = false;
  // The bounds of the stack are kept per thread, so a new thread has to find its own.
  std::thread([&] { in_thread = check(); }).join();
  EXPECT_TRUE(in_thread);
}

TEST(MemoryAccessTest, AStringIsReadUpToItsNulOrItsLimit) {
  GuardedMemory memory;
  // The largest limit there is, so only a NUL or a fault ends the scan.
  const UINT_PTR any = ~UINT_PTR{0};
  char* ending = static_cast<char*>(memory.Writable(6));
  std::memcpy(ending, "hello", 6);  // its NUL is the last usable byte
  // Both texts end at the same byte: 4099 - 4093 leaves 6, the size of "hello" with its NUL.
  char* crossing = static_cast<char*>(memory.Writable(4096 + 3));
  std::memset(crossing, 'x', 4093);  // runs from one page into the next, into "hello"
  EXPECT_FALSE(IsBadStringPtrA(ending, any));
  EXPECT_FALSE(IsBadStringPtrA(crossing, any));
  EXPECT_FALSE(IsBadStringPtrA(static_cast<const char*>(memory.NoAccess()), 0));
  EXPECT_TRUE(IsBadStringPtrA(static_cast<const char*>(memory.NoAccess()), 1));
  EXPECT_TRUE(IsBadStringPtrA(nullptr, 1));
  ending[5] = 'o';  // no NUL before the page without access
  EXPECT_TRUE(IsBadStringPtrA(ending, any));
  EXPECT_TRUE(IsBadStringPtrA(crossing, any));
  // With limit 6 the scan stops before it reads index 6; limit 7 reads that byte and faults.
  EXPECT_FALSE(IsBadStringPtrA(ending, 6));  // the limit ends the text first
  EXPECT_TRUE(IsBadStringPtrA(ending, 7));
}

}  // namespace
