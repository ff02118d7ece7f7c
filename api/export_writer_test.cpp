/*
 * Builds export texts in a memory area whose growth can be refused, then compares the bytes with
 * literal lines or searches them for long fields. The tests drive one writer from the header to
 * the definition lines and read back only the first length() bytes, since no NUL ends the text.
 * The grows counter tells whether the text outgrew its first capacity.
 */
#include "api/export_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/transfer_test_support.h"

namespace zarvel::api {
namespace {

// Memory that grows until a limit, to test a growth that fails.
class MemoryText : public GrowableText {
 public:
  explicit MemoryText(size_t capacity, size_t limit = SIZE_MAX) : bytes_(capacity), limit_(limit) {}
  char* data() override { return bytes_.data(); }
  size_t capacity() const override { return bytes_.size(); }
  // Counts a refused request too, and refuses before touching bytes_, so the old text stays
  // readable. A resize that succeeds may move the bytes, so a pointer taken from data() earlier is
  // stale afterwards.
  int32_t Grow(size_t min_capacity) override {
    ++grows;
    if (min_capacity > limit_) return ZV_CANNOT_MAP_FILE;
    bytes_.resize(min_capacity);
    return ZV_OK;
  }
  std::string Text(size_t length) const { return std::string(bytes_.data(), length); }
  int grows = 0;

 private:
  std::vector<char> bytes_;
  size_t limit_;
};

QuotaRecord DefaultRecord() {
  QuotaRecord r;
  std::memset(&r, 0, sizeof r);
  InitQuotaRecord(&r);
  return r;
}

constexpr char kQuotaHeader[] =
    "QuotaName\tQuota\tIncludeSubs\tL1-Enabled\tL1-Threshold\tL1-Action\tL1-UserNotify\t"
    "L1-AdminNotify\tL2-Enabled\tL2-Threshold\tL2-Action\tL2-UserNotify\tL2-AdminNotify\t"
    "L3-Enabled\tL3-Threshold\tL3-Action\tL3-UserNotify\tL3-AdminNotify\tUserMachine\t"
    "UserMailAddress\tAdminMachine\tAdminMailAddress\tStatus\tEditor\tAccessMode\tPollInterval\t"
    "ObjectType\tUserExecName\tUserExecParams\tAdminExecName\tAdminExecParams\tEnabled\t\r\n";

TEST(ExportWriterTest, HeaderAndDefaultLineInTableOrder) {
  testing::PlainFieldTexts fields;
  MemoryText out(8192 * 2);
  ExportWriter writer(&out, fields);
  ASSERT_EQ(writer.AppendHeader("QuotaName"), ZV_OK);
  ASSERT_EQ(writer.AppendDefinition("D:/USERS/HOMEUSER", DefaultRecord()), ZV_OK);
  EXPECT_EQ(out.Text(writer.length()),
            std::string(kQuotaHeader) +
                "D:/USERS/HOMEUSER\t80000\t1\t0\t75\t0\t0\t0\t0\t90\t1\t0\t0\t0\t100\t2\t0\t0\t"
                "\t\t\t\t0\t\t1\t0\t0\t\t\t\t\t1\t\r\n");
  EXPECT_EQ(out.grows, 0);
}

TEST(ExportWriterTest, LongFieldsAreWrittenWholeByGrowing) {
  testing::PlainFieldTexts fields;
  QuotaRecord r = DefaultRecord();
  // With its NUL this is 8097 bytes, which fills the UserMachine slot to its last byte.
  std::string machine(8096, 'm');
  std::string params(8000, 'p');
  std::memcpy(r.UserMachine, machine.c_str(), machine.size() + 1);
  std::memcpy(r.AdminExecParams, params.c_str(), params.size() + 1);
  MemoryText out(8192);
  ExportWriter writer(&out, fields);
  ASSERT_EQ(writer.AppendHeader("QuotaName"), ZV_OK);
  ASSERT_EQ(writer.AppendDefinition("X", r), ZV_OK);
  std::string text = out.Text(writer.length());
  EXPECT_NE(text.find("\t" + machine + "\t"), std::string::npos);
  // The 1 after the long text is the Enabled column, so the cell behind the long one was not lost.
  EXPECT_NE(text.find("\t" + params + "\t1\t\r\n"), std::string::npos);
  EXPECT_GT(out.grows, 0);
}

TEST(ExportWriterTest, FailedGrowthLeavesTextAsBefore) {
  testing::PlainFieldTexts fields;
  QuotaRecord r = DefaultRecord();
  std::string machine(8096, 'm');
  std::memcpy(r.UserMachine, machine.c_str(), machine.size() + 1);
  // The header takes 395 bytes, so a text that reaches the end of B's 8096 machine characters
  // needs at least 8491, above the limit of 8192. The header and line A fit the first 4096.
  MemoryText out(4096, 8192);
  ExportWriter writer(&out, fields);
  ASSERT_EQ(writer.AppendHeader("TemplateName"), ZV_OK);
  size_t header = writer.length();
  ASSERT_EQ(writer.AppendDefinition("A", DefaultRecord()), ZV_OK);
  size_t one = writer.length();
  EXPECT_EQ(writer.AppendDefinition("B", r), ZV_CANNOT_MAP_FILE);
  EXPECT_EQ(writer.length(), one);
  EXPECT_EQ(out.Text(header), std::string(kQuotaHeader).replace(0, 9, "TemplateName"));
}

}  // namespace
}  // namespace zarvel::api
