// zvpopfill and zvmailfill as processes: the prompt, the recipient rule, -N and
// the path filter, and the exit status of a failing enumeration.
#include <gtest/gtest.h>

#include "tests/admin_test_support.h"
#include "zarvel_banner.h"

namespace zarvel::e2e {
namespace {

// Runs the two fill programs through one set of tests, with a Variant supplying what differs: the
// program, the field it fills, the field it must not touch and its start-up text. A test defines
// quotas on the local computer, answers the prompt through standard input, and compares the full
// output, the exit status and the stored fields. The start-up text precedes everything else, so
// expected outputs are built by appending to it. Failures come from a machine without quotas or
// without the product, or from fault settings.
struct Variant {
  std::string program;
  std::string field;  // the record field filled
  std::string other;  // the other recipient field, left alone
  std::string start;  // the start-up text
};

// Holds the wording both programs share; the parameters are the passages where they differ. The
// prompt comes last without a line break, so whatever the program prints next follows directly on
// it.
std::string StartUp(const std::string& banner, const std::string& third, const std::string& fifth,
                    const std::string& sixth, const std::string& option) {
  return banner + "\n" ZARVEL_COPYRIGHT "\n\n" +
         "\nThis utility will enumerate all your defined quotas on this local"
         "\ncomputer, and parse out the rightmost directory name out of a quoted object" +
         third + "\n\nIf a quota has been defined for D:\\USERS\\HOMEUSER, this utility will" +
         fifth + sixth + "\nOptional arguments are:\n" + option +
         "\n\tpath\tWill only set recipient for objects with that path." +
         "\n\nDo you want to proceed (Y/N)? ";
}

const Variant kPopup = {
    "zvpopfill", "UserMachine", "UserMailAddress",
    StartUp("\nZarvel (TM) Popup Populate Utility V4.1E",
            "\nand put this name into the user recipient field for quota notifications.",
            "\nput HOMEUSER into the user recipient field for that quota, assuming the",
            "\nuser-id for the owner of that directory is the same as the directory name.\n",
            "\n\t-N\tOnly set recipient if field is empty.")};
const Variant kMail = {
    "zvmailfill", "UserMailAddress", "UserMachine",
    StartUp("\nZarvel (TM) Mail Recipient Populate Utility V4.1E",
            "\nand put this name into the user recipient field for mail notifications.",
            "\nput HOMEUSER into the user mail recipient field for that quota, assuming the",
            "\nmail recipient for the owner of that directory is the same as the directory name.\n",
            "\n\t-N\tOnly set recipient if mail field is empty.")};

// GoogleTest finds this function by argument lookup and prints the program name for a failing
// parameter instead of the bytes of the struct.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.program; }

const std::string kDashes =
    "---------------------------------------------------------------------------\n";

class FillTest : public AdminTest, public ::testing::WithParamInterface<Variant> {
 protected:
  const Variant& V() { return GetParam(); }
  // Quotas of the local computer; the one on D:\USERS\FILLED has both user
  // recipients set already.
  void DefineLocal() {
    Define("LOCALPC", {"D:\\", "D:\\USERS\\HOMEUSER", "D:\\Users\\Alice\\", "E:\\DATA\\SHARED"});
    std::string filled = "header\nD:\\USERS\\FILLED,1000,1,1,60,1,0,KEEP,,KEEP,,,,,,0\n";
    // The import reads its rows from standard input, with a header line first. ASSERT_EQ returns
    // from the function on failure, which is why DefineLocal must return void.
    ASSERT_EQ(Run("zvimport", {"g", "LOCALPC"}, filled).exit_status, 0);
  }
  std::string Field(const std::string& key, const std::string& field) {
    return Definition("LOCALPC", key)[field];
  }
};

TEST_P(FillTest, AnythingButYesAtThePromptEndsTheRun) {
  DefineLocal();
  // The empty string is input that ends before any answer. Each answer must stop the run before
  // "Scanning..." is printed.
  for (const char* answer : {"n", "\n", "", "N\n", "x"}) {
    host::ProcessResult r = Run(V().program, {}, answer);
    EXPECT_EQ(r.out, V().start);
    EXPECT_EQ(r.exit_status, 0);
  }
  EXPECT_EQ(Field("D:/USERS/HOMEUSER", V().field), "");
}

TEST_P(FillTest, FillsTheRightmostComponentInLowerCase) {
  DefineLocal();
  host::ProcessResult r = Run(V().program, {}, "y\n");
  // Without a path filter, each quota with a directory name is filled, the already filled one
  // included. The second output line is the path in lower case, while "Check" shows it as stored.
  // D:/ gives no name and ends in "Parse FALSE".
  EXPECT_EQ(r.out, V().start + "\nScanning...\n\n" +
                       "\nCheck: D:/\nParse FALSE" +
                       "\nCheck: D:/Users/Alice/Setting alice as recipient for object\n"
                       "d:/users/alice/\n" + kDashes +
                       "\nCheck: D:/USERS/FILLEDSetting filled as recipient for object\n"
                       "d:/users/filled\n" + kDashes +
                       "\nCheck: D:/USERS/HOMEUSERSetting homeuser as recipient for object\n"
                       "d:/users/homeuser\n" + kDashes +
                       "\nCheck: E:/DATA/SHAREDSetting shared as recipient for object\n"
                       "e:/data/shared\n" + kDashes);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Field("D:/USERS/HOMEUSER", V().field), "homeuser");
  EXPECT_EQ(Field("D:/Users/Alice/", V().field), "alice");
  // "KEEP" is replaced, because -N was not given.
  EXPECT_EQ(Field("D:/USERS/FILLED", V().field), "filled");
  EXPECT_EQ(Field("D:/USERS/HOMEUSER", V().other), "");
  EXPECT_EQ(Field("D:/", V().field), "");
  // The definitions are written back under their own keys: Alice keeps its final slash, and no
  // lower-case copy appears beside the five.
  EXPECT_EQ(QuotaKeys("LOCALPC").size(), 5u);  // stored back under the same keys
}

TEST_P(FillTest, NonAsciiNamesAreLowerCasedByUnicodeRules) {
  // The name mixes a small é with a capital Ô, so only the second one has to change: C3 94 becomes
  // C3 B4, while C3 A9 stays.
  Define("LOCALPC", {"D:\\Users\\J\xC3\xA9R\xC3\x94ME"});  // JéRÔME
  host::ProcessResult r = Run(V().program, {"D:\\USERS"}, "y\n");
  EXPECT_NE(r.out.find("Setting j\xC3\xA9r\xC3\xB4me as recipient for object\n"
                       "d:/users/j\xC3\xA9r\xC3\xB4me\n"),
            std::string::npos)
      << r.out;
  // The lookup uses a capital É where the key has a small one, and must still find it.
  EXPECT_EQ(Field("D:/USERS/J\xC3\x89R\xC3\x94ME", V().field), "j\xC3\xA9r\xC3\xB4me");
  // Only the recipient is in lower case; the key keeps its mixed spelling.
  EXPECT_EQ(QuotaKeys("LOCALPC"), std::vector<std::string>{"D:/Users/J\xC3\xA9R\xC3\x94ME"});
}

TEST_P(FillTest, OnlyIfEmptyLeavesFilledFieldsAlone) {
  DefineLocal();
  // Only this field counts: the quota whose other field is empty stays too.
  Host({"reg", "delete", "LOCALPC", QuotaKeyPath("D:/USERS/FILLED")});
  // Both forms put eight commas between the first recipient column and the closing 0, so the later
  // columns stay in place whichever field holds "KEEP".
  std::string line = "header\nD:\\USERS\\FILLED,1000,1,1,60,1,0," +
                     std::string(V().field == "UserMachine" ? "KEEP,,," : ",,KEEP,") +
                     ",,,,,0\n";
  ASSERT_EQ(Run("zvimport", {"g", "LOCALPC"}, line).exit_status, 0);
  // Small "-n" must work like "-N", and a capital "Y" without a line break must count as yes.
  host::ProcessResult r = Run(V().program, {"-n", "D:\\USERS"}, "Y");
  // The "Setting" line appears before the field is tested, so FILLED has it too. What is missing
  // there is the path line that follows for a quota really filled. The dashes do not appear at all
  // with this option.
  EXPECT_EQ(r.out, V().start + "\nScanning...\n\n" + "\nCheck: D:/\nParse FALSE" +
                       "\nCheck: D:/Users/Alice/Setting alice as recipient for object\n"
                       "d:/users/alice/\n" +
                       "\nCheck: D:/USERS/FILLEDSetting filled as recipient for object\n" +
                       "\nCheck: D:/USERS/HOMEUSERSetting homeuser as recipient for object\n"
                       "d:/users/homeuser\n" +
                       "\nCheck: E:/DATA/SHARED\nParse FALSE");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Field("D:/USERS/FILLED", V().field), "KEEP");
  EXPECT_EQ(Field("D:/USERS/HOMEUSER", V().field), "homeuser");
  EXPECT_EQ(Field("E:/DATA/SHARED", V().field), "");
}

