/*
 * Tests the drive lookup of QuotaInquiry against a temporary store that holds one server. The
 * fixture lays out the server, its files and the mapped drive H:, and the tests add a definition
 * through Define when they want one to be found. ScanDrives runs before LookUpDrive, and the
 * expected rest is the quota minus the bytes used.
 */
#include "inquiry/quota_inquiry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inquiry/testing/inquiry_store.h"

namespace zarvel::inquiry {
namespace {

using testing::InquiryStore;

class QuotaInquiryTest : public ::testing::Test {
 protected:
  // Disk D and the share "users" lead into the same directories, so the definition's
  // //STORE2/D$/users/tester and drive H: meet at these two files: 3221225472 + 3000 = 3221228472
  // bytes.
  void SetUp() override {
    ASSERT_EQ(store_.Machine("STORE2"), 0u);
    ASSERT_EQ(store_.Disk("STORE2", 'D', "store2-d"), 0u);
    ASSERT_EQ(store_.Share("STORE2", "users", "store2-d/users"), 0u);
    store_.File("store2-d/users/tester/mail.box", 3000);
    store_.File("store2-d/users/tester/docs/big.iso", 3ull << 30);
    ASSERT_EQ(store_.MapDrive('H', "\\\\STORE2\\users"), 0u);
  }

  void Define(const std::string& quota) {
    ASSERT_EQ(store_.Definition("STORE2", "//STORE2/D$/users/tester",
                                InquiryStore::DefinitionData("STORE2", quota, "TESTER")),
              0u);
  }

  InquiryStore store_;
};

TEST_F(QuotaInquiryTest, LooksUpTheClickedDrive) {
  Define("4294967296");  // 4 GiB
  QuotaInquiry inquiry("quota", nullptr);
  inquiry.ScanDrives();
  ASSERT_EQ(inquiry.RemoteDrives().size(), 1u);
  QuotaFigures figures;
  ASSERT_TRUE(inquiry.LookUpDrive("H:", "STORE2", &figures));
  EXPECT_EQ(figures.quotaBytes, 4294967296);
  EXPECT_EQ(figures.usedBytes, (3ll << 30) + 3000);
  EXPECT_EQ(figures.leftBytes, (1ll << 30) - 3000);
  // H is 7 letters after A.
  EXPECT_EQ(inquiry.currentDrive(), 7);
  EXPECT_EQ(inquiry.match().quotaKeyName, "//STORE2/D$/users/tester");
}

TEST_F(QuotaInquiryTest, MoreUsedThanTheQuotaLeavesANegativeRest) {
  Define("1000");
  QuotaInquiry inquiry("quota", nullptr);
  inquiry.ScanDrives();
  QuotaFigures figures;
  ASSERT_TRUE(inquiry.LookUpDrive("H:", "STORE2", &figures));
  // 1000 - 3221228472 = -3221227472: the rest is signed and is not held at 0.
  EXPECT_EQ(figures.leftBytes, 1000 - (3ll << 30) - 3000);
  EXPECT_EQ(FormatBytes(figures.leftBytes), "-3221227472");
}

TEST_F(QuotaInquiryTest, RowsWithoutADefinitionOrServerAreLeftAlone) {
  QuotaInquiry inquiry("quota", nullptr);
  inquiry.ScanDrives();
  // Three distinct values, so that a failed lookup that wrote to one of them would show below.
  QuotaFigures figures{1, 2, 3};
  EXPECT_FALSE(inquiry.LookUpDrive("H:", "STORE2", &figures));  // no definition
  Define("1000");
  EXPECT_FALSE(inquiry.LookUpDrive("h:", "STORE2", &figures));  // root names compare exactly
  EXPECT_FALSE(inquiry.LookUpDrive("H:", "", &figures));
  EXPECT_FALSE(inquiry.LookUpDrive("H:", "NOSUCH", &figures));
  EXPECT_EQ(figures.quotaBytes, 1);
  EXPECT_EQ(figures.usedBytes, 2);
  EXPECT_EQ(figures.leftBytes, 3);
}

}  // namespace
}  // namespace zarvel::inquiry
