// zvdelete as a process: the list file, the selection of quotas, the pauses and
// the exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "tests/admin_test_support.h"
#include "zarvel_banner.h"

namespace zarvel::e2e {
namespace {

// Runs zvdelete against five quotas defined on a test machine and compares its output, its exit
// status, the list file it leaves and the quotas that remain. The fixture defines the five before
// each test, so a test can state its result as what is left of them. Names go in with backslashes
// and come back with forward slashes, in the letter case they were defined with. A start that
// fails inside the library is forced by a fault setting handed to the process.
const std::string kUsage =
    "\nZarvel (TM) Delete Utility V4.1E\n" ZARVEL_COPYRIGHT "\n\n"
    "Usage: ZVDELETE servername object\n\n"
    "servername  Name of the server containing quotas.\n"
    "object      Quota object(s) to be deleted (i e C:\\USERS\\TRAINEE or C:\\USERS\\*).\n";

class ZvdeleteTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    DefineAll();
  }
  void DefineAll() {
    // C:\USERSX shares its first letters with C:\USERS without lying below it, Staff\Deep is
    // written in another letter case, and the last name differs from the second only in its drive.
    // A prefix rule or a case rule that is slightly off therefore changes the result of some test.
    Define("STORE1", {"C:\\USERS", "C:\\USERS\\TRAINEE", "c:\\Users\\Staff\\Deep", "C:\\USERSX",
                      "D:\\USERS\\TRAINEE"});
  }
  std::string List() { return ReadFile((dir_ / "delete.tmp").string()); }
  static std::string AllNames() {
    // The order ignores letter case: sorted by plain bytes, c:/Users/Staff/Deep would come last,
    // after D:/USERS/TRAINEE. An empty line closes the list, so a list without names is a single
    // "\n", as FailureRows expects.
    return "C:/USERS\nc:/Users/Staff/Deep\nC:/USERS/TRAINEE\nC:/USERSX\nD:/USERS/TRAINEE\n\n";
  }
};

TEST_F(ZvdeleteTest, FewerThanTwoArgumentsShowTheUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"STORE1"}}) {
    host::ProcessResult r = Run("zvdelete", args);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.exit_status, 0);
  }
  // Too few arguments must end the run before the list file is created.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "delete.tmp"));
}

TEST_F(ZvdeleteTest, SelectsByPrefixExactNameOrAll) {
  struct Case {
    std::string object;
    std::string out;
    // Compared as a whole vector, so the names must stand in the same order as in AllNames.
    std::vector<std::string> left;
  } cases[] = {
      {"C:\\USERS\\*",
       "\nDeleted: c:/Users/Staff/Deep\nDeleted: C:/USERS/TRAINEE",
       {"C:/USERS", "C:/USERSX", "D:/USERS/TRAINEE"}},
      {"c:/users/*",
       "\nDeleted: c:/Users/Staff/Deep\nDeleted: C:/USERS/TRAINEE",
       {"C:/USERS", "C:/USERSX", "D:/USERS/TRAINEE"}},
      {"c:\\users\\trainee", "\nDeleted: C:/USERS/TRAINEE",
       {"C:/USERS", "c:/Users/Staff/Deep", "C:/USERSX", "D:/USERS/TRAINEE"}},
      {"C:/USERS/TRAINE", "", {"C:/USERS", "c:/Users/Staff/Deep", "C:/USERS/TRAINEE", "C:/USERSX",
                               "D:/USERS/TRAINEE"}},
      // A "*" before the end is an ordinary character; the last one is left out.
      {"C:\\USERS*X", "", {"C:/USERS", "c:/Users/Staff/Deep", "C:/USERS/TRAINEE", "C:/USERSX",
                           "D:/USERS/TRAINEE"}},
      {"*anything",
       "\nDeleted: C:/USERS\nDeleted: c:/Users/Staff/Deep\nDeleted: C:/USERS/TRAINEE"
       "\nDeleted: C:/USERSX\nDeleted: D:/USERS/TRAINEE",
       {}},
  };
  for (const Case& c : cases) {
    // Puts back what the previous row deleted; each row counts on five quotas at the start.
    DefineAll();
    // The log would otherwise still hold the pauses of the previous row and spoil the count below.
    std::filesystem::remove(dir_ / "sleeps.log");
    host::ProcessResult r = Run("zvdelete", {"STORE1", c.object});
    EXPECT_EQ(r.out, c.out) << c.object;
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(QuotaKeys("STORE1"), c.left) << c.object;
    EXPECT_EQ(List(), AllNames()) << "the list file stays";
    // One pause of 400 is expected for each deleted quota and none for a quota passed over. The
    // first row leaves 3 of 5, so the log must hold exactly two "Sleep 400" lines; a row that
    // matches nothing must leave no pause.
    size_t deleted = 5 - c.left.size();
    EXPECT_EQ(Sleeps(), std::vector<std::string>(deleted, "Sleep 400")) << c.object;
  }
}

TEST_F(ZvdeleteTest, NonAsciiNamesMatchInAnyLetterCase) {
  // The small and capital letter differ in their second UTF-8 byte (AB and 8B), so folding only A
  // to Z would not match them. The first run ends in a slash and "*" and takes Docs but not its
  // parent, which the second run then removes by its exact name. Seven quotas less two gives the
  // five counted at the end.
  Define("STORE1", {"C:\\Users\\Zo\xC3\xAB\\Docs", "C:\\Users\\Zo\xC3\xAB"});  // Zoë
  host::ProcessResult r = Run("zvdelete", {"STORE1", "c:\\USERS\\ZO\xC3\x8B\\*"});  // ZOË
  EXPECT_EQ(r.out, "\nDeleted: C:/Users/Zo\xC3\xAB/Docs");
  r = Run("zvdelete", {"STORE1", "c:/users/zo\xC3\x8B"});
  EXPECT_EQ(r.out, "\nDeleted: C:/Users/Zo\xC3\xAB");
  EXPECT_EQ(QuotaKeys("STORE1").size(), 5u);
}