TEST_P(FillTest, PathFilterInEitherSlashFormAndCase) {
  DefineLocal();
  // The filter is a plain prefix that may end inside a name: "d:/users/h" takes HOMEUSER but not
  // Alice. The extra argument "other" has no effect.
  for (const char* filter : {"d:/users/h", "D:\\USERS\\H"}) {
    host::ProcessResult r = Run(V().program, {filter, "other"}, "y");
    // The closing "\nCheck" proves that the run went on to the next quota after this one.
    EXPECT_NE(r.out.find("\nCheck: D:/USERS/HOMEUSERSetting homeuser as recipient for object\n"
                         "d:/users/homeuser\n" + kDashes + "\nCheck"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\nCheck: D:/Users/Alice/\nParse FALSE"), std::string::npos) << r.out;
  }
  // "-N" twice: the second is the path filter, which no quota has.
  host::ProcessResult r = Run(V().program, {"-N", "-N"}, "y");
  EXPECT_EQ(r.out.find("Setting"), std::string::npos) << r.out;
}

TEST_P(FillTest, FailingEnumerationRows) {
  struct Case {
    // Put into the environment below, where it decides which machine the program takes as the
    // local one.
    std::string computer;
    std::string text;
    int status;
  } cases[] = {
      {"LOCALPC",
       "\nCould not retrieve list of quotas (-4).\nError: -4\nDesc : No Quotas defined on the "
       "server\n",
       2},
      {"BARE", "\nCould not retrieve list of quotas (-5).\nError: -5\nDesc :  Security\n", 6},
  };
  // LOCALPC has no quotas in this test and gives -4, while BARE lacks the product and gives -5.
  // Here an empty list is a failure with status 2, unlike in zvdelete, which ends with 0.
  Host({"machine", "add", "BARE"});
  for (const Case& c : cases) {
    host::ProcessOptions options = options_;
    options.env["ZARVEL_COMPUTERNAME"] = c.computer;
    options.input = "y\n";
    host::ProcessResult r = Run(V().program, {}, options);
    EXPECT_EQ(r.out, V().start + "\nScanning...\n\n" + c.text);
    EXPECT_EQ(r.exit_status, c.status);
  }
}

// Together with the rows of FailingEnumerationRows this covers the statuses 1 to 7: a failed
// session gives 1, the codes -4, -1, -2, -3 and -5 give 2 to 6 in that order, and an unlisted code
// gives 7 without a "Desc" line.
TEST_P(FillTest, ApiFailuresTheRealLibraryRarelyGives) {
  struct Case {
    std::map<std::string, std::string> results;
    std::string text;
    int status;
  } cases[] = {
      {{{"ZVFAULT_INIT", "-1"}}, "\nError initializing session to local computer\n", 1},
      {{{"ZVFAULT_FIRST", "-1"}},
       "\nCould not retrieve list of quotas (-1).\nError: -1\nDesc :  Out of Memory\n", 3},
      {{{"ZVFAULT_FIRST", "-2"}},
       "\nCould not retrieve list of quotas (-2).\nError: -2\nDesc :  Bad Session\n", 4},
      {{{"ZVFAULT_FIRST", "-3"}},
       "\nCould not retrieve list of quotas (-3).\nError: -3\nDesc :  Bad Parameter\n", 5},
      // A code without a description is a failure too.
      {{{"ZVFAULT_FIRST", "-47018"}},
       "\nCould not retrieve list of quotas (-47018).\nError: -47018\n", 7},
      // A quota that cannot be read is skipped; the run goes on.
      {{{"ZVFAULT_NAMES", "D:\\USERS\\A;D:\\USERS\\B"}, {"ZVFAULT_GET", "2"}},
       "\nFailed to get quota (2)\nFailed to get quota (2)", 0},
  };
  for (const Case& c : cases) {
    host::ProcessResult r = Run(V().program, {}, WithFaults(c.results, "y\n"));
    // Even the session failure comes after "Scanning...", so the session is opened only once the
    // prompt is answered. In the last row no "Check" appears, because a quota is read before its
    // name is printed.
    EXPECT_EQ(r.out, V().start + "\nScanning...\n\n" + c.text);
    EXPECT_EQ(r.exit_status, c.status) << c.text;
  }
}

// Each test runs once per program. The program name can serve as the suffix of the test name
// because it holds only letters and differs between the two.
INSTANTIATE_TEST_SUITE_P(Programs, FillTest, ::testing::Values(kPopup, kMail),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                           return info.param.program;
                         });

}  // namespace
}  // namespace zarvel::e2e
