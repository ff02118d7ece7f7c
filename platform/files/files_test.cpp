/*
 * Checks the file functions on real files, links, FIFOs and devices, mostly inside a temporary
 * directory. The tests go through public calls and compare both the result and GetLastError,
 * because several failures share one return value. They cover a create, write, cut and read cycle,
 * the creation modes, locking, foreign handles, deletion and file types.
 */
#include "platform/files/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/kernel/handle.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) { return temp_.Path(name); }
  // Share defaults to 0, so a handle made here holds the exclusive lock unless a test asks
  // otherwise.
  HANDLE Create(const std::string& path, DWORD creation, DWORD share = 0) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  zarvel::test::TempDir temp_{"files"};
  // Initialized from temp_, so it must stay declared after it: members are built in the order of
  // declaration.
  fs::path dir_ = temp_.path();
};

TEST_F(FilesTest, CreateNewWritesReadsAndSizes) {
  HANDLE h = Create(Path("a.txt"), CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &done, nullptr));
  EXPECT_EQ(done, 11u);
  // A nonzero start value proves that GetFileSize writes the high half even when it is zero.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  EXPECT_EQ(high, 0u);
  // The write left the position at 11. Moving it to 5 makes SetEndOfFile keep just "hello".
  EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  char buffer[16] = {};
  // Asks for 16 bytes and gets 5, which shows that reaching the end of the file is a success. The
  // zeroed buffer supplies the terminator for the string comparison.
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(done, 5u);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, CreateNewNeverReplacesOrFollowsAnExistingFileOrLink) {
  std::string existing = Path("existing.txt");
  std::ofstream(existing) << "keep";
  EXPECT_EQ(Create(existing, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

  std::string link = Path("link.txt");
  // The link's target is missing, so an open that followed the link would create it. The check
  // below that the target still does not exist rules that out.
  fs::create_symlink(Path("target-does-not-exist"), link);
  EXPECT_EQ(Create(link, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_FALSE(fs::exists(Path("target-does-not-exist")));

  std::ifstream in(existing);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
}

TEST_F(FilesTest, OpenExistingOfAMissingFileIsNotFound) {
  EXPECT_EQ(Create(Path("missing"), OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A missing parent directory gives the same error as a missing file, since open reports ENOENT
  // for both.
  EXPECT_EQ(Create((dir_ / "no-dir" / "x").string(), CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, NoSharingRefusesASecondExclusiveOpener) {
  HANDLE first = Create(Path("locked"), CREATE_NEW);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  // flock belongs to an open file, not to the process, so a second open conflicts even within this
  // one test program.
  EXPECT_EQ(Create(Path("locked"), OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(first);
  // Succeeds because closing the first handle released its lock; no lock file or other trace stays
  // behind.
  HANDLE again = Create(Path("locked"), OPEN_EXISTING);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

TEST_F(FilesTest, HandlesOfOtherKindsAreRejected) {
  int dummy = 0;
  // A non-null pointer that was never registered as a handle. The calls must refuse it by lookup,
  // not by reading what it points to.
  HANDLE bogus = &dummy;
  DWORD done = 0;
  char c = 0;
  EXPECT_FALSE(ReadFile(bogus, &c, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetFileSize(bogus, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(zarvel::host::DiskFileDescriptor(bogus), -1);
}

TEST_F(FilesTest, DeleteFileRemovesFilesButNotDirectories) {
  std::ofstream(Path("gone")) << "x";
  EXPECT_TRUE(DeleteFileA(Path("gone").c_str()));
  EXPECT_FALSE(fs::exists(Path("gone")));
  // The name is gone after the first delete, so unlink's own error comes through.
  EXPECT_FALSE(DeleteFileA(Path("gone").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileA(dir_.string().c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace

// Opening a named pipe without a writer used to wait for one forever.
TEST_F(FilesTest, OpeningNeverWaitsAndTheTypeNamesWhatWasOpened) {
  // Each row pairs a path with the type its handle must report. The FIFO has no writer, so without
  // O_NONBLOCK during the open the test would hang at that row.
  struct Case {
    std::string path;
    DWORD type;
  } cases[] = {
      {temp_.Write("plain.txt", "x"), FILE_TYPE_DISK},
      {temp_.Fifo("lonely.fifo"), FILE_TYPE_PIPE},
      {"/dev/null", FILE_TYPE_CHAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // FILE_SHARE_READ is nonzero, so no lock is tried on the FIFO or on the shared device.
    HANDLE h = CreateFileA(c.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(h), c.type);
    EXPECT_TRUE(CloseHandle(h));
  }
  int dummy = 0;
  // FILE_TYPE_UNKNOWN alone is ambiguous, so the error below has to show that the handle itself
  // was refused.
  EXPECT_EQ(GetFileType(&dummy), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
