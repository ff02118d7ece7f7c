// zvimport as a process: exact output, exit status, waits and the definitions it
// leaves in the registry of a fresh store.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/admin_test_support.h"
#include "zarvel_banner.h"

namespace zarvel::e2e {
namespace {

// Feeds comma-separated quota definitions to the zvimport program on standard input, then checks
// what it prints, its exit status, the waits it asked for and the registry values it stored. Line
// builds a definition and Echo the text printed while it is read; tests join these with the
// constants into the full expected output. QuotaKeys and Definition then read the result from the
// store. Edge cases are made by replacing a known piece of a standard line, so those replacements
// depend on the fixed values in Line.
const std::string kBanner = "\n\nZarvel(TM) Import Utility V4.1E\n" ZARVEL_COPYRIGHT "\n\n";
// Compared character by character, including the blank after "definitions." that precedes the line
// end.
const std::string kUsage =
    "Usage: ZVIMPORT servername < filename\n\n"
    "       servername  Name of the server to receive quotas.\n"
    "       filename    File containing quota definitions. \n\n"
    "Example: ZVIMPORT STORE1 < Quotas.dat\n\n"
    "The import file format is assumed to be comma-separated (,). If you would\n"
    "like to use another character as delimiter (like semi-colon, tab etc) you\n"
    "can add an extra switch /x after the server name where the x character is\n"
    "your choice of delimiter. For a tab character, just add the switch / without\n"
    "any following character.\n\n"
    "Example: ZVIMPORT STORE1 /; < Quotas.dat    (will use ; instead of ,)\n"
    "         ZVIMPORT STORE1 /  < Quotas.dat    (will use TAB instead of ,)\n\n";
// The server name is part of the text, so it fits only runs that import to STORE1 without the G
// argument.
const std::string kWarning =
    "Import will start in about 10 seconds. Please verify that\nthe Zarvel Service is not "
    "running on STORE1. \nIf it is running, stop this program with Ctrl + Break\nand then "
    "shut down the Zarvel Service prior \nto re-running this program.\n";

// The import drops the first line whatever it contains; these names show the column order that
// Line follows.
const std::string kHeader = "Object,Quota,Subs,Access,Poll,Enabled,Type,UserPopup,AdminPopup,"
                            "UserMail,AdminMail,UserExec,AdminExec,UserParams,AdminParams,"
                            "Levels\n";

// A definition line with the given name and mail columns, the rest fixed.
std::string Line(const std::string& name, const std::string& user_mail = "u@x",
                 const std::string& admin_mail = "a@x",
                 const std::string& levels = "1,75,0,1,0,1,90,1,0,1,1,100,2,1,1") {
  // The name and 14 further values come first, and the levels form value 16, which keeps its own
  // delimiters. It holds five numbers for each of three levels: enabled, threshold, action, user
  // notify and admin notify. The default starts with 1,75,0,1,0 for level 1.
  return name + ",5000000,1,2,60,1,0,STAFF,THEBOSS," + user_mail + "," + admin_mail +
         ",notify,alert,-u,-a," + levels + "\n";
}

// The echo of a line's two mail columns, as read and without double quotes.
std::string Echo(const std::string& user_mail = "u@x", const std::string& admin_mail = "a@x") {
  auto strip = [](std::string s) {
    std::erase(s, '"');
    return s;
  };
  // There is no line end after the last address, so the program's "Successful" or error text
  // follows on the same line.
  return "\n" + user_mail + "\n" + strip(user_mail) + "\n" + admin_mail + "\n" + strip(admin_mail);
}

using ZvimportTest = AdminTest;

TEST_F(ZvimportTest, NoArgumentsShowsTheUsage) {
  host::ProcessResult r = Run("zvimport", {});
  EXPECT_EQ(r.out, kBanner + kUsage);
  // Asking for nothing is no error, unlike "g" without a server, which prints the same usage but
  // exits with 1.
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(ZvimportTest, WarnsWaitsAndImportsEveryLine) {
  host::ProcessResult r =
      Run("zvimport", {"STORE1"}, kHeader + Line("D:\\USERS\\A") + Line("D:\\USERS\\B"));
  EXPECT_EQ(r.out, kBanner + kWarning + "\nImporting to: STORE1\n\n" + Echo() +
                       "Successful  : D:\\USERS\\A\n" + Echo() + "Successful  : D:\\USERS\\B\n" +
                       "\nFinished importing 2 Quota(s).\n");
  EXPECT_EQ(r.exit_status, 0);
  // One wait of 10000 ms for the whole run, the "about 10 seconds" of the warning, however many
  // lines follow.
  EXPECT_EQ(Sleeps(), std::vector<std::string>{"Sleep 10000"});
  // Key names carry slashes where the definition had backslashes, since a backslash would separate
  // registry keys.
  EXPECT_EQ(QuotaKeys("STORE1"), (std::vector<std::string>{"D:/USERS/A", "D:/USERS/B"}));
  std::map<std::string, std::string> d = Definition("STORE1", "D:/USERS/A");
  // Server comes from the command line, while Status and Editor have no column in the input. The
  // maps are compared whole, so a surplus value fails the test as much as a missing one.
  std::map<std::string, std::string> expected = {
      {"Server", "STORE1"},       {"Quota", "5000000"},        {"IncludeSubs", "1"},
      {"AccessMode", "2"},        {"PollInterval", "60"},      {"Enabled", "1"},
      {"ObjectType", "0"},        {"UserMachine", "STAFF"},    {"AdminMachine", "THEBOSS"},
      {"UserMailAddress", "u@x"}, {"AdminMailAddress", "a@x"}, {"UserExecName", "notify"},
      {"AdminExecName", "alert"}, {"UserExecParams", "-u"},    {"AdminExecParams", "-a"},
      {"Status", "0"},            {"Editor", ""},              {"L1-Enabled", "1"},
      {"L1-Threshold", "75"},     {"L1-Action", "0"},          {"L1-UserNotify", "1"},
      {"L1-AdminNotify", "0"},    {"L2-Enabled", "1"},         {"L2-Threshold", "90"},
      {"L2-Action", "1"},         {"L2-UserNotify", "0"},      {"L2-AdminNotify", "1"},
      {"L3-Enabled", "1"},        {"L3-Threshold", "100"},     {"L3-Action", "2"},
      {"L3-UserNotify", "1"},     {"L3-AdminNotify", "1"},
  };
  EXPECT_EQ(d, expected);
}

TEST_F(ZvimportTest, GImportsAtOnceWithoutBanner) {
  // The letter works in upper case here and in lower case in the tests below; it drops the banner,
  // the warning and the wait.
  host::ProcessResult r = Run("zvimport", {"G", "STORE1"}, kHeader + Line("D:\\A"));
  EXPECT_EQ(r.out, "\nImporting to: STORE1\n\n" + Echo() + "Successful  : D:\\A\n" +
                       "\nFinished importing 1 Quota(s).\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(Sleeps().empty());
}

TEST_F(ZvimportTest, CommandLineFailures) {
  // A bad switch is reported without a banner even when "g" is absent, so it is found before
  // anything else is printed.
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {{"STORE1", "x"}, "Illegal switch: x", 1},
      {{"g", "STORE1", ";"}, "Illegal switch: ;", 1},
      // "g" without a server would import onto the local computer unasked.
      {{"g"}, kBanner + kUsage, 1},
  };
  for (const Case& c : cases) {
    // The input is a valid definition, so an import that went ahead despite the bad command line
    // would leave a key for the checks below to find.
    host::ProcessResult r = Run("zvimport", c.args, kHeader + Line("D:\\A"));
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_status, c.status);
  }
  EXPECT_TRUE(QuotaKeys("STORE1").empty());
  EXPECT_TRUE(QuotaKeys("LOCALPC").empty());
}

TEST_F(ZvimportTest, SwitchChoosesTheDelimiter) {
  struct Case {
    std::string flag;
    char delimiter;
    // Only the character right after the slash counts, so "/|and more" means "|", and a slash with
    // nothing after it means a tab.
    std::string name;
  } cases[] = {{"/;", ';', "D:\\SEMI"}, {"/", '\t', "D:\\TAB"}, {"/|and more", '|', "D:\\BAR"}};
  for (const Case& c : cases) {
    std::string line = Line(c.name);
    // This also changes the commas between the level numbers, so the chosen delimiter has to work
    // there too. The header keeps its commas, which does no harm because it is dropped.
    std::replace(line.begin(), line.end(), ',', c.delimiter);
    host::ProcessResult r = Run("zvimport", {"g", "STORE1", c.flag}, kHeader + line);
    EXPECT_EQ(r.exit_status, 0) << c.flag << r.out;
    EXPECT_NE(r.out.find("Successful  : " + c.name + "\n"), std::string::npos) << r.out;
  }
  // Values from the start, the end of the text columns and the last level show that the whole line
  // was split at tabs.
  std::map<std::string, std::string> d = Definition("STORE1", "D:/TAB");
  EXPECT_EQ(d["Quota"], "5000000");
  EXPECT_EQ(d["L3-Threshold"], "100");
  EXPECT_EQ(d["AdminExecParams"], "-a");
}

TEST_F(ZvimportTest, EmptyInputAndHeaderOnlyImportNothing) {
  // The third input is a lone line that looks like data. It is dropped as the header, with no
  // message and exit status 0.
  for (const std::string& input : {std::string(), kHeader, std::string("D:\\LOST,1\n")}) {
    host::ProcessResult r = Run("zvimport", {"g", "STORE1"}, input);
    EXPECT_EQ(r.out, "\nImporting to: STORE1\n\n\nFinished importing 0 Quota(s).\n");
    EXPECT_EQ(r.exit_status, 0);
  }
  EXPECT_TRUE(QuotaKeys("STORE1").empty());
}

TEST_F(ZvimportTest, MailColumnsLoseTheirDoubleQuotes) {
  host::ProcessResult r = Run("zvimport", {"g", "STORE1"},
                              kHeader + Line("D:\\A", "\"Staff Desk\"", "a\"b\"c@x"));
  // Each address is echoed as read and then cleaned: a"b"c@x is followed by abc@x.
  EXPECT_EQ(r.out, "\nImporting to: STORE1\n\n" + Echo("\"Staff Desk\"", "a\"b\"c@x") +
                       "Successful  : D:\\A\n\nFinished importing 1 Quota(s).\n");
  std::map<std::string, std::string> d = Definition("STORE1", "D:/A");
  // Only the double quotes go; the blank inside the name stays.
  EXPECT_EQ(d["UserMailAddress"], "Staff Desk");
  EXPECT_EQ(d["AdminMailAddress"], "abc@x");
}

TEST_F(ZvimportTest, QuotaAndLevelValuesCarryOverFromThePreviousLine) {
  // The level scan takes 0, 60 and 7 and stops at "x", so the other twelve numbers keep what the
  // line for D:\A set.
  std::string second = Line("D:\\B", "u@x", "a@x", "0,60,7,x");
  // "lots" contains no number, so the quota also stays at 5000000 from the line before.
  second.replace(second.find("5000000"), 7, "lots");
  Run("zvimport", {"g", "STORE1"}, kHeader + Line("D:\\A") + second);
  std::map<std::string, std::string> d = Definition("STORE1", "D:/B");
  EXPECT_EQ(d["Quota"], "5000000");
  EXPECT_EQ(d["L1-Enabled"], "0");
  EXPECT_EQ(d["L1-Threshold"], "60");
  EXPECT_EQ(d["L1-Action"], "7");
  EXPECT_EQ(d["L1-UserNotify"], "1");  // from the first line on: the scan broke off
  EXPECT_EQ(d["L2-Threshold"], "90");
  EXPECT_EQ(d["L3-AdminNotify"], "1");
}

TEST_F(ZvimportTest, UserPopupKeepsItsFirst15Characters) {
  std::string line = Line("D:\\A");
  // The 26 letters are cut after the 15th, O, and the line is still imported. Only a value above
  // 127 characters is rejected, as the overlong test shows.
  line.replace(line.find("STAFF"), 5, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  Run("zvimport", {"g", "STORE1"}, kHeader + line);
  EXPECT_EQ(Definition("STORE1", "D:/A")["UserMachine"], "ABCDEFGHIJKLMNO");
}

TEST_F(ZvimportTest, BlankLinesBetweenDefinitionsAreSkipped) {
  // The blank lines are an empty one, one holding only a carriage return, one of two spaces and an
  // empty one at the end. None is counted or reported.
  host::ProcessResult r = Run("zvimport", {"g", "STORE1"},
                              kHeader + "\n" + Line("D:\\A") + "\r\n  \n" + Line("D:\\B") + "\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find("Finished importing 2 Quota(s)."), std::string::npos) << r.out;
  EXPECT_EQ(QuotaKeys("STORE1"), (std::vector<std::string>{"D:/A", "D:/B"}));
}

TEST_F(ZvimportTest, OverlongValueRejectsItsLineAndTheImportGoesOn) {
  std::string long_popup = Line("D:\\B");
  // One character over the limit of 127 for value 8; the levels below are likewise one over their
  // limit of 999.
  long_popup.replace(long_popup.find("STAFF"), 5, std::string(128, 'P'));
  std::string long_levels = Line("D:\\C", "u@x", "a@x", std::string(1000, '1'));
  host::ProcessResult r = Run("zvimport", {"g", "STORE1"},
                              kHeader + Line("D:\\A") + long_popup + long_levels + Line("D:\\D"));
  EXPECT_EQ(r.out, "\nImporting to: STORE1\n\n" + Echo() + "Successful  : D:\\A\n" +
                       "Line 3 not imported: value 8 is longer than 127 characters\n" +
                       "Line 4 not imported: value 16 is longer than 999 characters\n" + Echo() +
                       "Successful  : D:\\D\n\nFinished importing 2 Quota(s).\n");
  // The last line succeeded, yet the exit status still tells that something was left out.
  EXPECT_EQ(r.exit_status, 87);
  EXPECT_EQ(QuotaKeys("STORE1"), (std::vector<std::string>{"D:/A", "D:/D"}));
}

// "5G" was once stored as a quota of 5 bytes, like "5,000,000" in a file with
// another delimiter; a value without any number still keeps the previous one.
TEST_F(ZvimportTest, AQuotaSizeWithAnythingAfterItsNumberRejectsItsLine) {
  // Line puts the quota in as 5000000, so that text is the piece to replace.
  auto with_quota = [](const std::string& name, const std::string& quota) {
    std::string line = Line(name);
    return line.replace(line.find("5000000"), 7, quota);
  };
  host::ProcessResult r =
      Run("zvimport", {"g", "STORE1"},
          kHeader + with_quota("D:\\A", "5G") + Line("D:\\B") + with_quota("D:\\C", "12.5") +
              with_quota("D:\\D", "none"));
  // Rejected lines do not end the run: D:\B and D:\D are imported between and after them.
  EXPECT_EQ(r.out, "\nImporting to: STORE1\n\n"
                   "Line 2 not imported: the quota size 5G is not a number of bytes\n" +
                       Echo() + "Successful  : D:\\B\n" +
                       "Line 4 not imported: the quota size 12.5 is not a number of bytes\n" +
                       Echo() + "Successful  : D:\\D\n\nFinished importing 2 Quota(s).\n");
  EXPECT_EQ(r.exit_status, 87);
  EXPECT_EQ(QuotaKeys("STORE1"), (std::vector<std::string>{"D:/B", "D:/D"}));
  // "none" has no number, so D:\D takes the quota of the last line that had one, D:\B.
  EXPECT_EQ(Definition("STORE1", "D:/D")["Quota"], "5000000");
  std::string semicolons = Line("D:\\E");
  std::replace(semicolons.begin(), semicolons.end(), ',', ';');
  // With ";" as delimiter the commas belong to the value, so 5 is followed by ",000,000" and the
  // line is refused.
  semicolons.replace(semicolons.find("5000000"), 7, "5,000,000");
  r = Run("zvimport", {"g", "STORE1", "/;"}, kHeader + semicolons);
  EXPECT_EQ(r.exit_status, 87);
  // The store still holds the first run's keys, so an unchanged list shows that the second run
  // added nothing.
  EXPECT_EQ(QuotaKeys("STORE1"), (std::vector<std::string>{"D:/B", "D:/D"}));
}

// An input that could not be read once imported "0 Quota(s)" with exit code 0,
// as if the file were empty.
TEST_F(ZvimportTest, AnInputThatCannotBeReadIsAnError) {
  // A directory can be opened for reading, but reading from it fails, which gives a read error
  // rather than an empty input.
  std::filesystem::create_directory(dir_ / "quotas.csv");
  // A shell is needed for the redirection. The program path arrives as $0, and "exec" replaces the
  // shell, so the exit status is that of zvimport.
  host::ProcessResult r = host::RunProcess(
      {"/bin/sh", "-c", "exec \"$0\" g STORE1 < quotas.csv", BinDir() + "/zvimport"}, options_);
  EXPECT_EQ(r.out, "\nImporting to: STORE1\n\n\nError reading the input: Is a directory\n"
                   "\nFinished importing 0 Quota(s).\n");
  // A read error exits with 1, which sets it apart from the 87 of rejected lines.
  EXPECT_EQ(r.exit_status, 1);
}

TEST_F(ZvimportTest, FailingLinesSetTheExitCodeTheLastOneWins) {
  // A key name over 255 characters is refused by the registry (87); a server
  // without the product keys answers -5 (exit status 251 = 256 - 5).
  std::string too_long = "D:\\" + std::string(300, 'n');
  host::ProcessResult r =
      Run("zvimport", {"g", "STORE1"}, kHeader + Line(too_long) + Line("D:\\OK"));
  // The addresses are echoed before the definition is sent, so they appear even though the
  // registry refuses it. The later success does not reset the exit status.
  EXPECT_EQ(r.out, "\nImporting to: STORE1\n\n" + Echo() + "Import Error:87\n" + Echo() +
                       "Successful  : D:\\OK\n\nFinished importing 1 Quota(s).\n");
  EXPECT_EQ(r.exit_status, 87);

  // The machine is added but not installed, so it has no product keys.
  Host({"machine", "add", "BARE"});
  r = Run("zvimport", {"g", "BARE"}, kHeader + Line("D:\\A") + Line("D:\\B"));
  EXPECT_EQ(r.out, "\nImporting to: BARE\n\n" + Echo() + "Import Error:-5\n" + Echo() +
                       "Import Error:-5\n\nFinished importing 0 Quota(s).\n");
  EXPECT_EQ(r.exit_status, 251);
}

TEST_F(ZvimportTest, ApiFailuresTheRealLibraryRarelyGives) {
  // No session (the library gives this only when memory runs out).
  host::ProcessResult r =
      Run("zvimport", {"STORE1"}, WithFaults({{"ZVFAULT_INIT", "-1"}}, kHeader + Line("D:\\A")));
  // The warning has already been shown when the connection fails, but the "Importing to" line has
  // not.
  EXPECT_EQ(r.out, kBanner + kWarning + "\nError connecting to: STORE1\n");
  EXPECT_EQ(r.exit_status, 1);
  // Lines the API rejects as parameter errors.
  r = Run("zvimport", {"g", "STORE1"},
          WithFaults({{"ZVFAULT_SET", "-3"}}, kHeader + Line("D:\\A") + Line("D:\\B")));
  // The code -3 gets its own message naming the object instead of "Import Error", and the exit
  // status is 87, not 253 as it is for zvset.
  EXPECT_EQ(r.out, "\nImporting to: STORE1\n\n" + Echo() + "Parameter Error in Quota: D:\\A\n" +
                       Echo() + "Parameter Error in Quota: D:\\B\n" +
                       "\nFinished importing 0 Quota(s).\n");
  EXPECT_EQ(r.exit_status, 87);
}

TEST_F(ZvimportTest, ImportsThroughARunningService) {
  // The service answers the first request "busy": the import waits 3 s (asked
  // for, not slept) and sends again.
  auto service = StartService("STORE1", {"--busy", "1"});
  // The service is used through this pointer below, so the test has to stop here if it did not
  // start.
  ASSERT_NE(service, nullptr);
  host::ProcessResult r =
      Run("zvimport", {"g", "STORE1"}, kHeader + Line("D:\\USERS\\A") + Line("D:\\USERS\\B"));
  EXPECT_EQ(r.out, "\nImporting to: STORE1\n\n" + Echo() + "Successful  : D:\\USERS\\A\n" + Echo() +
                       "Successful  : D:\\USERS\\B\n\nFinished importing 2 Quota(s).\n");
  EXPECT_EQ(r.exit_status, 0);
  // "g" removed the opening wait, so the one entry left is the pause after the busy answer.
  EXPECT_EQ(Sleeps(), std::vector<std::string>{"Sleep 3000"});
  service->Terminate();
  EXPECT_EQ(service->Wait(), 0);
  // The second line is checked because it was sent after the retry.
  std::map<std::string, std::string> d = Definition("STORE1", "D:/USERS/B");
  EXPECT_EQ(d["Quota"], "5000000");
  EXPECT_EQ(d["UserMachine"], "STAFF");
  EXPECT_EQ(d["L3-Threshold"], "100");
}

}  // namespace
}  // namespace zarvel::e2e
