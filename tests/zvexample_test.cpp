// The definition store seen from outside: zvexample (a client of libzvapi) writes
// and reads definitions, zvhost shows the registry bytes they became.
#include <string>

#include "api/test_machines.h"
#include "platform/text/hex.h"
#include "tests/e2e_support.h"

namespace zarvel::e2e {
namespace {

// Stores definitions with zvexample and checks them in two ways: through its own get and list
// commands, and as raw registry data that QueryData reads with zvhost. The second way does not
// pass through zvexample, so an error made alike in its writing and reading would still show.
// Failed library calls end with status 1 and name the function and its code, while unusable
// arguments end with status 2.
class ZvexampleTest : public FileServerTest {
 protected:
  std::string QueryData(const std::string& key) {
    host::ProcessResult r = Run("zvhost", {"reg", "query", "STORE1", key, "Data"});
    EXPECT_EQ(0, r.exit_status) << r.err;
    return r.out;
  }
};

const char kQuotas[] = "HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas\\";
// Quotas lie under the Server branch and templates under Client. Both paths end in a backslash so
// that a name can be appended directly.
const char kTemplates[] = "HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Client\\Templates\\";

TEST_F(ZvexampleTest, DefaultQuotaIsTheDocumentedValue) {
  host::ProcessResult r = Run("zvexample", {"STORE1", "set", "quota", "D:\\USERS\\HOMEUSER"});
  ASSERT_EQ(0, r.exit_status) << r.err;
  // The answer repeats the name as typed, while the key below has forward slashes, because a
  // backslash would separate registry keys.
  EXPECT_EQ("stored D:\\USERS\\HOMEUSER\n", r.out);
  std::string data = api::testing::DefaultQuotaData("STORE1");
  // The expected bytes come from a helper, so the fixed size guards against that helper changing
  // unnoticed.
  ASSERT_EQ(456u, data.size());
  EXPECT_EQ("Data\tREG_MULTI_SZ\t" + host::HexText(data) + "\n",
            QueryData(std::string(kQuotas) + "D:/USERS/HOMEUSER"));
}

TEST_F(ZvexampleTest, DefaultTemplateHasNoServerEntry) {
  ASSERT_EQ(0, Run("zvexample", {"STORE1", "set", "template", "Staff"}).exit_status);
  std::string data = api::testing::DefaultQuotaData("");
  // 14 bytes fewer than the 456 of the quota: "STORE1" and its terminator are seven UTF-16 units
  // of two bytes each.
  ASSERT_EQ(442u, data.size());
  EXPECT_EQ("Data\tREG_MULTI_SZ\t" + host::HexText(data) + "\n",
            QueryData(std::string(kTemplates) + "Staff"));
}

TEST_F(ZvexampleTest, DefineListReadDelete) {
  // The leading backslashes on the server name must lead to the same store, as the later commands
  // use plain STORE1.
  ASSERT_EQ(0, Run("zvexample", {"\\\\STORE1", "set", "quota", "D:\\Users\\Ann", "Quota=250000",
                                 "UserMachine=ANN:PC", "L1-Threshold=87.5"})
                   .exit_status);
  ASSERT_EQ(0, Run("zvexample", {"STORE1", "set", "quota", "C:\\Data"}).exit_status);
  host::ProcessResult list = Run("zvexample", {"STORE1", "list", "quota"});
  // C:/Data was stored second but is listed first.
  EXPECT_EQ("2 quota(s)\n  C:/Data\n  D:/Users/Ann\n", list.out);
  host::ProcessResult get = Run("zvexample", {"STORE1", "get", "quota", "D:/Users/Ann"});
  ASSERT_EQ(0, get.exit_status) << get.err;
  EXPECT_NE(std::string::npos, get.out.find("  Quota: 250000\n"));
  EXPECT_NE(std::string::npos, get.out.find("  L1-Threshold: 87.5\n"));
  EXPECT_NE(std::string::npos, get.out.find("  UserMachine: ANN:PC\n"));
  // Only set turns backslashes into forward slashes; delete looks for the key exactly as given and
  // does not find it. The same name with forward slashes succeeds below.
  host::ProcessResult wrong = Run("zvexample", {"STORE1", "delete", "quota", "D:\\Users\\Ann"});
  EXPECT_EQ(1, wrong.exit_status);
  EXPECT_EQ("zvexample: ZVDeleteQuota: 2\n", wrong.err);
  ASSERT_EQ(0, Run("zvexample", {"STORE1", "delete", "quota", "D:/Users/Ann"}).exit_status);
  EXPECT_EQ("1 quota(s)\n  C:/Data\n", Run("zvexample", {"STORE1", "list", "quota"}).out);
}

TEST_F(ZvexampleTest, ServerWithoutTheProduct) {
  Host({"machine", "add", "BARE"});
  host::ProcessResult r = Run("zvexample", {"BARE", "list", "quota"});
  EXPECT_EQ(1, r.exit_status);
  EXPECT_EQ("zvexample: ZVGetQuotaCount: -5\n", r.err);
}

TEST_F(ZvexampleTest, BadArguments) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"STORE1"}, {"STORE1", "set", "folder", "x"}, {"STORE1", "get", "quota"},
           {"STORE1", "set", "quota", "x", "NoSuchField=1"},
           {"STORE1", "set", "quota", "x", "Quota=ten"}}) {
    host::ProcessResult r = Run("zvexample", args);
    EXPECT_EQ(2, r.exit_status) << testing::PrintToString(args);
  }
  // The last two argument lists name a valid quota and fail only at a field, so the zero shows
  // that fields are checked before anything is stored.
  EXPECT_EQ("0 quota(s)\n", Run("zvexample", {"STORE1", "list", "quota"}).out);
}

}  // namespace
}  // namespace zarvel::e2e
