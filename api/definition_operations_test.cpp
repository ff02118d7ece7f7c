// The quota and template functions on the registry path.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zarvel_names.h"
#include "api/quota_fields.h"
#include "api/session.h"
#include "api/test_machines.h"
#include "platform/registry/registry.h"
#include "tests/support/guarded_memory.h"
#include "tests/support/test_store.h"

namespace zarvel::api {
namespace {

// The tests share one session on STORE1 and one record. The record is both input and output: a get
// overwrites it, and the next SetQuota stores whatever it then holds apart from Quota, so the
// order of calls within a test matters.
class DefinitionOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The product keys have to be there before the session is used. ZVInit succeeds on a machine
    // without them, as the BARE machine below shows, and the lack comes out later as ZV_SECURITY.
    ASSERT_EQ(0, testing::InstallProduct("STORE1"));
    ASSERT_EQ(ZV_OK, ZVInit("STORE1", &session_));
    std::memset(record_.get(), 0, sizeof(QuotaRecord));
    InitQuotaRecord(record_.get());
  }
  // Runs while store_ still exists, since members are destroyed after TearDown. A further session
  // that a test opens has to be closed by that test.
  void TearDown() override { EXPECT_EQ(ZV_OK, ZVExit(session_)); }

  void SetQuota(const char* name, uint64_t quota) {
    record_->Quota = quota;
    ASSERT_EQ(ZV_OK, ZVSetQuota(session_, name, record_.get()));
  }
  // Each name is followed by a comma, so no quotas give an empty string and a single one gives
  // "D:/A,". The walk uses the session's own position, so calling this in the middle of another
  // walk on the session would disturb that walk.
  std::string QuotaNames() {
    std::string names;
    const char* name = nullptr;
    for (int32_t r = ZVFirstQuota(session_, &name); r == ZV_OK; r = ZVNextQuota(session_, &name)) {
      names += std::string(name) + ",";
    }
    return names;
  }

  host::TempStore store_;
  ZVSession* session_ = nullptr;
  std::unique_ptr<QuotaRecord> record_ = std::make_unique<QuotaRecord>();
};

TEST_F(DefinitionOperationsTest, QuotaNamesAreStoredInSlashForm) {
  SetQuota("D:\\USERS\\HOMEUSER", 5000);
  const char* name = nullptr;
  ASSERT_EQ(ZV_OK, ZVFirstQuota(session_, &name));
  EXPECT_STREQ("D:/USERS/HOMEUSER", name);
  EXPECT_STREQ("D:/USERS/HOMEUSER", session_->last_name);
  EXPECT_EQ(ZV_NO_MORE_QUOTAS, ZVNextQuota(session_, &name));
  EXPECT_STREQ("D:/USERS/HOMEUSER", session_->last_name);  // kept past the end
  // A slash is an ordinary character in a registry key name, so the whole path is one subkey. With
  // backslashes it would become three nested keys, D:, USERS and HOMEUSER, and the enumeration
  // would see D: alone.
  EXPECT_TRUE(testing::KeyExists("STORE1", std::string(kQuotasKey) + "\\D:/USERS/HOMEUSER"));
  std::string key = std::string(kQuotasKey) + "\\D:/USERS/HOMEUSER";
  EXPECT_EQ("Server:STORE1", testing::ReadRaw("STORE1", key, kDataValue).bytes.substr(0, 13));
}

