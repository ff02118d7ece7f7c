/*
 * Tests the reading of the settings file and the filling of the quota record against real files in
 * a temporary directory. One complete settings text serves as the base, and the tests write it
 * unchanged, with one piece replaced, or with a section added. The first test follows the values
 * from the file through QuotaSettings into the record, and the others look at the status, the key
 * that is named and the optional key.
 */
#include "admin/zvset/settings_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace zarvel::admin {
namespace {

// The values are picked to tell the conversion rules apart: IncludeSubs=2 must read as off while
// Level1Enabled=2 reads as on, and the threshold -1 must become a large unsigned number. Some
// texts are empty to show that an empty value is not a missing key. The tests below search for
// exact pieces of this text, so a change here must be matched there.
const char* const kComplete =
    "[default quota settings]\n"
    "Quota=5000000\nAccessModel=1\nIncludeSubs=2\nInterval=60\nEnabled=1\nObjectType=3\n"
    "[default threshold settings]\n"
    "Level1Enabled=2\nLevel2Enabled=0\nLevel3Enabled=-1\n"
    "Level1Threshold=75\nLevel2Threshold=90\nLevel3Threshold=-1\n"
    "Level1Action=0\nLevel2Action=1\nLevel3Action=2\n"
    "Level1UserNotify=1\nLevel2UserNotify=0\nLevel3UserNotify=1\n"
    "Level1AdminNotify=0\nLevel2AdminNotify=1\nLevel3AdminNotify=1\n"
    "[default notification settings]\n"
    "UserExec=notify.exe\nUserExecParams=\nAdminExec=\nAdminExecParams=-q\n"
    "UserPopUp=STAFF\nUserMail=\"staff@x\"\nAdminPopup=\nAdminMail=desk@x\n";

class SettingsFileTest : public ::testing::Test {
 protected:
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is read. Opening it replaces the earlier contents, which lets one test write several times.
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  // Must stay the first member: dir_ and path_ are initialised from it, and members are
  // initialised in the order of declaration.
  zarvel::test::TempDir temp_{"settings"};
  std::string dir_ = temp_.path().string();
  std::string path_ = temp_.Path("SETTINGS.DEF");
};

TEST_F(SettingsFileTest, CompleteFileFillsTheRecord) {
  Write(kComplete);
  QuotaSettings s;
  std::string bad;
  ASSERT_EQ(ReadQuotaSettings(path_, &s, &bad), SettingsStatus::kOk) << bad;
  static QuotaRecord r;
  // The fill pattern makes the later checks of Editor, Status and reserved1 meaningful, since they
  // pass only if FillQuotaRecord clears the record itself.
  std::memset(&r, 0x55, sizeof r);
  FillQuotaRecord(s, &r);
  EXPECT_EQ(r.Quota, 5000000u);
  EXPECT_EQ(r.AccessMode, 1u);
  EXPECT_EQ(r.IncludeSubs, 0u);  // 2 counts as off
  EXPECT_EQ(r.PollInterval, 60u);
  EXPECT_EQ(r.Enabled, 1u);
  EXPECT_EQ(r.ObjectType, 3u);
  EXPECT_EQ(r.Level[0].Enabled, 1u);  // 2 enables a level
  EXPECT_EQ(r.Level[1].Enabled, 0u);
  EXPECT_EQ(r.Level[2].Enabled, 1u);
  EXPECT_EQ(r.Level[0].Threshold, 75.0);
  // The key reads -1, which taken as unsigned 32-bit is 4294967295.
  EXPECT_EQ(r.Level[2].Threshold, 4294967295.0);
  EXPECT_EQ(r.Level[1].Action, 1u);
  EXPECT_EQ(r.Level[2].UserNotify, 1u);
  EXPECT_EQ(r.Level[1].AdminNotify, 1u);
  EXPECT_STREQ(r.UserExecName, "notify.exe");
  EXPECT_STREQ(r.UserExecParams, "");
  EXPECT_STREQ(r.AdminExecParams, "-q");
  EXPECT_STREQ(r.UserMachine, "STAFF");
  // The file has the address in double quotes, and the profile reader strips them.
  EXPECT_STREQ(r.UserMailAddress, "staff@x");
  EXPECT_STREQ(r.AdminMailAddress, "desk@x");
  EXPECT_STREQ(r.Editor, "");
  EXPECT_EQ(r.Status, 0u);
  EXPECT_EQ(r.reserved1, 0u);
}

TEST_F(SettingsFileTest, FirstMissingOrOverlongKeyIsNamed) {
  struct Case {
    std::string from;
    std::string to;
    SettingsStatus status;
    std::string key;
  } cases[] = {
      {"AccessModel=1\n", "", SettingsStatus::kMissingKey, "AccessModel"},
      {"Level2Action=1\n", "Level2Action=!#%\n", SettingsStatus::kMissingKey, "Level2Action"},
      {"AdminMail=desk@x\n", "", SettingsStatus::kMissingKey, "AdminMail"},
      {"[default threshold settings]", "[threshold]", SettingsStatus::kMissingKey,
       "Level1Enabled"},
      {"UserPopUp=STAFF", "UserPopUp=" + std::string(255, 'u'), SettingsStatus::kTooLong,
       "UserPopUp"},
      {"Quota=5000000", "Quota=5G", SettingsStatus::kNotANumber, "Quota"},
      {"Quota=5000000", "Quota=abc", SettingsStatus::kNotANumber, "Quota"},
      {"Quota=5000000", "Quota=", SettingsStatus::kNotANumber, "Quota"},
  };
  // Each case starts again from the complete text and replaces one piece, so a single key is at
  // fault. Renaming the threshold section loses all its keys at once, and the first in reading
  // order, Level1Enabled, is the one named.
  for (const Case& c : cases) {
    std::string text = kComplete;
    text.replace(text.find(c.from), c.from.size(), c.to);
    Write(text);
    QuotaSettings s;
    std::string bad;
    EXPECT_EQ(ReadQuotaSettings(path_, &s, &bad), c.status) << c.key;
    EXPECT_EQ(bad, c.key);
  }
  // The other side of the length limit: 254 characters are accepted whole, where the table's 255
  // are refused. The 15 is the length of UserPopUp=STAFF.
  std::string text = kComplete;
  text.replace(text.find("UserPopUp=STAFF"), 15, "UserPopUp=" + std::string(254, 'u'));
  Write(text);
  QuotaSettings s;
  std::string bad;
  EXPECT_EQ(ReadQuotaSettings(path_, &s, &bad), SettingsStatus::kOk);
  EXPECT_EQ(s.user_popup.size(), 254u);
}

TEST_F(SettingsFileTest, TestObjectExistIsOptional) {
  Write(kComplete);
  EXPECT_EQ(ReadTestObjectExist(path_), 0);
  // Section and key are found although their case differs from the names asked for, and the blanks
  // around the equals sign do not become part of the value.
  Write(std::string(kComplete) + "[General]\ntestobjectexist = 1\n");
  EXPECT_EQ(ReadTestObjectExist(path_), 1);
}

}  // namespace
}  // namespace zarvel::admin
