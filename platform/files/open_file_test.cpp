/*
 * Round-trips a temporary file through OpenFile and the kernel-style calls on its handle, then
 * looks up resources linked into the test binary. The file test reuses one path throughout, so its
 * steps depend on order: create and write, reopen and read, then create again to see the content
 * gone. The resource test relies on the two entries registered at namespace scope.
 */
#include "platform/files/open_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/desktop/resources.h"
#include "tests/support/test_store.h"

namespace {

const char kPropSet[] = "resource bytes";
// sizeof counts the closing NUL, so 15 bytes are registered and the locked data can be compared as
// a C string.
ZARVEL_RESOURCE(kTestResource, RT_RCDATA, "PropSet1", kPropSet, sizeof kPropSet);
// Only 4 bytes of the same array are registered, so the size test shows that the registered length
// is reported, not the array's.
ZARVEL_RESOURCE(kNumbered, RT_RCDATA, MAKEINTRESOURCEA(101), kPropSet, 4);

}  // namespace

TEST(OpenFileTest, CreateWriteReopenRead) {
  zarvel::host::TempStore store;
  const std::string path = store.dir() + "/set.bin";
  OFSTRUCT info;
  HFILE f = OpenFile(path.c_str(), &info, OF_CREATE);
  ASSERT_NE(HFILE_ERROR, f);
  EXPECT_EQ(sizeof info, info.cBytes);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(HandleOfFile(f), "abcdef", 6, &done, nullptr));
  EXPECT_EQ(6u, done);
  ASSERT_TRUE(CloseHandle(HandleOfFile(f)));

  f = OpenFile(path.c_str(), &info, OF_READ);
  ASSERT_NE(HFILE_ERROR, f);
  EXPECT_EQ(6u, GetFileSize(HandleOfFile(f), nullptr));
  char buf[8] = {};
  // Asking for 8 bytes of a 6-byte file succeeds with a short count; the zeroed buffer supplies
  // the NUL that the string comparison needs.
  ASSERT_TRUE(ReadFile(HandleOfFile(f), buf, 8, &done, nullptr));
  EXPECT_EQ(6u, done);
  EXPECT_STREQ("abcdef", buf);
  CloseHandle(HandleOfFile(f));

  // OF_CREATE replaces an existing file.
  f = OpenFile(path.c_str(), &info, OF_CREATE);
  ASSERT_NE(HFILE_ERROR, f);
  CloseHandle(HandleOfFile(f));
  EXPECT_EQ(0u, std::filesystem::file_size(path));

  EXPECT_EQ(HFILE_ERROR, OpenFile((store.dir() + "/missing").c_str(), &info, OF_READ));
  EXPECT_EQ(static_cast<WORD>(ERROR_FILE_NOT_FOUND), info.nErrCode);
  EXPECT_EQ(HFILE_ERROR, OpenFile(nullptr, &info, OF_READ));
}

TEST(ResourceTest, LinkedInRawDataResources) {
  HRSRC r = FindResourceA(nullptr, "propset1", RT_RCDATA);  // names ignore case
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(sizeof kPropSet, SizeofResource(nullptr, r));
  HGLOBAL loaded = LoadResource(nullptr, r);
  ASSERT_NE(nullptr, loaded);
  EXPECT_STREQ(kPropSet, static_cast<const char*>(LockResource(loaded)));
  HRSRC numbered = FindResourceA(nullptr, MAKEINTRESOURCEA(101), RT_RCDATA);
  ASSERT_NE(nullptr, numbered);
  EXPECT_EQ(4u, SizeofResource(nullptr, numbered));
  // The name exists, but under another type, so a lookup has to match both.
  EXPECT_EQ(nullptr, FindResourceA(nullptr, "PropSet1", MAKEINTRESOURCEA(6)));
  EXPECT_EQ(nullptr, FindResourceA(nullptr, "Nothing", RT_RCDATA));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
  int bogus = 0;
  EXPECT_EQ(nullptr, LoadResource(nullptr, reinterpret_cast<HRSRC>(&bogus)));
  EXPECT_EQ(nullptr, LockResource(&bogus));
}
