/*
 * Tests the definition store straight on two open registry keys, with no session in between. The
 * fixture installs the product on STORE1 and opens the quota and the template key. Tests then
 * write through WriteDefinition and look at the raw value, or plant raw bytes and look at what
 * ReadDefinition makes of them, so the writer and the reader are checked apart as well as in a
 * round trip. Sizes, defaults, cut texts, missing keys and the order of names are fixed here.
 */
#include "api/definition_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "zarvel_names.h"
#include "api/quota_fields.h"
#include "api/test_machines.h"
#include "tests/support/test_store.h"

namespace zarvel::api {
namespace {

using testing::DefaultQuotaData;
using testing::ReadRaw;
using testing::WriteRaw;

std::string Quotas(const std::string& name) { return std::string(kQuotasKey) + "\\" + name; }
std::string Templates(const std::string& name) { return std::string(kTemplatesKey) + "\\" + name; }

class DefinitionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, testing::InstallProduct("STORE1"));
    ASSERT_EQ(0, OpenDefinitionKey(quotas_, "STORE1", DefinitionKind::kQuota));
    ASSERT_EQ(0, OpenDefinitionKey(templates_, "STORE1", DefinitionKind::kTemplate));
  }
  // A record with the defaults, PollInterval 0 and an empty Editor.
  static std::unique_ptr<QuotaRecord> DefaultRecord() {
    auto record = std::make_unique<QuotaRecord>();
    std::memset(record.get(), 0, sizeof(QuotaRecord));
    InitQuotaRecord(record.get());
    return record;
  }
  // Reads quota NAME after "Data" was set to BYTES (REG_MULTI_SZ).
  std::unique_ptr<QuotaRecord> ReadData(const std::string& bytes, DWORD type = REG_MULTI_SZ) {
    // EXPECT and not ASSERT, since the ASSERT macros cannot be used in a function that returns a
    // value. Each call overwrites the same quota Q, so one case of a table does not see the data
    // of another.
    EXPECT_EQ(0, WriteRaw("STORE1", Quotas("Q"), kDataValue, type, bytes));
    auto record = DefaultRecord();
    EXPECT_EQ(0, ReadDefinition(quotas_, "Q", record.get(), DefinitionKind::kQuota));
    return record;
  }

  host::TempStore store_;
  RegistryKey quotas_;
  RegistryKey templates_;
};

TEST_F(DefinitionStoreTest, DefaultQuotaIsWrittenByteForByte) {
  ASSERT_EQ(0, WriteDefinition(quotas_, "D:/USERS/HOMEUSER", *DefaultRecord(), "STORE1"));
  testing::RawValue data = ReadRaw("STORE1", Quotas("D:/USERS/HOMEUSER"), kDataValue);
  EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), data.type);
  // 456 is the 442 bytes of a definition without a server plus 14 for "Server:STORE1" and its NUL.
  EXPECT_EQ(456u, data.bytes.size());
  EXPECT_EQ(DefaultQuotaData(), data.bytes);
  EXPECT_EQ(DefaultQuotaData(), RenderDefinition(*DefaultRecord(), "STORE1"));
}

TEST_F(DefinitionStoreTest, DefaultTemplateHasNoServerEntry) {
  ASSERT_EQ(0, WriteDefinition(templates_, "Staff", *DefaultRecord(), nullptr));
  testing::RawValue data = ReadRaw("STORE1", Templates("Staff"), kDataValue);
  EXPECT_EQ(442u, data.bytes.size());
  EXPECT_EQ(DefaultQuotaData(""), data.bytes);
}

