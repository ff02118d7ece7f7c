/*
 * Checks mask matching on plain strings first, then runs searches and status queries against real
 * entries in a temporary directory. The listing tests go through one helper that drives a search
 * from first entry to close and hands back the names, so they compare whole vectors, order
 * included. Tests of attributes, sizes and errors call the API themselves. Error codes are read
 * straight after the call that failed, because a later call may replace them.
 */
#include "platform/files/find_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using zarvel::host::MatchesFindMask;

namespace {

// The mask has to use up the whole name: "a*b*c" fails on "aXbYc!" because "!" is left over. In
// "r?port.*" against "rport.doc" the "?" takes "p", and the mask's own "p" then meets "o".
TEST(MatchesFindMask, Table) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "staff", true},          {"*.*", "report.txt", true},
      {"*.*", "a.b.c", true},          {"*", ".hidden", true},
      {"*.", "staff", true},           {"*.", "report.txt", false},
      {"*.", "archive.", false},       {"*.", ".profile", false},
      {"*.txt", "REPORT.TXT", true},   {"*.txt", "report.txt.bak", false},
      {"r?port.*", "Report.doc", true}, {"r?port.*", "rport.doc", false},
      {"st*f", "staff", true},         {"st*f", "stuffing", false},
      {"a*b*c", "aXbYbZc", true},      {"a*b*c", "aXbYc!", false},
      {"staff", "STAFF", true},        {"staff.", "staff", true},
      {"", "x", false},
      // "?" is one character, however many bytes; letters match in any case.
      {"zo?", "Zo\xC3\xAB", true},  {"zo??", "Zo\xC3\xAB", false},
      {"ZO\xC3\x8B.*", "zo\xC3\xAB.txt", true},  {"j?r?me", "J\xC3\xA9r\xC3\xB4me", true},
      {"*.", "\xCE\xA9", true},     {"?", "\xE9", true},  // a Windows-1252 byte is one character
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesFindMask(c.mask, c.name), c.matches) << c.mask << " vs " << c.name;
}

// Each test gets a new fixture object and with it its own directory, so entries made by one test
// never show up in another's listing.
class FindFilesTest : public ::testing::Test {
 protected:
  void File(const std::string& rel, uintmax_t size) { temp_.File(rel, size); }

  // The names FindFirstFileA/FindNextFileA list for PATTERN below the directory.
  std::vector<std::string> List(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((dir_.string() + "/" + pattern).c_str(), &data);
    // A search that fails to start gives an empty vector, so callers can't tell "no match" from
    // another error here.
    if (search == INVALID_HANDLE_VALUE) return names;
    // The first call has already filled the data, so the name is stored before the next entry is
    // asked for.
    do names.push_back(data.cFileName);
    while (FindNextFileA(search, &data));
    // Checked before FindClose, which could change the last error.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(search));
    return names;
  }

  // Must stay declared before dir_, whose initializer reads it.
  zarvel::test::TempDir temp_{"find"};
  fs::path dir_ = temp_.path();
};

TEST_F(FindFilesTest, ListsEveryNameOrDotlessNamesInNameOrder) {
  File("b.txt", 1);
  File("Alpha", 1);
  fs::create_directories(dir_ / "users");
  fs::create_directories(dir_ / "old.users");
  EXPECT_EQ(List("*.*"), (std::vector<std::string>{".", "..", "Alpha", "b.txt", "old.users", "users"}));
  // "old.users" is left out for its dot although it is a directory: the mask looks at names, not
  // at kinds.
  EXPECT_EQ(List("*."), (std::vector<std::string>{".", "..", "Alpha", "users"}));
  EXPECT_EQ(List("*.TXT"), (std::vector<std::string>{"b.txt"}));
}