TEST_F(ZvdeleteTest, FailureRows) {
  Host({"machine", "add", "BARE"});
  Host({"machine", "add", "EMPTY"});
  Host({"install", "EMPTY"});
  // The status tells the failures apart: 2 for an empty object, 3 for a quota list that cannot be
  // read, 5 for a registry connection that fails. NOSUCH meets both of the last two and ends with
  // 5, so the connection failure decides.
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
    // The list file after the run. It is written before the object is checked and before the
    // registry connection, so even the rows that fail there leave all names behind.
    std::string list;
  } cases[] = {
      {{"STORE1", ""}, "\nSpecified object to delete is not valid.\n", 2, AllNames()},
      // Two backslashes more reach the registry connection: "\\\\STORE1".
      {{"\\\\STORE1", "*"}, "\nError connecting to remote computer", 5, AllNames()},
      {{"NOSUCH", "*"},
       "\nError -5 when retrieving quotas.\nError connecting to remote computer", 5, "\n"},
      // No quotas is no failure; a quota list that cannot be read is.
      {{"EMPTY", "*"}, "\nError -4 when retrieving quotas.", 0, "\n"},
      {{"BARE", "*"}, "\nError -5 when retrieving quotas.", 3, "\n"},
  };
  for (const Case& c : cases) {
    host::ProcessResult r = Run("zvdelete", c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_status, c.status) << c.out;
    EXPECT_EQ(List(), c.list) << c.out;
  }
  // STORE1 was named in two of the rows, yet no failing run may have deleted anything from it.
  EXPECT_EQ(QuotaKeys("STORE1").size(), 5u);
}

TEST_F(ZvdeleteTest, NoSessionEndsBeforeTheListFile) {
  host::ProcessResult r = Run("zvdelete", {"STORE1", "*"}, WithFaults({{"ZVFAULT_INIT", "-1"}}));
  EXPECT_EQ(r.out, "\nError connecting to: STORE1\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "delete.tmp"));
}

TEST_F(ZvdeleteTest, ListFileThatCannotBeCreated) {
  // A directory of that name makes creating the list file fail. The run must stop there with every
  // quota still in place.
  std::filesystem::create_directory(dir_ / "delete.tmp");
  host::ProcessResult r = Run("zvdelete", {"STORE1", "*"});
  EXPECT_EQ(r.out, "\nError creating tempfile.");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(QuotaKeys("STORE1").size(), 5u);
}

// Once the list went wherever a link named delete.tmp pointed (in a shared
// directory, any file the user may write), and a FIFO of the name blocked the
// run for good.
TEST_F(ZvdeleteTest, AListFileNameTakenByALinkOrFifoIsMadeAnew) {
  const std::filesystem::path list = dir_ / "delete.tmp";
  const std::string victim = WriteFile("victim.txt", "keep me\n");
  struct Case {
    const char* what;
    // Puts the obstacle in place. It runs after the old list file is removed, since neither a link
    // nor a FIFO can be made under a name already in use.
    std::function<void()> make;
  } cases[] = {
      {"link to a file", [&] { std::filesystem::create_symlink(victim, list); }},
      {"dangling link", [&] { std::filesystem::create_symlink(dir_ / "nowhere.txt", list); }},
      {"fifo", [&] { ASSERT_EQ(mkfifo(list.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    DefineAll();
    // Removes the entry itself, without following a link, so the victim file survives this step.
    std::filesystem::remove(list);
    c.make();
    host::ProcessOptions options = options_;
    // Opening a FIFO for writing blocks until a reader comes, and here none does. The limit turns
    // such a hang into a failed test.
    options.timeout_seconds = 20;
    host::ProcessResult r = Run("zvdelete", {"STORE1", "C:\\USERS\\*"}, options);
    EXPECT_EQ(r.exit_status, 0) << c.what;
    EXPECT_EQ(r.out, "\nDeleted: c:/Users/Staff/Deep\nDeleted: C:/USERS/TRAINEE") << c.what;
    // symlink_status does not follow links, so a link that leads to a regular file would not pass
    // here.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(list))) << c.what;
    EXPECT_EQ(List(), AllNames()) << c.what;
    EXPECT_EQ(ReadFile(victim), "keep me\n") << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere.txt")) << c.what;
  }
}

TEST_F(ZvdeleteTest, QuotaThatCannotBeDeletedIsReportedNotClaimed) {
  // A key with a subkey cannot be deleted, neither through the API nor directly.
  // "C:\USERS*" takes C:/USERS itself too: the prefix has no final slash.
  Host({"reg", "set", "STORE1", QuotaKeyPath("C:/USERSX") + "\\Locked", "V", "REG_SZ", "x"});
  host::ProcessResult r = Run("zvdelete", {"STORE1", "C:\\USERS*"});
  EXPECT_EQ(r.out, "\nDeleted: C:/USERS\nDeleted: c:/Users/Staff/Deep\nDeleted: C:/USERS/TRAINEE"
                   "\nNot deleted: C:/USERSX");
  // One quota that cannot be deleted is enough for status 4, although three others were deleted in
  // the same run.
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(QuotaKeys("STORE1"), (std::vector<std::string>{"C:/USERSX", "D:/USERS/TRAINEE"}));
}

}  // namespace
}  // namespace zarvel::e2e