TEST_F(DefinitionStoreTest, EveryFieldReadsBackUnchanged) {
  auto written = DefaultRecord();
  written->Quota = 0x8000000000000000u;  // renders as a negative number, parses to the same bits
  written->IncludeSubs = 0;
  written->AccessMode = 4294967295u;
  written->PollInterval = 300;
  for (int i = 0; i < 3; ++i) {
    written->Level[i].Enabled = 1;
    written->Level[i].Threshold = 87.5 + i;
    written->Level[i].Action = 10 + i;
    written->Level[i].UserNotify = 1;
    written->Level[i].AdminNotify = 2;
  }
  std::strcpy(written->UserMachine, "user:with:colons");
  std::memset(written->UserMailAddress, 'm', 8095);  // the longest a setter takes
  written->UserMailAddress[8095] = '\0';
  std::memset(written->AdminMachine, 'a', 8096);  // the longest a slot holds
  written->AdminMachine[8096] = '\0';
  std::strcpy(written->AdminMailAddress, "admin@example.com");
  std::strcpy(written->Editor, "fourteen chars");
  written->Status = 3;
  written->ObjectType = 2;
  written->Enabled = 0;
  std::strcpy(written->UserExecName, "C:\\bin\\warn.exe");
  std::strcpy(written->UserExecParams, "-u %s");
  std::memset(written->AdminExecName, 'x', 2000);
  written->AdminExecName[2000] = '\0';
  std::strcpy(written->AdminExecParams, "");
  ASSERT_EQ(0, WriteDefinition(quotas_, "D:/Users", *written, "STORE1"));

  auto read = std::make_unique<QuotaRecord>();
  // Filled with 0x5A so that a field the read leaves alone shows up as a difference instead of
  // passing as zero.
  std::memset(read.get(), 0x5A, sizeof(QuotaRecord));
  ASSERT_EQ(0, ReadDefinition(quotas_, "D:/Users", read.get(), DefinitionKind::kQuota));
  for (const QuotaField* row = QuotaFieldTable; row->name; ++row) {
    const unsigned char* a = FieldAddress(written.get(), *row);
    const unsigned char* b = FieldAddress(read.get(), *row);
    // Texts are compared up to their NUL, as what lies behind it is not stored. Other fields are
    // compared byte for byte, so a change of a single bit counts.
    if (row->kind == kKindString || row->kind == kKindVarString) {
      EXPECT_STREQ(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) << row->name;
    } else {
      EXPECT_EQ(0, std::memcmp(a, b, row->size)) << row->name;
    }
  }
}

TEST_F(DefinitionStoreTest, EditorWithoutTerminatorStaysInItsSlot) {
  auto record = DefaultRecord();
  // All 16 bytes are filled, leaving no room for a NUL. The text is cut to 15 characters, which
  // adds 15 bytes to the 442 of a record with an empty Editor.
  std::memset(record->Editor, 'E', sizeof record->Editor);
  std::string data = RenderDefinition(*record, nullptr);
  EXPECT_NE(std::string::npos, data.find(std::string("Editor:") + std::string(15, 'E') + '\0'));
  EXPECT_EQ(442u + 15u, data.size());
}

