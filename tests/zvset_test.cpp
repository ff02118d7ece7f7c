// zvset as a process: SETTINGS.DEF and the qualifiers, exact output and exit
// status, and the definition it stores.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/eventlog/event_log.h"
#include "tests/admin_test_support.h"
#include "zarvel_banner.h"

namespace zarvel::e2e {
namespace {

// Runs the zvset program with a SETTINGS.DEF written for each test and checks its output, exit
// status and the definition it stores. The file gives the defaults, qualifiers on the command line
// override them, and the result goes to the registry directly or through a running service. The
// fixture sets up disks on two machines, and its helpers write the file whole or with one piece
// changed. Most tests write the settings first, since zvset gives up without them. The last tests
// add a running service, other logins and the companion programs.
const std::string kUsage =
    "\n\nZarvel(TM) Set Quota Utility V4.1E\n" ZARVEL_COPYRIGHT "\n\n"
    "Usage: ZVSET object [/QS=nn /UP=xx /UM='xx' /AP=xx /AM='xx' ]\n\n"
    "                    object     The disk object to have quota.\n"
    "                    /TC=xx     Target computer (if other than local).\n"
    "                               NOTE: If used, then specify object UNC style.\n"
    "                    /QS=nn     Quota Size in Bytes.\n"
    "                    /UP=xx     User Popup Reciepient.\n"
    "                    /UM='xx'   User Mail Reciepient.\n"
    "                    /AP=xx     Admin Popup Recipient.\n"
    "                    /AM='xx'   Admin Mail Recipient.\n"
    "\nThe list of optional qualifiers overrides default settings defined in the file\n"
    "SETTINGS.DEF, which has to be present in the directory where you execute\n"
    "ZVSET.EXE from.\n"
    "\nExamples of usage:\n"
    "   ZVSET \\\\store2\\d$\\users\\staff /QS=1000000 /TC=store3 \n"
    "   ZVSET D:\\Users\\Staff /QS=5000000 /UP=STAFF /AP=THEBOSS\n"
    "   ZVSET D:\\Users\\Staff /QS=5000000 /UP=STAFF /AM='Mail Desk' \n";

// Several values are chosen to show a conversion: Enabled=2 and Level1Enabled=2 follow different
// rules, Level3Threshold=-1 wraps round, and the quotes around AdminExecParams are dropped.
// SettingsWith replaces pieces of this text, so rewording an entry can break the tests that name
// it.
const std::string kSettings =
    "[Default Quota Settings]\n"
    "Quota=5000000\nAccessModel=1\nIncludeSubs=1\nInterval=60\nEnabled=2\nObjectType=0\n"
    "[Default Threshold Settings]\n"
    "Level1Enabled=2\nLevel2Enabled=0\nLevel3Enabled=1\n"
    "Level1Threshold=75\nLevel2Threshold=90\nLevel3Threshold=-1\n"
    "Level1Action=0\nLevel2Action=1\nLevel3Action=2\n"
    "Level1UserNotify=1\nLevel2UserNotify=1\nLevel3UserNotify=1\n"
    "Level1AdminNotify=0\nLevel2AdminNotify=1\nLevel3AdminNotify=1\n"
    "[Default Notification Settings]\n"
    "UserExec=\nUserExecParams=\nAdminExec=notify.sh\nAdminExecParams=\"-q %s\"\n"
    "UserPopUp=STAFF\nUserMail=staff@tarnwick.example\nAdminPopup=THEBOSS\n"
    "AdminMail=helpdesk@tarnwick.example\n";

const std::string kSetOk = "\nQuota Set OK.\n";
// There is no line end after the message, and the comparisons expect none.
const std::string kNoSettings =
    "Unable to open the default quota settings file SETTINGS.DEF. Make sure the file is in the "
    "current directory!";

class ZvsetTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    std::filesystem::create_directories(dir_ / "disk1" / "Users" / "Staff");
    Host({"disk", "add", "LOCALPC", "D", (dir_ / "disk1").string()});
    Host({"disk", "add", "STORE1", "E", (dir_ / "disk1").string()});
  }
  void Settings(const std::string& text, const std::string& name = "SETTINGS.DEF") {
    WriteFile(name, text);
  }
  // kSettings with FROM replaced by TO.
  static std::string SettingsWith(const std::string& from, const std::string& to) {
    std::string text = kSettings;
    // Only the first match is replaced: "Enabled=2" changes the quota's own entry, not
    // Level1Enabled further down. A piece that does not occur makes replace throw, so a misspelt
    // one cannot pass unnoticed.
    text.replace(text.find(from), from.size(), to);
    return text;
  }
};