TEST_F(DefinitionOperationsTest, TheQuotaWalkCrossesPagesAndSeesAChangeAtTheNextStep) {
  // More quotas than one page of names holds, made in one transaction.
  std::vector<std::string> names;
  // Zero-padded numbers keep creation order and sort order the same (Q0009 before Q0010), so this
  // list can serve as the expected order of the walk.
  for (DWORD i = 0; i < kSubkeyPageSize + 5; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Q%04u", static_cast<unsigned>(i));
    names.push_back(name);
  }
  HKEY quotas = nullptr;
  ASSERT_EQ(RegConnectRegistryA("STORE1", HKEY_LOCAL_MACHINE, &quotas), 0L);
  HKEY root = quotas;
  ASSERT_EQ(RegOpenKeyExA(root, kQuotasKey, 0, KEY_ALL_ACCESS, &quotas), 0L);
  RegCloseKey(root);
  // These keys are made empty, without "Data". Counting and walking look at subkeys alone, so they
  // still pass as quotas.
  ASSERT_EQ(host::CreateSubkeys(quotas, names), 0L);
  RegCloseKey(quotas);
  uint32_t count = 0;
  ASSERT_EQ(ZV_OK, ZVGetQuotaCount(session_, &count));
  EXPECT_EQ(count, names.size());
  // A quota that sorts first, set in the middle of the walk: as the index
  // moved on by one, the next step names again the one named before.
  const size_t page = kSubkeyPageSize;
  std::vector<std::string> seen;
  const char* name = nullptr;
  for (int32_t r = ZVFirstQuota(session_, &name); r == ZV_OK; r = ZVNextQuota(session_, &name)) {
    seen.push_back(name);
    // Comes after the first name past the page boundary. With a page of 4 the names are Q0000 to
    // Q0008 and A is set after Q0004. Index 5 was Q0005 and now holds Q0004, because A took index
    // 0. Names cached before the change would give Q0005 here.
    if (seen.size() == page + 1) SetQuota("A", 1);
  }
  // The name at index page appears twice: as the last of the first part and again as the first of
  // the second. A itself is not expected, as the walk is already past its place.
  std::vector<std::string> expected(names.begin(), names.begin() + page + 1);
  expected.insert(expected.end(), names.begin() + page, names.end());
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(ZV_OK, ZVGetQuotaCount(session_, &count));
  EXPECT_EQ(count, names.size() + 1);
}

// Get turns backslashes into slashes as set does, and registry key names compare without case, so
// all three spellings reach the one stored key.
TEST_F(DefinitionOperationsTest, GetReadsTheSameKeyForBothSpellings) {
  SetQuota("D:/USERS/HOMEUSER", 5000);
  for (const char* spelling : {"D:\\USERS\\HOMEUSER", "D:/USERS/HOMEUSER", "d:\\users\\homeuser"}) {
    // A writable copy, so that a call converting the name in place would be caught by the
    // comparison below.
    char name[32];
    std::strcpy(name, spelling);
    record_->Quota = 0;
    ASSERT_EQ(ZV_OK, ZVGetQuota(session_, name, record_.get())) << spelling;
    EXPECT_EQ(5000u, record_->Quota) << spelling;
    EXPECT_STREQ(spelling, name);
  }
}

// Delete does not convert its name. The backslash form is taken as a path of three nested keys,
// which do not exist, so the quota stays. A caller has to pass the name as the enumeration gives
// it.
TEST_F(DefinitionOperationsTest, DeleteTakesTheKeyName) {
  SetQuota("D:\\USERS\\HOMEUSER", 5000);
  EXPECT_EQ(static_cast<int32_t>(ERROR_FILE_NOT_FOUND),
            ZVDeleteQuota(session_, "D:\\USERS\\HOMEUSER"));
  EXPECT_EQ("D:/USERS/HOMEUSER,", QuotaNames());
  EXPECT_EQ(ZV_OK, ZVDeleteQuota(session_, "D:/USERS/HOMEUSER"));
  EXPECT_EQ("", QuotaNames());
}

TEST_F(DefinitionOperationsTest, UnknownQuotaReadsAsDefaultsAndLeavesItsKey) {
  record_->Quota = 1;
  ASSERT_EQ(ZV_OK, ZVGetQuota(session_, "E:\\NOBODY", record_.get()));
  EXPECT_EQ(80000u, record_->Quota);
  // Reading a missing quota creates its subkey, so the read alone makes the name appear in later
  // walks and counts.
  EXPECT_EQ("E:/NOBODY,", QuotaNames());
}

TEST_F(DefinitionOperationsTest, CountAndEnumeration) {
  uint32_t count = 99;
  const char* name = nullptr;
  EXPECT_EQ(ZV_NO_MORE_QUOTAS, ZVFirstQuota(session_, &name));
  ASSERT_EQ(ZV_OK, ZVGetQuotaCount(session_, &count));
  EXPECT_EQ(0u, count);
  SetQuota("C:\\b", 1);
  SetQuota("C:\\A", 2);
  ASSERT_EQ(ZV_OK, ZVGetQuotaCount(session_, &count));
  EXPECT_EQ(2u, count);
  EXPECT_EQ("C:/A,C:/b,", QuotaNames());
  EXPECT_EQ("C:/A,C:/b,", QuotaNames());  // a first call starts over
}

