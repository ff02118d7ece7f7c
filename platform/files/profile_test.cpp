/*
 * Checks the profile reader from the outside: each test writes a small file, or names something
 * that is not one, and reads it through GetPrivateProfileStringA. The fixture owns one path per
 * process, and its Get helper wraps the call with checks for overruns and for a result that
 * disagrees with the string length. Name lists contain embedded NULs, so those tests call the
 * function directly and compare raw bytes.
 */
#include "platform/files/profile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace zarvel::host {
namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time from sharing a file.
    path_ = (std::filesystem::temp_directory_path() /
             ("zarvel-profile-" + std::to_string(::getpid()) + ".ini"))
                .string();
  }
  // Removing a file that was never written is no error here, so tests for a missing file need no
  // special teardown.
  void TearDown() override { std::filesystem::remove(path_); }

  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  // The value of KEY in SECTION, read with a buffer of SIZE bytes.
  std::string Get(const char* section, const char* key, const char* fallback = "!#%",
                  DWORD size = 255, DWORD* length = nullptr) {
    // One extra byte beyond SIZE holds a sentinel; if it changes, the call wrote past the size it
    // was given.
    std::string buffer(size + 1, '\x7f');
    DWORD n = GetPrivateProfileStringA(section, key, fallback, buffer.data(), size, path_.c_str());
    EXPECT_EQ(buffer[size], '\x7f') << "wrote past the buffer";
    if (length != nullptr) *length = n;
    // With SIZE 0 nothing is written, so the buffer holds no NUL and must not be read as a C
    // string.
    if (size == 0) return "";
    EXPECT_EQ(n, std::strlen(buffer.c_str()));
    return buffer.c_str();
  }

  std::string path_;
};

TEST_F(ProfileTest, ValuesAreTrimmedUnquotedAndMatchedWithoutCase) {
  // Trimming comes before unquoting, so blanks inside a matched pair survive while the CR of each
  // CR LF goes. A pair must use the same character at both ends, which is why Mixed keeps its
  // quotes. Quota stands in both sections to show that a lookup stays within its own.
  Write("; comment\r\n"
        "[Default Quota Settings]\r\n"
        "Quota = 5000000 \r\n"
        "  accessmodel=\t1\r\n"
        "Empty=\r\n"
        "Quoted=\"  two words  \"\r\n"
        "Single='x'\r\n"
        "Mixed=\"x'\r\n"
        "Inner=a \"b\" c\r\n"
        "NoEquals\r\n"
        "Marker=!#%\r\n"
        "[ general ] trailing\n"
        "TestObjectExist=1\n"
        "Quota=other section\n");
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"default quota settings", "QUOTA", "5000000"},
      {"DEFAULT QUOTA SETTINGS", "AccessModel", "1"},
      {"default quota settings", "Empty", ""},
      {"default quota settings", "Quoted", "  two words  "},
      {"default quota settings", "Single", "x"},
      {"default quota settings", "Mixed", "\"x'"},
      {"default quota settings", "Inner", "a \"b\" c"},
      {"default quota settings", "NoEquals", "!#%"},
      {"default quota settings", "Marker", "!#%"},
      {"default quota settings", "TestObjectExist", "!#%"},
      {"General", "testobjectexist", "1"},
      {"general", "Quota", "other section"},
      {"missing", "Quota", "!#%"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Get(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST_F(ProfileTest, FirstOccurrenceOfSectionAndKeyWins) {
  // Sections of the same name are not merged: [A] matches "a" too, but the search stops at the
  // first one, so j is never found.
  Write("[a]\nk=1\nk=2\n[A]\nk=3\nj=4\n");
  EXPECT_EQ(Get("a", "k"), "1");
  EXPECT_EQ(Get("a", "j"), "!#%");
}

TEST_F(ProfileTest, ANulEndsTheTextOfItsLine) {
  // The length is explicit because the text holds NULs; 18 takes in the literal's own closing NUL,
  // which forms a last, empty line. The header is cut to "[s" and still names section s, and the j
  // line loses its equals sign and is skipped.
  Write(std::string("[s\0x]\nk=v\0w\nj\0=1\n", 18));
  EXPECT_EQ(Get("s", "k"), "v");
  EXPECT_EQ(Get("s", "j"), "!#%");
}

TEST_F(ProfileTest, KeysBeforeAnySectionAreIgnored) {
  Write("k=1\n[s]\n");
  EXPECT_EQ(Get("s", "k"), "!#%");
}

TEST_F(ProfileTest, DefaultWhenFileMissingWithTrailingBlanksRemoved) {
  // Nothing has been written yet, so the file does not exist and the default is used.
  EXPECT_EQ(Get("s", "k", "dflt  "), "dflt");
  EXPECT_EQ(Get("s", "k", nullptr), "");
  std::string none = path_ + ".none";
  char buffer[8];
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "0", buffer, sizeof buffer, none.c_str()), 1u);
  EXPECT_STREQ(buffer, "0");
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "0", buffer, sizeof buffer, nullptr), 1u);
}