TEST_F(ZvsetTest, NoArgumentsShowsTheUsage) {
  host::ProcessResult r = Run("zvset", {});
  EXPECT_EQ(r.out, kUsage);
  // The usage needs no settings file, and asking for it is not an error.
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(ZvsetTest, StoresTheFileDefaultsOnTheLocalComputer) {
  Settings(kSettings);
  host::ProcessResult r = Run("zvset", {"D:\\Users\\Staff"});
  EXPECT_EQ(r.out, kSetOk);
  EXPECT_EQ(r.exit_status, 0);
  // For the quota only 1 means enabled, so 2 is stored as 0; for a level anything but 0 does, so 2
  // is stored as 1. The threshold -1 becomes 4294967295, the same 32 bits without a sign. The "%s"
  // is stored as plain text.
  std::map<std::string, std::string> expected = {
      {"Server", "LOCALPC"},
      {"Quota", "5000000"},
      {"IncludeSubs", "1"},
      {"AccessMode", "1"},
      {"PollInterval", "60"},
      {"Enabled", "0"},  // 2 is not 1
      {"ObjectType", "0"},
      {"L1-Enabled", "1"},  // not 0
      {"L1-Threshold", "75"},
      {"L1-Action", "0"},
      {"L1-UserNotify", "1"},
      {"L1-AdminNotify", "0"},
      {"L2-Enabled", "0"},
      {"L2-Threshold", "90"},
      {"L2-Action", "1"},
      {"L2-UserNotify", "1"},
      {"L2-AdminNotify", "1"},
      {"L3-Enabled", "1"},
      {"L3-Threshold", "4294967295"},
      {"L3-Action", "2"},
      {"L3-UserNotify", "1"},
      {"L3-AdminNotify", "1"},
      {"UserMachine", "STAFF"},
      {"UserMailAddress", "staff@tarnwick.example"},
      {"AdminMachine", "THEBOSS"},
      {"AdminMailAddress", "helpdesk@tarnwick.example"},
      {"Status", "0"},
      {"Editor", ""},
      {"UserExecName", ""},
      {"UserExecParams", ""},
      {"AdminExecName", "notify.sh"},
      {"AdminExecParams", "-q %s"},
  };
  EXPECT_EQ(Definition("LOCALPC", "D:/Users/Staff"), expected);
}

TEST_F(ZvsetTest, SettingsFileIsFoundWhateverTheCaseOfItsName) {
  for (const char* name : {"settings.def", "Settings.Def"}) {
    // All three spellings are removed so that the file from the previous round cannot be found in
    // place of the new one. Removing a name that does not exist is no error.
    std::filesystem::remove(dir_ / "SETTINGS.DEF");
    std::filesystem::remove(dir_ / "settings.def");
    std::filesystem::remove(dir_ / "Settings.Def");
    Settings(kSettings, name);
    host::ProcessResult r = Run("zvset", {"D:\\Users\\Staff"});
    EXPECT_EQ(r.out, kSetOk) << name;
    EXPECT_EQ(r.exit_status, 0);
  }
}

// A directory named SETTINGS.DEF made zvset abort (SIGABRT) in the profile reader.
TEST_F(ZvsetTest, SettingsDefThatIsADirectoryOrFifoIsNoSettingsFile) {
  std::filesystem::remove(dir_ / "SETTINGS.DEF");
  std::filesystem::create_directory(dir_ / "SETTINGS.DEF");
  host::ProcessResult r = Run("zvset", {"D:\\Users\\Staff"});
  EXPECT_EQ(r.out, kNoSettings);
  EXPECT_EQ(r.exit_status, 2);
  // The directory has to go before a FIFO can take its name.
  std::filesystem::remove(dir_ / "SETTINGS.DEF");
  // Nothing writes to this FIFO, so an ordinary blocking open for reading would hang; that zvset
  // returns at all is part of the check.
  temp_->Fifo("SETTINGS.DEF");
  r = Run("zvset", {"D:\\Users\\Staff"});
  EXPECT_EQ(r.out, kNoSettings);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_TRUE(QuotaKeys("LOCALPC").empty());
}

// A store that cannot be used is named in one line on standard error before
// zvset's own messages, and zvset fails.
TEST_F(ZvsetTest, AStoreThatCannotBeUsedIsNamedFirst) {
  Settings(kSettings);
  const std::string garbage = WriteFile("garbage.db", std::string(4096, 'z'));
  // A copy is changed, so the fixture's own options keep pointing at the working store.
  host::ProcessOptions options = options_;
  options.env["ZARVEL_STORE"] = garbage;
  host::ProcessResult r = Run("zvset", {"D:\\Users\\Staff"}, options);
  const std::string line = "zvset: cannot use the store " + garbage + ": it is not a database\n";
  // Only the beginning is compared, because messages of zvset itself may follow. A shorter text is
  // cut without an exception and simply fails to match.
  EXPECT_EQ(r.err.substr(0, line.size()), line);
  EXPECT_NE(r.exit_status, 0);
}

TEST_F(ZvsetTest, QualifiersOverrideTheFile) {
  Settings(kSettings);
  // The admin mail arrives as two arguments; they are joined with one blank until the closing
  // quote is found, and the quotes are dropped. The lower-case /qs comes last, so it would win if
  // it were recognised.
  host::ProcessResult r = Run("zvset", {"D:\\Users\\Staff", "/QS=1000000", "/UP=ALICE",
                                        "/UM='alice@x'", "/AP=BOB", "/AM='Mail", "Desk'",
                                        "/qs=99999999"});
  EXPECT_EQ(r.out, kSetOk);
  std::map<std::string, std::string> d = Definition("LOCALPC", "D:/Users/Staff");
  EXPECT_EQ(d["Quota"], "1000000");  // the lower-case qualifier is ignored
  EXPECT_EQ(d["UserMachine"], "ALICE");
  EXPECT_EQ(d["UserMailAddress"], "alice@x");
  EXPECT_EQ(d["AdminMachine"], "BOB");
  EXPECT_EQ(d["AdminMailAddress"], "Mail Desk");
}

TEST_F(ZvsetTest, TargetComputerTakesAUncObject) {
  // With TestObjectExist=1 zvset looks for the object before it stores anything. The folder on
  // disk is Users/Staff, so the lookup through STORE1's E: disk has to ignore letter case.
  Settings(kSettings + "[general]\nTestObjectExist=1\n");
  host::ProcessResult r = Run("zvset", {"\\\\STORE1\\e$\\users\\staff", "/TC=STORE1"});
  EXPECT_EQ(r.out, kSetOk);
  EXPECT_EQ(r.exit_status, 0);
  // The key keeps the object's spelling and its two leading separators, with slashes for
  // backslashes.
  EXPECT_EQ(QuotaKeys("STORE1"), std::vector<std::string>{"//STORE1/e$/users/staff"});
  EXPECT_EQ(Definition("STORE1", "//STORE1/e$/users/staff")["Server"], "STORE1");
  EXPECT_TRUE(QuotaKeys("LOCALPC").empty());
}

TEST_F(ZvsetTest, FailuresBeforeTheApiStoreNothing) {
  const std::string too_long(255, 'o');
  // The status tells the stage that failed: 2 for no settings file, 3 for a bad entry in it, 4 for
  // a missing object, 5 for a bad argument. The case with Quota=5G and a valid /QS shows that an
  // override does not rescue a malformed default. Overlong texts of 255 characters are one over
  // the limit of 254.
  struct Case {
    std::string settings;  // "" for no file
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {"", {"D:\\Users\\Staff"}, kNoSettings, 2},
      {SettingsWith("AccessModel=1\n", ""),
       {"D:\\Users\\Staff"},
       "Error reading 'AccessModel' from file SETTINGS.DEF.\n",
       3},
      {SettingsWith("Level3AdminNotify=1", "Level3AdminNotify=!#%"),
       {"D:\\Users\\Staff"},
       "Error reading 'Level3AdminNotify' from file SETTINGS.DEF.\n",
       3},
      // The quota once became 5 bytes, or 0 without a number.
      {SettingsWith("Quota=5000000", "Quota=5G"),
       {"D:\\Users\\Staff", "/QS=1000"},
       "Error reading 'Quota' from file SETTINGS.DEF: not a number of bytes.\n",
       3},
      {SettingsWith("Quota=5000000", "Quota=5,000,000"),
       {"D:\\Users\\Staff"},
       "Error reading 'Quota' from file SETTINGS.DEF: not a number of bytes.\n",
       3},
      {SettingsWith("Quota=5000000", "Quota="),
       {"D:\\Users\\Staff"},
       "Error reading 'Quota' from file SETTINGS.DEF: not a number of bytes.\n",
       3},
      {SettingsWith("UserPopUp=STAFF", "UserPopUp=" + std::string(255, 'S')),
       {"D:\\Users\\Staff"},
       "Error reading 'UserPopUp' from file SETTINGS.DEF: longer than 254 characters.\n",
       3},
      {kSettings + "[General]\nTestObjectExist=1\n",
       {"D:\\Users\\Nobody"},
       "Unable to find the specified disk object.",
       4},
      {kSettings, {"D:\\Users\\Staff", "/QS=5"}, "Illegal Parameter: /QS=5\n", 5},
      {kSettings,
       {"D:\\Users\\Staff", "/UM='alice"},
       "Missing termination character (') in: /UM='alice\n",
       5},
      {kSettings,
       {"D:\\Users\\Staff", "/AM='Mail", "\\Desk'"},
       "Missing termination character (') in: /AM='Mail\n",
       5},
      {kSettings,
       {"D:\\Users\\Staff", "/UP=" + std::string(255, 'U')},
       "Illegal Parameter: /UP=" + std::string(255, 'U') + "\n",
       5},
      {kSettings,
       {"D:\\Users\\Staff", "/TC=" + std::string(40, 'T')},
       "Illegal Parameter: /TC=" + std::string(40, 'T') + "\n",
       5},
      {kSettings, {"D:\\" + too_long}, "Illegal Parameter: D:\\" + too_long + "\n", 5},
  };
  for (const Case& c : cases) {
    // The file of the previous case must not remain, or the case without settings would find it.
    std::filesystem::remove(dir_ / "SETTINGS.DEF");
    if (!c.settings.empty()) Settings(c.settings);
    host::ProcessResult r = Run("zvset", c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exit_status, c.status) << c.out;
  }
  EXPECT_TRUE(QuotaKeys("LOCALPC").empty());
}

TEST_F(ZvsetTest, QuotaSizeOrTargetWithAnythingAfterItIsRefusedNotCut) {
  // "/QS=5G" was once stored as a quota of 5 bytes, "/TC=STORE1 x" sent to a
  // machine that does not exist.
  Settings(kSettings);
  // The faulty qualifier stands last in each list, which is why the expected message quotes the
  // last element. Two lists put a valid qualifier before it to show that this does not hide the
  // fault.
  for (const std::vector<std::string>& qualifiers :
       {std::vector<std::string>{"/QS=5G"}, {"/QS=5,000,000"}, {"/QS=5000 "},
        {"/UP=ALICE", "/QS=12.5"}, {"/TC=STORE1 x"}, {"/TC=STORE1\\e$"},
        {"/QS=1000000", "/TC=STORE1/"}}) {
    std::vector<std::string> args{"\\\\STORE1\\e$\\users\\staff"};
    args.insert(args.end(), qualifiers.begin(), qualifiers.end());
    host::ProcessResult r = Run("zvset", args);
    EXPECT_EQ(r.out, "Illegal Parameter: " + qualifiers.back() + "\n");
    EXPECT_EQ(r.exit_status, 5) << qualifiers.back();
  }
  EXPECT_TRUE(QuotaKeys("LOCALPC").empty());
  // STORE1 is checked as well, since a target cut down to its valid part would have stored the
  // quota there.
  EXPECT_TRUE(QuotaKeys("STORE1").empty());
  // A plain number and a plain name still work.
  host::ProcessResult r =
      Run("zvset", {"\\\\STORE1\\e$\\users\\staff", "/QS=5000000000", "/TC=\\\\STORE1"});
  EXPECT_EQ(r.out, kSetOk);
  EXPECT_EQ(Definition("STORE1", "//STORE1/e$/users/staff")["Quota"], "5000000000");
}

TEST_F(ZvsetTest, EmptyValuesAndUncheckedObjects) {
  // An empty value is accepted; without TestObjectExist a missing object is
  // passed to the API unchecked.
  Settings(SettingsWith("UserPopUp=STAFF", "UserPopUp=") + "[general]\nTestObjectExist=0\n");
  host::ProcessResult r = Run("zvset", {"D:\\Users\\Mispelt"});
  EXPECT_EQ(r.out, kSetOk);
  // The empty entry in the file is stored as an empty text; it is not taken for a missing entry.
  EXPECT_EQ(Definition("LOCALPC", "D:/Users/Mispelt")["UserMachine"], "");
}

TEST_F(ZvsetTest, ApiFailureIsTheExitCode) {
  // A machine without the product's keys: -5, exit status 251 (256 - 5).
  Host({"machine", "add", "BARE"});
  Settings(kSettings);
  host::ProcessResult r = Run("zvset", {"\\\\BARE\\d$\\x", "/TC=BARE"});
  EXPECT_EQ(r.out, "Error setting Quota. Please check that all parameters are valid.\n");
  EXPECT_EQ(r.exit_status, 251);
}

TEST_F(ZvsetTest, ApiFailuresTheRealLibraryRarelyGives) {
  Settings(kSettings);
  host::ProcessResult r = Run("zvset", {"D:\\Users\\Staff"}, WithFaults({{"ZVFAULT_INIT", "-1"}}));
  EXPECT_EQ(r.out, "\nError connecting to: LOCALPC\n");
  // A failed connection has a fixed status of its own, 6, while a failed store passes on the API's
  // code: -3 appears as 253, which is 256 - 3.
  EXPECT_EQ(r.exit_status, 6);
  r = Run("zvset", {"D:\\Users\\Staff"}, WithFaults({{"ZVFAULT_SET", "-3"}}));
  EXPECT_EQ(r.out, "Error setting Quota. Please check that all parameters are valid.\n");
  EXPECT_EQ(r.exit_status, 253);
}

TEST_F(ZvsetTest, SetsThroughARunningService) {
  auto service = StartService("STORE1", {"--busy", "1"});
  ASSERT_NE(service, nullptr);
  Settings(kSettings);
  host::ProcessResult r =
      Run("zvset", {"\\\\STORE1\\e$\\users\\staff", "/TC=STORE1", "/UP=VIA_SERVICE"});
  EXPECT_EQ(r.out, kSetOk);
  EXPECT_EQ(r.exit_status, 0);
  // One busy answer causes one request to wait 3000 ms before the definition is sent again.
  EXPECT_EQ(Sleeps(), std::vector<std::string>{"Sleep 3000"});
  service->Terminate();
  EXPECT_EQ(service->Wait(), 0);
  std::map<std::string, std::string> d = Definition("STORE1", "//STORE1/e$/users/staff");
  EXPECT_EQ(d["UserMachine"], "VIA_SERVICE");
  EXPECT_EQ(d["L3-Threshold"], "4294967295");
}

// On PostgreSQL, from another host: a client whose login is in zarvel_read only
// reaches the service over TCP, proves its user through the database, and its
// write is refused; the same from a zarvel_write login goes through.
TEST_F(ZvsetTest, AReaderOnAnotherHostIsRefusedAndAWriterServed) {
  if (!test::TestsOnPostgres()) GTEST_SKIP() << "the roles of a database decide there";
  const std::string log = (dir_ / "service.err").string();
  // Started directly instead of through StartService, with its output in files of its own that the
  // loop below can read.
  auto service = host::BackgroundProcess::Start({BinDir() + "/zvservice", "--machine", "STORE1"},
                                                options_, (dir_ / "service.out").string(), log);
  ASSERT_NE(service, nullptr);
  // Polls for the word "serving" up to 400 times 25 ms, about 10 seconds, so that no client runs
  // before the service is ready.
  for (int i = 0; i < 400 && ReadFile((dir_ / "service.out").string()).find("serving") ==
                                 std::string::npos;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  Settings(kSettings);
  host::ProcessOptions elsewhere = options_;
  // With a different host name the client does not count as the machine that serves STORE1, which
  // makes it go through the service.
  elsewhere.env["ZARVEL_HOST"] = "otherhost";  // STORE1 is served by testhost
  host::ProcessOptions reader = elsewhere;
  // The login is appended with "&", so the store address must already contain a parameter.
  reader.env["ZARVEL_STORE"] = store_ + "&user=" + test::kPostgresReader;
  host::ProcessResult r =
      Run("zvset", {"\\\\STORE1\\e$\\users\\staff", "/TC=STORE1", "/UP=READER"}, reader);
  EXPECT_NE(r.out, kSetOk);
  EXPECT_NE(r.exit_status, 0);
  EXPECT_TRUE(QuotaKeys("STORE1").empty());
  // The service's event log names the peer by its address and the user it proved.
  std::vector<host::Event> events;
  ASSERT_EQ(host::ReadEvents("STORE1", {}, &events), 0u);
  ASSERT_FALSE(events.empty());
  // The refusal has to be the newest event, so this must be read before the writer's request
  // below.
  EXPECT_EQ(events.back().kind, "write-refused");
  EXPECT_EQ(events.back().user, test::kPostgresReader);
  EXPECT_NE(events.back().text.find(" was refused to 127.0.0.1:"), std::string::npos)
      << events.back().text;
  // The same request from the same other host succeeds with the normal login, which shows that the
  // role was the reason for the refusal and not the host.
  r = Run("zvset", {"\\\\STORE1\\e$\\users\\staff", "/TC=STORE1", "/UP=WRITER"}, elsewhere);
  EXPECT_EQ(r.out, kSetOk);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Definition("STORE1", "//STORE1/e$/users/staff")["UserMachine"], "WRITER");
  service->Terminate();
  EXPECT_EQ(service->Wait(), 0);
}

// A quota named beyond ASCII, made by zvset, is found in any letter case by the
// other programs: quota --list for its user, zvquery through the service, zvdelete.
TEST_F(ZvsetTest, ANonAsciiQuotaIsFoundInAnyLetterCase) {
  // The letter is written as its two UTF-8 bytes, C3 AB for the small form and C3 8B for the
  // capital. A \x escape swallows all hex digits after it, so a letter from a to f may not follow
  // directly.
  std::filesystem::create_directories(dir_ / "disk1" / "Users" / "Zo\xC3\xAB");  // Zoë
  WriteFile("disk1/Users/Zo\xC3\xAB/a.txt", std::string(100, 'a'));
  Host({"share", "add", "STORE1", "users", (dir_ / "disk1" / "Users").string()});
  // The mapping ties drive H: of this user to the share over the quota's folder; "quota --list"
  // below reports the quota under that drive.
  Host({"drive", "map", "H", "\\\\STORE1\\users", "--user", "Zo\xC3\xAB"});
  Settings(SettingsWith("Enabled=2", "Enabled=1"));  // the service measures it
  host::ProcessResult r = Run("zvset", {"\\\\STORE1\\e$\\Users\\Zo\xC3\xAB", "/TC=STORE1",
                                        "/QS=100000", "/UP=ZO\xC3\x8B"});  // ZOË
  EXPECT_EQ(r.out, kSetOk);
  // The new key keeps the spelling given to zvset, and the later programs must print this form
  // whatever case they are asked in.
  EXPECT_EQ(QuotaKeys("STORE1"), std::vector<std::string>{"//STORE1/e$/Users/Zo\xC3\xAB"});

  host::ProcessOptions as_zoe = options_;
  as_zoe.env["ZARVEL_USERNAME"] = "Zo\xC3\xAB";
  r = Run("quota", {"--list"}, as_zoe);
  // The last three columns are the limit, the bytes used and the rest: 100000 - 100 = 99900. The
  // 100 bytes are the file a.txt, and the service has not been started yet.
  EXPECT_EQ(r.out, "H:\tSTORE1\t100000\t100\t99900\n");
  EXPECT_EQ(r.err, "");

  auto service = StartService("STORE1", {"--interval", "50"});
  ASSERT_NE(service, nullptr);
  // The service measures at its own pace, so the query is repeated up to 200 times, 25 ms apart,
  // until the used size of 100 appears. The check after the loop reports the last output if it did
  // not.
  for (int i = 0; i < 200; ++i) {
    r = Run("zvquery", {"store1", "\\\\STORE1\\E$\\USERS\\ZO\xC3\x8B", "/c"});
    if (r.out.find(", 100000, 100, 0") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_NE(r.out.find("\n\\\\STORE1\\e$\\Users\\Zo\xC3\xAB, 100000, 100, 0"), std::string::npos)
      << r.out;
  service->Terminate();
  EXPECT_EQ(service->Wait(), 0);

  // Slashes and yet another mix of letter case are used here; the answer still names the key as it
  // was stored.
  r = Run("zvdelete", {"STORE1", "//store1/E$/users/zo\xC3\x8B"});
  EXPECT_EQ(r.out, "\nDeleted: //STORE1/e$/Users/Zo\xC3\xAB");
  EXPECT_TRUE(QuotaKeys("STORE1").empty());
}

}  // namespace
}  // namespace zarvel::e2e
