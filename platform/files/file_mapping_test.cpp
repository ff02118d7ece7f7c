/*
 * Exercises mappings on real files in a temporary directory, with handles from CreateFileA. One
 * test follows a whole export: map a new file larger than its content, write through the view,
 * unmap, then cut the file to the bytes used. Another closes the file and the mapping before it
 * reads the view, and the rest check refusals by their error codes.
 */
#include "platform/files/file_mapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files/files.h"
#include "platform/kernel/handle.h"
#include "tests/support/temp_dir.h"

namespace {

class FileMappingTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) { return dir_.Path(name); }
  void Write(const std::string& path, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test opens it.
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string Read(const std::string& path) { return zarvel::test::ReadFile(path); }
  HANDLE Open(const std::string& path, DWORD access, DWORD creation) {
    // Share mode 0 takes an exclusive lock, so a test must close one handle, and any mapping made
    // from it, before it opens the same path again.
    return CreateFileA(path.c_str(), access, 0, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  zarvel::test::TempDir dir_{"mapping"};
};

TEST_F(FileMappingTest, WritableMappingExtendsFileAndWritesThroughView) {
  std::string path = Path("out.txt");
  HANDLE file = Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 3 * 8192, nullptr);
  ASSERT_NE(mapping, nullptr);
  // The file has its full 24576 bytes as soon as the mapping exists, before any view is made.
  EXPECT_EQ(std::filesystem::file_size(path), 3u * 8192);
  char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[3 * 8192 - 1], 0);  // the extension reads as zeros
  // Nine letters and a tab make ten bytes; the string's terminator is not copied.
  std::memcpy(view, "QuotaName\t", 10);
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(CloseHandle(mapping));
  // Writing through a view does not move the file position, so it is set to 10 by hand before
  // SetEndOfFile cuts the file there. The view is already unmapped, so nothing can touch the pages
  // that are cut off.
  EXPECT_EQ(SetFilePointer(file, 10, nullptr, FILE_BEGIN), 10u);
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(Read(path), "QuotaName\t");
}

TEST_F(FileMappingTest, ReadOnlyMappingOfWholeFileOutlivesFileHandle) {
  std::string path = Path("in.txt");
  Write(path, "header\t\r\nline\t\r\n");
  HANDLE file = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  EXPECT_TRUE(CloseHandle(file));
  const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(CloseHandle(mapping));
  // The length is given because a view carries no promised terminator: 9 bytes for the first line
  // and 7 for the second.
  EXPECT_EQ(std::string(view, 16), "header\t\r\nline\t\r\n");
  EXPECT_TRUE(UnmapViewOfFile(view));
}

TEST_F(FileMappingTest, RefusesWhatWin32Refuses) {
  std::string path = Path("in.txt");
  Write(path, "abc");
  std::string empty = Path("empty.txt");
  Write(empty, "");

  HANDLE reader = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // Each case breaks one rule and keeps the others. The file holds 3 bytes, so a size of 4 is the
  // smallest that lies beyond its end.
  struct Case {
    const char* what;
    HANDLE file;
    DWORD protect;
    DWORD size;
    LPCSTR name;
    DWORD error;
  } cases[] = {
      {"writable mapping of a read-only handle", reader, PAGE_READWRITE, 0, nullptr,
       ERROR_ACCESS_DENIED},
      {"read-only mapping beyond the end", reader, PAGE_READONLY, 4, nullptr,
       ERROR_NOT_ENOUGH_MEMORY},
      {"named mapping", reader, PAGE_READONLY, 0, "Local\\x", ERROR_NOT_SUPPORTED},
      {"unknown protection", reader, 0x40, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"not a file", INVALID_HANDLE_VALUE, PAGE_READONLY, 0, nullptr, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    // Cleared so that an error left by the previous case cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, 0, c.size, c.name), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_TRUE(CloseHandle(reader));

  HANDLE zero = Open(empty, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(zero, INVALID_HANDLE_VALUE);
  // Size 0 means the current size, which is 0 here as well, so the call ends in the empty-file
  // error.
  EXPECT_EQ(CreateFileMappingA(zero, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  EXPECT_TRUE(CloseHandle(zero));
}

TEST_F(FileMappingTest, ViewChecksAccessRangeAndAlignment) {
  std::string path = Path("in.txt");
  // Three granules, 196608 bytes, leave aligned offsets inside the file for the tail view below.
  Write(path, std::string(3 * kMappingGranularity, 'x'));
  HANDLE file = Open(path, GENERIC_READ, OPEN_EXISTING);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 100, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
  // One byte more than the mapping holds, from offset 0: the smallest range that must fail.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 3 * kMappingGranularity + 1), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Offset 131072 with a byte count of 0 maps the remaining 65536 bytes, so the last valid index
  // is kMappingGranularity - 1.
  const char* tail =
      static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 2 * kMappingGranularity, 0));
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(tail[kMappingGranularity - 1], 'x');
  EXPECT_TRUE(UnmapViewOfFile(tail));
  // The first call removed the table entry, so this one fails in the lookup. munmap alone would
  // not tell, as it succeeds on a range with nothing mapped.
  EXPECT_FALSE(UnmapViewOfFile(tail));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_FALSE(UnmapViewOfFile(nullptr));
  CloseHandle(mapping);
  CloseHandle(file);
}

}  // namespace