TEST_F(DefinitionOperationsTest, Templates) {
  const char* name = nullptr;
  uint32_t count = 99;
  EXPECT_EQ(ZV_NO_MORE_TEMPLATES, ZVFirstTemplate(session_, &name));
  record_->Quota = 777;
  ASSERT_EQ(ZV_OK, ZVSetTemplate(session_, "Staff\\Default", record_.get()));
  ASSERT_EQ(ZV_OK, ZVGetTemplateCount(session_, &count));
  EXPECT_EQ(1u, count);  // the name is used unchanged: a backslash walks a level
  ASSERT_EQ(ZV_OK, ZVFirstTemplate(session_, &name));
  EXPECT_STREQ("Staff", name);
  EXPECT_STREQ("", session_->last_name);  // templates do not touch it
  ASSERT_EQ(ZV_OK, ZVSetTemplate(session_, "Students", record_.get()));
  record_->Quota = 0;
  ASSERT_EQ(ZV_OK, ZVGetTemplate(session_, "Students", record_.get()));
  EXPECT_EQ(777u, record_->Quota);
  std::string data =
      testing::ReadRaw("STORE1", std::string(kTemplatesKey) + "\\Students", kDataValue).bytes;
  EXPECT_EQ("Quota:777", data.substr(0, 9));  // no "Server" entry
  EXPECT_EQ(ZV_OK, ZVDeleteTemplate(session_, "Students"));
  EXPECT_EQ(static_cast<int32_t>(ERROR_FILE_NOT_FOUND), ZVDeleteTemplate(session_, "Students"));
}

TEST_F(DefinitionOperationsTest, VbEnumerationCopiesIntoTheCallersBuffer) {
  SetQuota("D:\\A", 1);
  ASSERT_EQ(ZV_OK, ZVSetTemplate(session_, "T1", record_.get()));
  // Filled with x so that a name stored without its NUL would read on as "D:/Axx" and fail the
  // comparison.
  std::string buffer(ZV_VB_NAME_SIZE, 'x');
  ASSERT_EQ(ZV_OK, ZVFirstQuota_VB(session_, buffer.data()));
  EXPECT_STREQ("D:/A", buffer.c_str());
  EXPECT_EQ(ZV_NO_MORE_QUOTAS, ZVNextQuota_VB(session_, buffer.data()));
  EXPECT_STREQ("D:/A", buffer.c_str());
  ASSERT_EQ(ZV_OK, ZVFirstTemplate_VB(session_, buffer.data()));
  EXPECT_STREQ("T1", buffer.c_str());
  EXPECT_EQ(ZV_NO_MORE_TEMPLATES, ZVNextTemplate_VB(session_, buffer.data()));
}

TEST_F(DefinitionOperationsTest, VbGetAllocatesTheRecord) {
  SetQuota("D:\\A", 1234);
  // A pointer that is neither null nor usable: it shows that the call stores its own result, on
  // success here and on failure at the end of the test.
  QuotaRecord* got = reinterpret_cast<QuotaRecord*>(1);
  ASSERT_EQ(ZV_OK, ZVGetQuota_VB(session_, "D:\\A", &got));
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(1234u, got->Quota);
  EXPECT_EQ(0u, got->PollInterval);
  EXPECT_STREQ("", got->Editor);
  // The record belongs to the caller and is released with free, not delete.
  std::free(got);
  // A missing template is no error: a record with the defaults is still allocated and has to be
  // freed.
  ASSERT_EQ(ZV_OK, ZVGetTemplate_VB(session_, "none", &got));
  EXPECT_EQ(80000u, got->Quota);
  std::free(got);
  got = reinterpret_cast<QuotaRecord*>(1);
  EXPECT_EQ(ZV_BAD_PARAMETER, ZVGetQuota_VB(session_, nullptr, &got));
  EXPECT_EQ(nullptr, got);
}

