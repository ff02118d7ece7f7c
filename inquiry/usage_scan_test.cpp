#include "inquiry/usage_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inquiry/testing/inquiry_store.h"
#include "inquiry/tree_walk.h"
#include "platform/kernel/clock.h"

namespace zarvel::inquiry {
namespace {

using testing::InquiryStore;

constexpr const char* kStaffKey = "//store2/d$/users/staff";
constexpr int64_t kStaffBytes = 100 + 20 + 3;

// STORE2's disk D: holds users\staff (123 bytes in three files, one a level
// down) and users\alice; its shares "staff", "users" and "home" reach into it.
class UsageScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(store_.Machine("STORE2"), 0u);
    ASSERT_EQ(store_.Disk("STORE2", 'D', "store2-d"), 0u);
    store_.File("store2-d/users/staff/a.txt", 100);
    store_.File("store2-d/users/staff/notes", 20);
    store_.File("store2-d/users/staff/sub.dir/deep.bin", 3);
    store_.File("store2-d/users/alice/a.txt", 5000);
    ASSERT_EQ(store_.Share("STORE2", "staff", "store2-d/users/staff"), 0u);
    ASSERT_EQ(store_.Share("STORE2", "users", "store2-d/users"), 0u);
    ASSERT_EQ(store_.Share("STORE2", "home", "store2-d/users/alice"), 0u);
  }

  DriveEntry Drive(const std::string& remote) {
    DriveEntry d;
    d.driveType = kRemoteDriveType;
    d.root = "H:";
    d.remoteName = remote;
    d.server = ServerOfRemoteName(remote);
    EXPECT_EQ(store_.MapDrive('H', remote), 0u);
    return d;
  }

  ProgressFn Recorder() {
    return [this](const char* text) { progress_.push_back(text); };
  }

  InquiryStore store_;
  std::vector<std::string> progress_;
};

struct DirectoryCase {
  const char* key_name;
  const char* remote;
  const char* measured;
  int64_t used;
};

TEST_F(UsageScanTest, MeasuresTheObjectThroughTheUsersDrive) {
  const DirectoryCase cases[] = {
      // The share begins with the wanted name: the drive itself, no search.
      {kStaffKey, "\\\\store2\\staff", "H:", kStaffBytes},
      {"//store2/d$/users/staff/", "\\\\store2\\STAFF", "H:", kStaffBytes},
      // A share above the directory: found as H:\staff.
      {kStaffKey, "\\\\store2\\users", "H:\\staff", kStaffBytes},
      // The administrative share itself: found as H:\users\staff.
      {kStaffKey, "\\\\store2\\d$", "H:\\users\\staff", kStaffBytes},
      {"//STORE2/D$/Users/Staff", "\\\\store2\\d$", "H:\\users\\staff", kStaffBytes},
      // A definition in local form: a path on the drive's server.
      {"D:/users/staff", "\\\\store2\\users", "H:\\staff", kStaffBytes},
      // An ordinary share: its network path as it stands.
      {"//store2/staff", "\\\\store2\\home", "//store2/staff", kStaffBytes},
      {"//store2/staff/", "\\\\store2\\home", "//store2/staff/", kStaffBytes},
      {"//store2/users/nobody", "\\\\store2\\home", "//store2/users/nobody", 0},
  };
  for (const DirectoryCase& c : cases) {
    DriveEntry drive = Drive(c.remote);
    EXPECT_EQ(MeasuredDirectory(c.key_name, drive, nullptr), c.measured)
        << c.key_name << " via " << c.remote;
    EXPECT_EQ(MeasureUsedBytes(c.key_name, drive, nullptr), c.used)
        << c.key_name << " via " << c.remote;
  }
}

TEST_F(UsageScanTest, ReportsProgressAndPausesBeforeMeasuring) {
  std::vector<DWORD> sleeps;
  host::SetSleepHook([&sleeps](DWORD ms) { sleeps.push_back(ms); });
  EXPECT_EQ(MeasureUsedBytes(kStaffKey, Drive("\\\\store2\\users"), Recorder()), kStaffBytes);
  EXPECT_EQ(progress_, (std::vector<std::string>{kSearchingText, kCheckingSizeText}));
  EXPECT_EQ(sleeps, std::vector<DWORD>{kSizeCheckPauseMs});
  progress_.clear();
  EXPECT_EQ(MeasureUsedBytes(kStaffKey, Drive("\\\\store2\\staff"), Recorder()), kStaffBytes);
  EXPECT_EQ(progress_, std::vector<std::string>{kCheckingSizeText});
}

TEST_F(UsageScanTest, AnUnrelatedDirectoryOfTheSameNameEndsTheSearch) {
  // archive\staff comes before users\staff in the walk.
  store_.Dir("store2-d/archive/staff");
  std::string found = "unchanged";
  EXPECT_EQ(FindQuotaDirectory("staff", "/users/staff", Drive("\\\\store2\\d$"), &found,
                                Recorder()),
            0);
  EXPECT_EQ(found, "unchanged");
  EXPECT_EQ(progress_, std::vector<std::string>{kSearchingText});
  // The size is then taken through the key name itself, which this host lets
  // the user open.
  EXPECT_EQ(MeasuredDirectory(kStaffKey, Drive("\\\\store2\\d$"), nullptr), kStaffKey);
}

TEST_F(UsageScanTest, TheSearchEntersNoDirectoryWithADotInItsName) {
  store_.File("store2-d/users.old/staff/x", 1);
  std::string found;
  EXPECT_EQ(FindQuotaDirectory("staff", "/users.old/staff", Drive("\\\\store2\\d$"), &found,
                                nullptr),
            0);
  // A wanted name with a dot is found all the same.
  store_.File("store2-d/users/john.smith/x", 1);
  EXPECT_EQ(FindQuotaDirectory("John.Smith", "/users/john.smith", Drive("\\\\store2\\d$"), &found,
                                nullptr),
            1);
  EXPECT_EQ(found, "H:\\users\\john.smith");
  EXPECT_EQ(FindQuotaDirectory("nobody", "/users/nobody", Drive("\\\\store2\\d$"), &found,
                                nullptr),
            0);
  EXPECT_EQ(FindQuotaDirectory("staff", "/users/staff", Drive("\\\\store2\\nosuch"), &found,
                                nullptr),
            0);
}

TEST_F(UsageScanTest, SizesAreAddedWhole) {
  // 3 GiB + 2 GiB: every single size and the sum are beyond 32 bits.
  store_.File("store2-d/big/one", 3ull << 30);
  store_.File("store2-d/big/two/two", (2ull << 30) + 1);
  EXPECT_EQ(SumFileSizes(store_.root().string() + "/store2-d/big"), (5ll << 30) + 1);
}

TEST_F(UsageScanTest, WalksTreesDeeperThanAnyFixedStack) {
  std::string rel = "store2-d/deep";
  for (int i = 0; i < 300; ++i) rel += "/d";
  store_.File(rel + "/bottom", 9);
  store_.File("store2-d/deep/top", 1);
  EXPECT_EQ(SumFileSizes("//store2/d$/deep"), 10);
}

TEST(WithoutTrailingSeparator, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"H:\\", "H:"}, {"H:/", "H:"}, {"H:", "H:"}, {"//s/x/", "//s/x"},
               {"x/\\", "x"}, {"x\\/", "x\\"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(WithoutTrailingSeparator(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zarvel::inquiry
