/*
 * Tests the three steps of the quota lookup from the inside out: number parsing, the walk over one
 * "Data" value, and the search through a server's definitions. The first two work on plain strings
 * in memory. The last runs against a fresh InquiryStore, in which the process is the user "tester"
 * on LOCALPC, so definitions naming TESTER in any case are the ones to be found.
 */
#include "inquiry/quota_lookup.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "inquiry/testing/inquiry_store.h"
#include "platform/store/machines.h"

namespace zarvel::inquiry {
namespace {

using testing::InquiryStore;

// The rows cover blanks, signs, trailing text and both ends of the range. In "- 5" the digits do
// not follow the sign directly, so the result is 0.
TEST(ParseQuotaNumber, Table) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"80000", 80000},
      {"  \t42", 42},
      {"+7", 7},
      {"-12", -12},
      {"12abc", 12},
      {"", 0},
      {"abc", 0},
      {"- 5", 0},
      {"5368709120", 5368709120},  // 5 GiB: beyond what 32 bits hold
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"18446744073709551615", std::numeric_limits<int64_t>::max()},  // the record's largest
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"-99999999999999999999", std::numeric_limits<int64_t>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseQuotaNumber(c.text), c.value) << c.text;
}

// One call of MatchUser with its expected return value and the quota it leaves behind.
struct MatchCase {
  const char* what;
  std::string user;
  std::string computer;
  std::string data;
  int result;
  int64_t quota;  // -1: left unchanged
};

TEST(MatchUser, Table) {
  // Names longer than a short fixed buffer would hold: a user of 80 characters must not match a
  // text with only the first 49, and TESTER must still be found after 150 other characters.
  const std::string long_user(80, 'u');
  const std::string long_text = std::string(150, 'x') + ",TESTER";
  // The value in the row "UserMachine without text" is given with its length, 21, because a string
  // made from the literal alone would end at the first NUL. It counts 7 + 1 for "Quota:5", 11 + 1
  // for "UserMachine" and 1 for the final NUL.
  MatchCase cases[] = {
      {"user among others", "tester", "PC9",
       InquiryStore::DefinitionData("S1", "80000", "alice,Tester"), 1, 80000},
      {"computer named", "bob", "localpc", InquiryStore::DefinitionData("S1", "7", "LOCALPC"), 1, 7},
      {"short name inside a longer one", "tom", "PC9",
       InquiryStore::DefinitionData("S1", "9", "TOMMY"), 1, 9},
      {"someone else", "tester", "PC9", InquiryStore::DefinitionData("S1", "9", "alice"), 0, -1},
      {"empty UserMachine", "tester", "PC9", InquiryStore::DefinitionData("S1", "9", ""), 0, -1},
      {"empty names never match", "", "", InquiryStore::DefinitionData("S1", "9", "alice"), 0, -1},
      {"no Quota before UserMachine", "tester", "PC9",
       InquiryStore::Data({{"UserMachine", "tester"}, {"Quota", "5"}}), 1, 0},
      {"the last Q entry counts", "tester", "PC9",
       InquiryStore::Data({{"Quota", "5"}, {"Quota", "6"}, {"UserMachine", "tester"}}), 1, 6},
      {"64-bit quota", "tester", "PC9",
       InquiryStore::DefinitionData("S1", "5368709120", "tester"), 1, 5368709120},
      {"long user name compared whole", long_user, "PC9",
       InquiryStore::DefinitionData("S1", "3", "x" + long_user), 1, 3},
      {"long user name not cut", long_user, "PC9",
       InquiryStore::DefinitionData("S1", "3", long_user.substr(0, 49)), 0, -1},
      {"long UserMachine compared whole", "tester", "PC9",
       InquiryStore::DefinitionData("S1", "4", long_text), 1, 4},
      {"field names with case", "tester", "PC9",
       InquiryStore::Data({{"Quota", "5"}, {"usermachine", "tester"}}), 0, -1},
      {"UserMachine without text", "tester", "PC9", std::string("Quota:5\0UserMachine\0\0", 21), 0,
       -1},
      {"empty value", "tester", "PC9", "", 0, -1},
  };
  for (const MatchCase& c : cases) {
    // No row expects -1 from a match, so finding it afterwards shows that MatchUser did not write.
    int64_t quota = -1;
    EXPECT_EQ(MatchUser(c.user, c.computer, c.data.data(), c.data.size(), &quota), c.result)
        << c.what;
    EXPECT_EQ(quota, c.quota) << c.what;
  }
}