// The checks come in a fixed order: handle, pointers, key flags.
TEST_F(DefinitionOperationsTest, ArgumentChecksInOrder) {
  // Zeroed storage with the size and alignment of a session: it can be read without a fault,
  // although ZVInit never made it.
  alignas(ZVSession) unsigned char made_up[sizeof(ZVSession)] = {};
  ZVSession* fake = reinterpret_cast<ZVSession*>(made_up);
  ZVSession* bare = nullptr;  // bound to a machine without the product keys
  ASSERT_EQ(ERROR_SUCCESS, host::AddMachine("BARE", ""));
  ASSERT_EQ(ZV_OK, ZVInit("BARE", &bare));
  const char* name = nullptr;
  uint32_t count = 0;
  QuotaRecord* r = record_.get();
  QuotaRecord* got = reinterpret_cast<QuotaRecord*>(1);
  char buffer[ZV_VB_NAME_SIZE];
  struct Case {
    const char* what;
    int32_t result;
    int32_t expected;
  };
  // The calls run while the table is built, in row order; the loop afterwards compares the stored
  // results. Several rows carry two faults to show which check comes first: a fake handle with a
  // null output gives ZV_BAD_SESSION, and the bare session with a null output gives
  // ZV_BAD_PARAMETER, not ZV_SECURITY.
  const Case cases[] = {
      {"first quota, fake handle", ZVFirstQuota(fake, nullptr), ZV_BAD_SESSION},
      {"first quota, no output", ZVFirstQuota(bare, nullptr), ZV_BAD_PARAMETER},
      {"first quota, no key", ZVFirstQuota(bare, &name), ZV_SECURITY},
      {"next quota, no output", ZVNextQuota(session_, nullptr), ZV_BAD_PARAMETER},
      {"count, no output", ZVGetQuotaCount(bare, nullptr), ZV_BAD_PARAMETER},
      {"count, no key", ZVGetQuotaCount(bare, &count), ZV_SECURITY},
      {"get, no name", ZVGetQuota(bare, nullptr, r), ZV_BAD_PARAMETER},
      {"get, empty name", ZVGetQuota(session_, "", r), ZV_BAD_PARAMETER},
      {"get, no record", ZVGetQuota(bare, "x", nullptr), ZV_BAD_PARAMETER},
      {"get, no key", ZVGetQuota(bare, "x", r), ZV_SECURITY},
      {"set, no record", ZVSetQuota(session_, "x", nullptr), ZV_BAD_PARAMETER},
      {"set, empty name", ZVSetQuota(session_, "", r), ZV_BAD_PARAMETER},
      {"set, no key", ZVSetQuota(bare, "x", r), ZV_SECURITY},
      {"delete, fake handle", ZVDeleteQuota(fake, nullptr), ZV_BAD_SESSION},
      {"delete, no name", ZVDeleteQuota(session_, nullptr), ZV_BAD_PARAMETER},
      {"delete, empty name", ZVDeleteQuota(session_, ""), ZV_BAD_PARAMETER},
      {"delete, no key", ZVDeleteQuota(bare, "x"), ZV_SECURITY},
      {"first template, no key", ZVFirstTemplate(bare, &name), ZV_SECURITY},
      {"template count, no output", ZVGetTemplateCount(session_, nullptr), ZV_BAD_PARAMETER},
      {"get template, no record", ZVGetTemplate(session_, "x", nullptr), ZV_BAD_PARAMETER},
      {"set template, no key", ZVSetTemplate(bare, "x", r), ZV_SECURITY},
      {"delete template, empty name", ZVDeleteTemplate(session_, ""), ZV_BAD_PARAMETER},
      {"first quota vb, fake handle", ZVFirstQuota_VB(fake, nullptr), ZV_BAD_SESSION},
      {"first quota vb, no buffer", ZVFirstQuota_VB(session_, nullptr), ZV_BAD_PARAMETER},
      {"next template vb, no key", ZVNextTemplate_VB(bare, buffer), ZV_SECURITY},
      {"get quota vb, fake handle", ZVGetQuota_VB(fake, "x", &got), ZV_BAD_SESSION},
      {"get quota vb, no output", ZVGetQuota_VB(session_, "x", nullptr), ZV_BAD_PARAMETER},
      {"get template vb, no key", ZVGetTemplate_VB(bare, "x", &got), ZV_SECURITY},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.result) << c.what;
  EXPECT_EQ(nullptr, got);  // stored null by every failed _VB get
  EXPECT_EQ(ZV_OK, ZVExit(bare));
}