TEST_F(DefinitionStoreTest, AnEditorCutInsideACharacterKeepsWholeCharacters) {
  auto record = DefaultRecord();
  // Eight characters of 2 bytes fill the slot. A cut at 15 bytes would split the eighth, so seven
  // remain: 14 bytes.
  for (size_t i = 0; i + 1 < sizeof record->Editor; i += 2) std::memcpy(record->Editor + i, "\xC3\xA9", 2);
  std::string data = RenderDefinition(*record, nullptr);  // 16 bytes of "é", no NUL
  EXPECT_NE(std::string::npos, data.find("Editor:\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(1, '\0')));
  EXPECT_EQ(442u + 14u, data.size());
}

TEST_F(DefinitionStoreTest, ToleratesOddValues) {
  struct Case {
    std::string bytes;
    uint64_t quota;
    uint32_t status;
    const char* user_machine;
  };
  using namespace std::string_literals;
  // The s suffix keeps the bytes behind an embedded NUL; a bare literal would end at the first one
  // and "Status:4\0Quota:12" would shrink to "Status:4". In the quota column 80000 means that no
  // Quota entry was applied, and 0 that one was applied but held no number.
  const Case cases[] = {
      {"Status:4\0Quota:12\0\0"s, 12, 4, ""},                  // another order
      {"Quota:5\0\0"s, 5, 0, ""},                             // fields missing
      {"Server:X\0Bogus:1\0Quota:7\0\0"s, 7, 0, ""},          // unknown names
      {"Quota:1\0Quota:2\0\0"s, 2, 0, ""},                    // the later one wins
      {"Quota\0Status:1\0\0"s, 0, 1, ""},                     // no colon: the empty text
      {"UserMachine:a:b\0\0"s, 80000, 0, "a:b"},              // colons in the text
      {"quota:5\0\0"s, 80000, 0, ""},                         // names match with case
      {"Quota:9\0Status:3"s, 9, 3, ""},                       // no final NULs
      {"Quota:123 bytes\0\0"s, 123, 0, ""},                   // text after the number
      {"Quota:abc\0\0"s, 0, 0, ""},                           // not a number: 0
      {""s, 80000, 0, ""},
  };
  for (const Case& c : cases) {
    auto record = ReadData(c.bytes);
    EXPECT_EQ(c.quota, record->Quota) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(c.status, record->Status) << ::testing::PrintToString(c.bytes);
    EXPECT_STREQ(c.user_machine, record->UserMachine) << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(DefinitionStoreTest, DataOfAnotherTypeReadsAsDefaults) {
  // The type is looked at before the text, so the 5 is never parsed.
  auto record = ReadData("Quota:5", REG_SZ);
  EXPECT_EQ(80000u, record->Quota);
}

TEST_F(DefinitionStoreTest, TextsTooLongForTheirSlotKeepTheOldContent) {
  // Both texts are one byte too long: 16 characters leave no room for the NUL in the 16-byte
  // Editor, and 8097 is one more than the longest machine text stored above. Such an entry is
  // skipped and reading goes on, as Status shows.
  std::string long_editor = "Editor:" + std::string(16, 'e');
  std::string long_user = "UserMachine:" + std::string(8097, 'u');
  auto record = ReadData(long_editor + '\0' + long_user + '\0' + "Status:2" + '\0' + '\0');
  EXPECT_STREQ("", record->Editor);
  EXPECT_STREQ("", record->UserMachine);
  EXPECT_EQ(2u, record->Status);
}

TEST_F(DefinitionStoreTest, MissingQuotaReadsAsDefaultsAndLeavesAnEmptyKey) {
  auto record = DefaultRecord();
  record->Quota = 1;
  ASSERT_EQ(0, ReadDefinition(quotas_, "D:/NOBODY", record.get(), DefinitionKind::kQuota));
  EXPECT_EQ(80000u, record->Quota);
  EXPECT_TRUE(testing::KeyExists("STORE1", Quotas("D:/NOBODY")));
  // No "Data" is made along with the key. A quota whose key was just made skips reading it, while
  // a template goes on to read the missing value and still gives 0.
  EXPECT_EQ(static_cast<DWORD>(REG_NONE), ReadRaw("STORE1", Quotas("D:/NOBODY"), kDataValue).type);
  ASSERT_EQ(0, ReadDefinition(templates_, "Nobody", record.get(), DefinitionKind::kTemplate));
  EXPECT_TRUE(testing::KeyExists("STORE1", Templates("Nobody")));
}

TEST_F(DefinitionStoreTest, EnumeratesCountsAndDeletes) {
  auto record = DefaultRecord();
  EXPECT_EQ(nullptr, FirstDefinition(quotas_));
  EXPECT_EQ(0u, CountDefinitions(quotas_));
  for (const char* name : {"b", "A", "C"}) {
    ASSERT_EQ(0, WriteDefinition(quotas_, name, *record, "STORE1"));
  }
  EXPECT_EQ(3u, CountDefinitions(quotas_));
  std::string names;
  for (const char* name = FirstDefinition(quotas_); name; name = NextDefinition(quotas_)) {
    names += std::string(name) + ",";
  }
  // Names sort without regard to case: by byte value C would come before b.
  EXPECT_EQ("A,b,C,", names);
  // Matches the key b, as key names compare without case; the second call then finds nothing.
  EXPECT_EQ(0, DeleteDefinition(quotas_, "B"));
  EXPECT_EQ(static_cast<int32_t>(ERROR_FILE_NOT_FOUND), DeleteDefinition(quotas_, "B"));
  EXPECT_EQ(2u, CountDefinitions(quotas_));
}

TEST(QuotaKeyNameTest, TurnsBackslashesIntoSlashes) {
  EXPECT_EQ("D:/USERS/HOMEUSER", QuotaKeyName("D:\\USERS\\HOMEUSER"));
  EXPECT_EQ("//STORE2/d$/users/Staff", QuotaKeyName("\\\\STORE2\\d$\\users\\Staff"));
  // A path already in slash form is unchanged, so converting twice does no harm.
  EXPECT_EQ("D:/already/slashed", QuotaKeyName("D:/already/slashed"));
  EXPECT_EQ("", QuotaKeyName(""));
}

}  // namespace
}  // namespace zarvel::api
