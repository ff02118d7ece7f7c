// quota --list against a store made with zvhost, as a user would run it.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "platform/process/background_process.h"
#include "platform/text/hex.h"
#include "tests/e2e_support.h"
#include "zarvel_banner.h"
#include "zarvel_version.h"

namespace zarvel::e2e {
namespace {

// Hex bytes of a "Data" value: NAME:TEXT entries, each with its NUL, and a final NUL.
std::string DataHex(const std::string& quota, const std::string& user_machine) {
  std::string data = "Server:STORE2";
  data += '\0';
  data += "Quota:" + quota;
  data += '\0';
  data += "UserMachine:" + user_machine;
  data += '\0';
  data += '\0';
  return host::HexText(data);
}

// An environment value that makes the started program run without the variable.
constexpr char kUnsetVariable[] = "\x01unset";

class QuotaTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    std::filesystem::create_directories(dir_ / "d/users/tester/sub");
    std::filesystem::create_directories(dir_ / "apps");
    std::ofstream(dir_ / "d/users/tester/a.txt") << std::string(300, 'a');
    std::ofstream(dir_ / "d/users/tester/sub/b.txt") << std::string(50, 'b');
    Host({"machine", "add", "STORE1"});
    Host({"machine", "add", "STORE2"});
    Host({"install", "STORE1"});
    Host({"install", "STORE2"});
    Host({"disk", "add", "STORE2", "D", (dir_ / "d").string()});
    Host({"share", "add", "STORE2", "users", (dir_ / "d/users").string()});
    Host({"share", "add", "STORE1", "apps", (dir_ / "apps").string()});
    Host({"drive", "map", "M", "\\\\STORE1\\apps"});
    Host({"drive", "map", "H", "\\\\STORE2\\users"});
  }

  void Define(const std::string& quota) {
    Host({"reg", "set", "STORE2",
          "HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas\\//STORE2/D$/users/tester", "Data",
          "REG_MULTI_SZ", DataHex(quota, "alice,TESTER")});
  }
};