TEST(MatchUser, ReadsNothingPastTheLength) {
  // The value is cut inside the UserMachine text: "tes" is all there is.
  const std::string data = InquiryStore::Data({{"Quota", "5"}, {"UserMachine", "tester"}});
  // "ter" first occurs inside "tester", so the cut falls after 8 + 12 + 3 = 23 bytes. The rest of
  // the word still lies behind it in memory.
  const size_t cut = data.find("ter");
  int64_t quota = -1;
  // Reading one byte too far would complete "test" and make this call match.
  EXPECT_EQ(MatchUser("test", "PC9", data.data(), cut, &quota), 0);
  // The last entry counts although the cut took away its NUL.
  EXPECT_EQ(MatchUser("tes", "PC9", data.data(), cut, &quota), 1);
  EXPECT_EQ(quota, 5);
}

// The test framework builds a new fixture object for each test, so no machine or definition
// carries over from one test to the next.
class LookupQuotaTest : public ::testing::Test {
 protected:
  InquiryStore store_;
};

// Two of the three definitions name the user. The result must be 200 from the second key, not 300
// from the third, and the first is passed over because it names alice.
TEST_F(LookupQuotaTest, FirstDefinitionOfTheUserInEnumerationOrder) {
  ASSERT_EQ(store_.Machine("STORE1"), 0u);
  ASSERT_EQ(store_.Definition("STORE1", "//store1/d$/users/alice",
                              InquiryStore::DefinitionData("STORE1", "100", "alice")),
            0u);
  ASSERT_EQ(store_.Definition("STORE1", "//store1/d$/users/tester",
                              InquiryStore::DefinitionData("STORE1", "200", "TESTER")),
            0u);
  ASSERT_EQ(store_.Definition("STORE1", "//store1/d$/users/zz",
                              InquiryStore::DefinitionData("STORE1", "300", "tester")),
            0u);
  QuotaMatch match;
  ASSERT_EQ(LookupQuota("STORE1", &match), 1);
  EXPECT_EQ(match.quotaBytes, 200);
  EXPECT_EQ(match.quotaKeyName, "//store1/d$/users/tester");
}

TEST_F(LookupQuotaTest, PassesOverUnreadableDefinitions) {
  ASSERT_EQ(store_.Machine("STORE1"), 0u);
  // No "Data" at all, then one larger than any definition writer makes.
  ASSERT_EQ(store_.Definition("STORE1", "a", ""), 0u);
  // The definition at the front would match with quota 1 if it were read. The filler alone is
  // exactly kMaxDataLength bytes, so the two together exceed the limit.
  std::string huge = InquiryStore::DefinitionData("STORE1", "1", "tester") +
                     std::string(kMaxDataLength, 'x');
  ASSERT_EQ(store_.Definition("STORE1", "b", huge), 0u);
  ASSERT_EQ(store_.Definition("STORE1", "c", InquiryStore::DefinitionData("STORE1", "3", "tester")),
            0u);
  QuotaMatch match;
  ASSERT_EQ(LookupQuota("STORE1", &match), 1);
  EXPECT_EQ(match.quotaKeyName, "c");
  EXPECT_EQ(match.quotaBytes, 3);
}

TEST_F(LookupQuotaTest, NothingFoundLeavesTheMatchUnchanged) {
  ASSERT_EQ(store_.Machine("STORE1"), 0u);
  ASSERT_EQ(store_.Definition("STORE1", "x", InquiryStore::DefinitionData("STORE1", "1", "alice")),
            0u);
  ASSERT_EQ(host::AddMachine("BARE", ""), 0u);  // no product keys
  // The three lookups fail at different points: STORE1 runs out of definitions, BARE has no Quotas
  // key to open, and NOSUCH cannot be connected to. None of them may touch these start values.
  QuotaMatch match{42, "kept"};
  EXPECT_EQ(LookupQuota("STORE1", &match), 0);
  EXPECT_EQ(LookupQuota("BARE", &match), 0);
  EXPECT_EQ(LookupQuota("NOSUCH", &match), 0);
  EXPECT_EQ(match.quotaBytes, 42);
  EXPECT_EQ(match.quotaKeyName, "kept");
}

}  // namespace
}  // namespace zarvel::inquiry