TEST_F(FindFilesTest, NonAsciiNamesMatchByCharacterAndSortWithoutCase) {
  File("zo\xC3\xAB", 1);        // zoë
  // The literal is split because "c" is a hex digit and would otherwise become part of the escape
  // before it.
  File("\xC3\x89" "cole", 1);      // École
  File("\xCF\x89" "mega", 1);      // ωmega
  File("Zoo", 1);
  EXPECT_EQ(List("ZO?"), (std::vector<std::string>{"Zoo", "zo\xC3\xAB"}));  // ZOO before ZOË
  EXPECT_EQ(List("*"), (std::vector<std::string>{".", "..", "Zoo", "zo\xC3\xAB", "\xC3\x89" "cole",
                                                  "\xCF\x89" "mega"}));
  // Both letters differ in case from the file's name, and the listing returns the name as stored
  // on disk.
  EXPECT_EQ(List("\xC3\xA9" "COLE"), (std::vector<std::string>{"\xC3\x89" "cole"}));
}

TEST_F(FindFilesTest, ReportsDirectoriesAnd64BitSizes) {
  // 5 GiB + 7 is 2^32 + 2^30 + 7, so the high half must be 1 and the low half 1073741831; losing
  // the high half would show.
  constexpr uint64_t kFiveGiB = 5ull << 30;
  File("big.dat", kFiveGiB + 7);
  fs::create_directories(dir_ / "sub");
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((dir_.string() + "/big.dat").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  EXPECT_EQ((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow, kFiveGiB + 7);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_FALSE(FindNextFileA(search, &data));
  FindClose(search);

  search = FindFirstFileA((dir_.string() + "/sub*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(data.nFileSizeLow, 0u);
  FindClose(search);

  WIN32_FILE_ATTRIBUTE_DATA status;
  ASSERT_TRUE(GetFileAttributesExA((dir_ / "big.dat").c_str(), GetFileExInfoStandard, &status));
  EXPECT_EQ((uint64_t{status.nFileSizeHigh} << 32) | status.nFileSizeLow, kFiveGiB + 7);
}

TEST_F(FindFilesTest, ListsSymbolicLinksAsFilesWithoutFollowingThem) {
  fs::create_directories(dir_ / "tree");
  // The link points back to the directory that holds "tree", so following it would lead to
  // tree/loop/tree/loop without end.
  fs::create_directory_symlink(dir_, dir_ / "tree" / "loop");
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((dir_ / "tree" / "loop").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // The link's target is a directory, so this bit would be set had the link been followed.
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(search);
}

TEST_F(FindFilesTest, Failures) {
  WIN32_FIND_DATAA data;
  // A missing directory and a mask without matches give different errors. A trailing "/" leaves an
  // empty mask, which matches nothing, not even ".".
  struct Case {
    std::string pattern;
    DWORD error;
  } cases[] = {
      {(dir_ / "missing" / "*.*").string(), ERROR_PATH_NOT_FOUND},
      {(dir_ / "*.none").string(), ERROR_FILE_NOT_FOUND},
      {dir_.string() + "/", ERROR_FILE_NOT_FOUND},
      {"", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // Clears the code of the row before, so that each row has to set its own.
    SetLastError(0);
    EXPECT_EQ(FindFirstFileA(c.pattern.c_str(), &data), INVALID_HANDLE_VALUE) << c.pattern;
    EXPECT_EQ(GetLastError(), c.error) << c.pattern;
  }
  EXPECT_FALSE(FindNextFileA(reinterpret_cast<HANDLE>(0x1234), &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  WIN32_FILE_ATTRIBUTE_DATA status;
  EXPECT_FALSE(GetFileAttributesExA((dir_ / "nothing").c_str(), GetFileExInfoStandard, &status));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FindFilesTest, ManySearchesOpenAtOnceHoldNoDescriptors) {
  File("only", 3);
  std::vector<HANDLE> searches;
  WIN32_FIND_DATAA data;
  // 3000 is well above the usual limit of 1024 open descriptors per process, so a search that kept
  // one would fail partway. "*.*" finds at least ".", so no search fails for want of a match.
  for (int i = 0; i < 3000; ++i) {
    HANDLE s = FindFirstFileA((dir_.string() + "/*.*").c_str(), &data);
    ASSERT_NE(s, INVALID_HANDLE_VALUE) << i;
    searches.push_back(s);
  }
  for (HANDLE s : searches) EXPECT_TRUE(FindClose(s));
}

}  // namespace