TEST_F(QuotaTest, ListsEveryNetworkDriveWithItsFigures) {
  Define("1000");
  host::ProcessResult r = Run("quota", {"--list"});
  EXPECT_EQ(r.out, "H:\tSTORE2\t1000\t350\t650\nM:\tSTORE1\t\t\t\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Sleeps(), std::vector<std::string>{"Sleep 500"});
}

TEST_F(QuotaTest, QuotasBeyond32BitsAreShownWhole) {
  Define("10737418240");  // 10 GiB
  host::ProcessResult r = Run("quota", {"--list"});
  EXPECT_EQ(r.out, "H:\tSTORE2\t10737418240\t350\t10737417890\nM:\tSTORE1\t\t\t\n");
}

TEST_F(QuotaTest, ADriveWhoseConnectionCannotBeReadIsReportedAndListed) {
  // A drive map without its remote name.
  Host({"reg", "set", "LOCALPC", "HKCU\\Network\\K", "Note", "REG_SZ", "no remote path"});
  host::ProcessResult r = Run("quota", {"--list"});
  EXPECT_EQ(r.out, "H:\tSTORE2\t\t\t\nK:\t\t\t\t\nM:\tSTORE1\t\t\t\n");
  EXPECT_EQ(r.err, "quota: Error WNet\n");
  EXPECT_EQ(r.exit_status, 0);
}

TEST_F(QuotaTest, ANonAsciiUserFindsItsQuotaInAnyLetterCase) {
  std::filesystem::create_directories(dir_ / "d/users/zo\xC3\xAB");  // zoë
  std::ofstream(dir_ / "d/users/zo\xC3\xAB/a.txt") << std::string(100, 'a');
  Host({"drive", "map", "H", "\\\\STORE2\\users", "--user", "Zo\xC3\xAB"});
  Host({"reg", "set", "STORE2",
        "HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas\\//STORE2/D$/USERS/ZO\xC3\x8B", "Data",
        "REG_MULTI_SZ", DataHex("1000", "alice,ZO\xC3\x8B")});  // ZOË
  host::ProcessOptions options = options_;
  options.env["ZARVEL_USERNAME"] = "Zo\xC3\xAB";
  host::ProcessResult r = Run("quota", {"--list"}, options);
  EXPECT_EQ(r.out, "H:\tSTORE2\t1000\t100\t900\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(QuotaTest, UnknownArguments) {
  host::ProcessResult r = Run("quota", {"--bogus"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "usage: quota [--list]\n");
  EXPECT_EQ(r.exit_status, 2);
}

// Once --help was an unknown argument (exit 2, the usage on standard error).
TEST_F(QuotaTest, HelpAndVersionNeedNoDisplay) {
  host::ProcessOptions options = options_;
  options.env["DISPLAY"] = kUnsetVariable;
  options.env["WAYLAND_DISPLAY"] = kUnsetVariable;
  for (const char* help : {"--help", "-h"}) {
    host::ProcessResult r = Run("quota", {help}, options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out.rfind("usage: quota [--list]\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  --list "), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  host::ProcessResult version = Run("quota", {"--version"}, options);
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "quota (Zarvel) " ZARVEL_VERSION "\n" ZARVEL_COPYRIGHT "\n");
  EXPECT_EQ(version.err, "");
}

// Once the dialog opened on a store it could not use and showed a user without
// network drives. Now the reason is one line on standard error and the text of
// a box (which stays open: the program is ended here).
TEST_F(QuotaTest, TheDialogOnAStoreItCannotUseSaysWhyAndStaysShut) {
  host::ProcessOptions options = options_;
  options.env["QT_QPA_PLATFORM"] = "nosuchplatform";
  if (Run("quota", {}, options).err.find("built without its dialog") != std::string::npos)
    GTEST_SKIP() << "quota was built without its dialog";
  const std::string garbage = WriteFile("garbage.db", std::string(4096, 'z'));
  options.env["ZARVEL_STORE"] = garbage;
  options.env["QT_QPA_PLATFORM"] = "offscreen";
  const std::string err = (dir_ / "quota.err").string();
  auto quota = host::BackgroundProcess::Start({BinDir() + "/quota"}, options, "", err);
  ASSERT_NE(quota, nullptr);
  const std::string line = "quota: cannot use the store " + garbage + ": it is not a database\n";
  for (int i = 0; i < 1000 && ReadFile(err).find(line) == std::string::npos; ++i) {
    ASSERT_EQ(quota->Wait(0), -1) << ReadFile(err);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(ReadFile(err).find(line), std::string::npos) << ReadFile(err);
  EXPECT_EQ(quota->Wait(0), -1);  // the box waits for its OK
  quota->Kill();
}

TEST_F(QuotaTest, WithoutADisplayItSaysSoInOneLineInsteadOfAborting) {
  // Once the toolkit aborted (exit 134) with its own lines about plugins.
  const std::string kUnset = kUnsetVariable;
  const std::map<std::string, std::string> no_display[] = {
      {{"DISPLAY", kUnset}, {"WAYLAND_DISPLAY", kUnset}, {"QT_QPA_PLATFORM", kUnset}},
      {{"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", kUnset}, {"QT_QPA_PLATFORM", "xcb"}},
      {{"QT_QPA_PLATFORM", "nosuchplatform"}},
  };
  for (const auto& env : no_display) {
    host::ProcessOptions options = options_;
    for (const auto& [name, value] : env) options.env[name] = value;
    host::ProcessResult r = Run("quota", {}, options);
    if (r.err.find("built without its dialog") != std::string::npos)
      GTEST_SKIP() << "quota was built without its dialog";
    EXPECT_EQ(r.err, "quota: no display is available for the dialog; quota --list works without one\n")
        << env.begin()->second;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, 1);
  }
}

}  // namespace
}  // namespace zarvel::e2e