// A directory made the reader's stream throw (zvset aborted); a FIFO made it
// wait for a writer forever.
TEST_F(ProfileTest, AnythingButARegularFileReadsAsAMissingFile) {
  zarvel::test::TempDir temp("profile");
  // A directory, a FIFO without a writer and a device each have to return at once with the
  // default.
  const std::string files[] = {temp.Dir("SETTINGS.DEF"), temp.Fifo("settings.fifo"), "/dev/null"};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    char buffer[16];
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "dflt", buffer, sizeof buffer, file.c_str()), 4u);
    EXPECT_STREQ(buffer, "dflt");
    // Listing names ignores the default: a missing file gives an empty list, not "dflt".
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "dflt", buffer, sizeof buffer,
                                       file.c_str()),
              0u);
    EXPECT_EQ(buffer[0], '\0');
  }
}

TEST_F(ProfileTest, ValueIsCutToSizeLessOne) {
  Write("[s]\nk=abcdefghij\n");
  DWORD n = 0;
  EXPECT_EQ(Get("s", "k", "", 5, &n), "abcd");
  EXPECT_EQ(n, 4u);
  // Size 1 has room for the NUL alone, so the result is an empty string of length 0.
  EXPECT_EQ(Get("s", "k", "", 1, &n), "");
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Get("s", "k", "", 0, &n), "");
  EXPECT_EQ(n, 0u);
  // Ten characters and the NUL fill 11 bytes exactly, so nothing is cut.
  EXPECT_EQ(Get("s", "k", "", 11, &n), "abcdefghij");
  EXPECT_EQ(n, 10u);
  // The default is cut by the same rule as a value from the file.
  EXPECT_EQ(Get("s", "missing", "0123456789", 4, &n), "012");
}

TEST_F(ProfileTest, NullSectionOrKeyListsNames) {
  Write("[one]\na=1\nbb=2\n[two]\n");
  char buffer[32];
  DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, sizeof buffer, path_.c_str());
  // The result leaves out the closing NUL, so n + 1 bytes are compared to include it.
  EXPECT_EQ(std::string(buffer, n + 1), std::string("one\0two\0\0", 9));
  n = GetPrivateProfileStringA("ONE", nullptr, "", buffer, sizeof buffer, path_.c_str());
  EXPECT_EQ(std::string(buffer, n + 1), std::string("a\0bb\0\0", 6));
  // Cut lists end in two NULs and give SIZE - 2.
  n = GetPrivateProfileStringA("one", nullptr, "", buffer, 5, path_.c_str());
  // The whole list needs 6 bytes. With 5, "a" and its NUL take 2, two are kept for the closing
  // NULs, and one is left for the "b" of "bb".
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::string(buffer, 5), std::string("a\0b\0\0", 5));
  n = GetPrivateProfileStringA("one", nullptr, "", buffer, 4, path_.c_str());
  // With 4 bytes no character of "bb" fits, so only "a" and NULs remain.
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(std::string(buffer, 4), std::string("a\0\0\0", 4));
  // An exact fit; a cut inside the second name; a first name that fills all but
  // the last byte.
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, 9, path_.c_str());
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(std::string(buffer, 9), std::string("one\0two\0\0", 9));
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, 8, path_.c_str());
  // "one" and its NUL take 4 of 8 bytes and the two closing NULs take 2, which leaves room for
  // "tw".
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(std::string(buffer, 8), std::string("one\0tw\0\0", 8));
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buffer, 5, path_.c_str());
  // "one" with two NULs fills all 5 bytes, so the second name adds nothing and the second NUL
  // closes the list.
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::string(buffer, 5), std::string("one\0\0", 5));
}

}  // namespace
}  // namespace zarvel::host