// Pointers that were not null but unusable crashed the library.
TEST_F(DefinitionOperationsTest, UnusablePointersAreBadParameters) {
  test::GuardedMemory memory;
  SetQuota("D:\\Users\\Staff", 5000);
  // 64928 bytes hold one whole record, so this block fails for being read-only and the next, at
  // 64927, for lacking the last byte.
  auto* read_only = const_cast<QuotaRecord*>(static_cast<const QuotaRecord*>(memory.ReadOnly(64928)));
  auto* short_record = static_cast<QuotaRecord*>(memory.Writable(64927));
  auto* short_readable = static_cast<const QuotaRecord*>(memory.ReadOnlyThenNothing(1000));
  const char* no_access = static_cast<const char*>(memory.NoAccess());
  char* unended = static_cast<char*>(memory.Writable(3));
  std::memcpy(unended, "D:\\", 3);  // no NUL before memory without access
  // "D:/Users/Staff" needs 15 bytes with its NUL, so copying the name would run out of this block.
  char* one_byte = static_cast<char*>(memory.Writable(1));
  auto* name_out = static_cast<const char**>(const_cast<void*>(memory.ReadOnly(8)));
  auto* count_out = static_cast<uint32_t*>(const_cast<void*>(memory.ReadOnly(4)));
  auto* record_out = static_cast<QuotaRecord**>(const_cast<void*>(memory.ReadOnly(8)));
  const QuotaRecord* r = record_.get();
  struct Case {
    const char* what;
    int32_t result;
  };
  // Here too the calls run while the table is built. The quota set at the start matters: without
  // one the walks would have no name to copy and could end with ZV_NO_MORE_QUOTAS.
  const Case cases[] = {
      {"get into a read-only record", ZVGetQuota(session_, "D:\\Users\\Staff", read_only)},
      {"get into a record a byte short", ZVGetQuota(session_, "D:\\Users\\Staff", short_record)},
      {"get by an unreadable name", ZVGetQuota(session_, no_access, record_.get())},
      {"get by a name without its NUL", ZVGetQuota(session_, unended, record_.get())},
      {"set from 1000 readable bytes", ZVSetQuota(session_, "x", short_readable)},
      {"set by an unreadable name", ZVSetQuota(session_, no_access, r)},
      {"delete by an unreadable name", ZVDeleteQuota(session_, no_access)},
      {"first quota into read-only", ZVFirstQuota(session_, name_out)},
      {"next quota into read-only", ZVNextQuota(session_, name_out)},
      {"count into read-only", ZVGetQuotaCount(session_, count_out)},
      {"first quota vb into read-only", ZVFirstQuota_VB(session_, const_cast<char*>(no_access))},
      {"first quota vb, name longer than the buffer", ZVFirstQuota_VB(session_, one_byte)},
      {"get quota vb into read-only", ZVGetQuota_VB(session_, "x", record_out)},
      {"get template into a read-only record", ZVGetTemplate(session_, "T", read_only)},
      {"set template from 1000 readable bytes", ZVSetTemplate(session_, "T", short_readable)},
      {"template count into read-only", ZVGetTemplateCount(session_, count_out)},
      {"first template into read-only", ZVFirstTemplate(session_, name_out)},
  };
  for (const Case& c : cases) EXPECT_EQ(ZV_BAD_PARAMETER, c.result) << c.what;
  EXPECT_EQ(0, ZVGetQuota(session_, "D:\\Users\\Staff", record_.get()));
  EXPECT_EQ(5000u, record_->Quota);  // nothing above changed the definition
  // No key x appeared: the calls naming x failed before one was made, although a get of a missing
  // quota normally creates it.
  EXPECT_EQ("D:/Users/Staff,", QuotaNames());

  ZVSession* other = nullptr;
  EXPECT_EQ(ZV_BAD_PARAMETER, ZVInit(no_access, &other));
  EXPECT_EQ(nullptr, other);
  EXPECT_EQ(ZV_BAD_PARAMETER, ZVInit("STORE1", reinterpret_cast<ZVSession**>(record_out)));
  EXPECT_EQ(ZV_BAD_PARAMETER, ZVSetServer(session_, no_access));
}

}  // namespace
}  // namespace zarvel::api
