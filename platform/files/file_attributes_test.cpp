/*
 * Runs the attribute and current-directory queries against real files in a temporary store. SetUp
 * builds a small tree and registers it as drive D:, so a test can reach the same object by a drive
 * path or by its POSIX path. The tests cover case-blind lookup, the error left by a failed query,
 * read-only files and the buffer rules of the directory call.
 */
#include "platform/files/file_attributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/files.h"
#include "platform/registry/registry.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

class FileAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(store_.dir() + "/disk/Users/Staff");
    // The temporary stream is closed at the end of the statement, so the file is written before a
    // test looks at it.
    std::ofstream(store_.dir() + "/disk/Users/file.txt") << "x";
    // Drive D: of the local computer is the directory disk/.
    HKEY root = nullptr;
    ASSERT_EQ(RegConnectRegistryA(nullptr, HKEY_LOCAL_MACHINE, &root), 0);
    HKEY disks = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, "SYSTEM\\ZarvelHost\\Disks", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &disks, nullptr),
              0);
    std::string dir = store_.dir() + "/disk";
    ASSERT_EQ(RegSetValueExA(disks, "D", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                             static_cast<DWORD>(dir.size() + 1)),
              0);
    RegCloseKey(disks);
    RegCloseKey(root);
  }

  TempStore store_;
};

TEST_F(FileAttributesTest, DrivePathsResolveThroughTheDiskRootsWithoutCase) {
  EXPECT_EQ(GetFileAttributesA("D:\\Users\\Staff"), DWORD{FILE_ATTRIBUTE_DIRECTORY});
  EXPECT_EQ(GetFileAttributesA("d:\\USERS\\STAFF"), DWORD{FILE_ATTRIBUTE_DIRECTORY});
  // A plain file is expected to give ARCHIVE here, not NORMAL.
  EXPECT_EQ(GetFileAttributesA("D:/users/FILE.TXT"), DWORD{FILE_ATTRIBUTE_ARCHIVE});
  EXPECT_EQ(GetFileAttributesA((store_.dir() + "/disk").c_str()), DWORD{FILE_ATTRIBUTE_DIRECTORY});
}

TEST_F(FileAttributesTest, MissingObjectsGiveInvalidAttributesAndTheReason) {
  // A missing last component is a file not found, while a file used as a directory, or a letter
  // without a disk root, is a path not found.
  struct Case {
    const char* name;
    DWORD error;
  } cases[] = {
      {"D:\\Users\\Nobody", ERROR_FILE_NOT_FOUND},
      {"D:\\Users\\file.txt\\below", ERROR_PATH_NOT_FOUND},
      {"Q:\\Users", ERROR_PATH_NOT_FOUND},
      {"\\\\NOSUCH\\d$\\x", ERROR_BAD_NETPATH},
      {"", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    // Two cases in a row expect the same code; without the reset, the second could pass on the
    // error left by the first.
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesA(c.name), INVALID_FILE_ATTRIBUTES) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  EXPECT_EQ(GetFileAttributesA(nullptr), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileAttributesTest, ReadOnlyFiles) {
  std::string path = store_.dir() + "/disk/Users/file.txt";
  // Takes write permission from the owner as well; READONLY must then join ARCHIVE, not replace
  // it.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(GetFileAttributesA(path.c_str()),
            DWORD{FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY});
}

TEST_F(FileAttributesTest, CurrentDirectoryAndItsSize) {
  std::string cwd = std::filesystem::current_path().string();
  DWORD needed = GetCurrentDirectoryA(0, nullptr);
  EXPECT_EQ(needed, cwd.size() + 1);
  // Has one character more than the path, for the NUL, which is why the comparison below goes
  // through c_str().
  std::string buffer(needed, 'x');
  EXPECT_EQ(GetCurrentDirectoryA(needed, buffer.data()), cwd.size());
  EXPECT_EQ(buffer.c_str(), cwd);
  char small[2] = {'a', 'b'};
  EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), cwd.size() + 1);
  // The first byte is unchanged, which shows that a buffer too small is not partly filled.
  EXPECT_EQ(small[0], 'a');
}

}  // namespace
}  // namespace zarvel::host
