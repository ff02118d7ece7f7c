/*
 * Runs the clipboard's public calls against a temporary store, first registering formats and
 * reading their names, then storing data and reading it back. Closing the current store connection
 * makes the next call open a new one, so what it sees must have come from the store, as for a
 * second process. The data test also switches the user name to show that clipboards are kept apart
 * by user.
 */
#include "platform/desktop/clipboard.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <string>

#include "platform/store/machines.h"
#include "tests/support/test_store.h"

namespace {

HGLOBAL BlockOf(const std::string& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

// The caller gives the length because GlobalSize can exceed the bytes put in: "hello" comes back
// in a block of 8.
std::string BytesOf(HGLOBAL block, size_t n) {
  const char* p = static_cast<const char*>(GlobalLock(block));
  std::string s(p, n);
  GlobalUnlock(block);
  return s;
}

class ClipboardTest : public ::testing::Test {
 protected:
  zarvel::host::TempStore store_;
};

}  // namespace

TEST_F(ClipboardTest, RegisteredFormatsAreStableAndNamed) {
  const UINT a = RegisterClipboardFormatA("WendralBinaryPropSet");
  ASSERT_GE(a, 0xC000u);
  EXPECT_EQ(a, RegisterClipboardFormatA("wendralbinarypropset"));  // names ignore case
  const UINT b = RegisterClipboardFormatA("Other");
  EXPECT_NE(a, b);
  char name[512];
  EXPECT_EQ(20, GetClipboardFormatNameA(a, name, sizeof name));
  EXPECT_STREQ("WendralBinaryPropSet", name);
  // A size of 5 leaves room for four characters and the NUL, so the name is cut to "Wend" and 4 is
  // returned.
  EXPECT_EQ(4, GetClipboardFormatNameA(a, name, 5));
  EXPECT_STREQ("Wend", name);
  EXPECT_EQ(0, GetClipboardFormatNameA(1, name, sizeof name));  // a predefined format
  EXPECT_EQ(0u, RegisterClipboardFormatA(""));
  // Another connection to the store (as another process has) sees the same number.
  zarvel::host::CloseCurrentStore();
  EXPECT_EQ(a, RegisterClipboardFormatA("WendralBinaryPropSet"));
}

TEST_F(ClipboardTest, DataIsSharedByTheUsersProcessesOnly) {
  const UINT format = RegisterClipboardFormatA("WendralBinaryPropSet");
  EXPECT_EQ(nullptr, SetClipboardData(format, BlockOf("x")));  // not open
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL block = BlockOf("hello");
  EXPECT_EQ(block, SetClipboardData(format, block));
  EXPECT_TRUE(SetClipboardData(7, BlockOf("seven")));
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());

  zarvel::host::CloseCurrentStore();  // as a second process of the same user
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Format 7 comes first because registered formats start at 0xC000.
  EXPECT_EQ(7u, EnumClipboardFormats(0));
  EXPECT_EQ(format, EnumClipboardFormats(7));
  EXPECT_EQ(0u, EnumClipboardFormats(format));
  EXPECT_EQ(0u, GetLastError());
  HGLOBAL data = GetClipboardData(format);
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(8u, GlobalSize(data));  // the block's full size travelled
  EXPECT_EQ("hello", BytesOf(data, 5));
  EXPECT_EQ(nullptr, GetClipboardData(0x1234));
  CloseClipboard();

  // The environment outlives this block, so the first user's name is put back before that user's
  // clipboard is emptied.
  setenv("ZARVEL_USERNAME", "someone-else", 1);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(0u, EnumClipboardFormats(0));
  EXPECT_EQ(nullptr, GetClipboardData(format));
  CloseClipboard();
  setenv("ZARVEL_USERNAME", "tester", 1);

  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(0u, EnumClipboardFormats(0));
  CloseClipboard();
}
