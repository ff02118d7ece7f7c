/*
 * Checks how header titles become columns and how the lines below them become names and record
 * fields. ReadAll runs a reader over a whole text with one record for all lines, so a value can
 * carry over from line to line. The other tests look at the column map or at HasLines alone.
 */
#include "api/import_text_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/transfer_test_support.h"

namespace zarvel::api {
namespace {

struct Line {
  std::string name;
  uint64_t quota;
  std::string user_machine;
};

// Reads TEXT from an exactly sized heap copy without NUL, so that a read past
// its end is caught by the address sanitizer.
std::vector<Line> ReadAll(const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size()]);
  std::memcpy(copy.get(), text.data(), text.size());
  ImportReader reader(copy.get(), text.size());
  testing::PlainFieldTexts fields;
  QuotaRecord record;
  std::memset(&record, 0, sizeof record);
  InitQuotaRecord(&record);
  std::vector<Line> lines;
  std::string name;
  // The record is set up once, before this loop: in the case where line B has no quota cell, B
  // reports the 8 that line A stored.
  while (reader.Next(fields, &record, &name)) {
    // Copies the values out, because the next call writes into the same record and name.
    lines.push_back({name, record.Quota, record.UserMachine});
  }
  return lines;
}

TEST(ImportColumnMapTest, TitlesMapWithoutRegardToCase) {
  struct Case {
    const char* header;
    size_t column;
    ImportColumn::Role role;
    const char* field;
  } cases[] = {
      {"quotaname\tquota\t", 0, ImportColumn::kNameTrimmed, nullptr},
      {"quotaname\tquota\t", 1, ImportColumn::kField, "Quota"},
      {"QUOTANAME\tQuota\r", 1, ImportColumn::kIgnored, nullptr},  // no tab after the title
      {"TemplateName\tl2-threshold\t", 0, ImportColumn::kNameKept, nullptr},
      {"TemplateName\tl2-threshold\t", 1, ImportColumn::kField, "L2-Threshold"},
      {"Name\tQuota\t", 0, ImportColumn::kIgnored, nullptr},
      {"\t\tEditor\t", 2, ImportColumn::kField, "Editor"},
      {"Quota \tQuota\t", 0, ImportColumn::kIgnored, nullptr},  // spaces count
  };
  for (const Case& c : cases) {
    ImportColumnMap map = ImportColumnMap::FromHeader(c.header);
    const ImportColumn& column = map.column(c.column);
    EXPECT_EQ(column.role, c.role) << c.header << " column " << c.column;
    if (c.field != nullptr) {
      // Fatal, because the next line reads through the pointer. The name compared is the field's
      // own spelling, so the title l2-threshold gives L2-Threshold.
      ASSERT_NE(column.field, nullptr);
      EXPECT_STREQ(column.field->name, c.field) << c.header;
    }
  }
}

TEST(ImportColumnMapTest, TitlesBeyondTheLastColumnAreNotMapped) {
  std::string header;
  // The fillers take indexes 0 to 31, which puts Quota at index 32, where even a known title is
  // dropped.
  for (int i = 0; i < 32; ++i) header += "x\t";
  header += "Quota\t";
  ImportColumnMap map = ImportColumnMap::FromHeader(header);
  for (size_t i = 0; i < transfer_format::kMaxColumns; ++i) {
    EXPECT_EQ(map.column(i).role, ImportColumn::kIgnored);
  }
}

TEST(ImportReaderTest, LinesCellsAndNames) {
  struct Case {
    const char* what;
    // A std::string, since one case holds a NUL: its explicit length of 28 reaches past the NUL,
    // and line B behind it must not appear.
    std::string text;
    std::vector<std::string> names;
    std::vector<uint64_t> quotas;
  } cases[] = {
      {"trailing separators leave names", "QuotaName\tQuota\t\r\nD:\\USERS\\HOMEUSER\\\t5\t\r\nE:/A/\t6\t\r\n",
       {"D:\\USERS\\HOMEUSER", "E:/A"}, {5, 6}},
      {"only one separator is dropped", "QuotaName\tQuota\t\nD:\\\\\t5\t\n", {"D:\\"}, {5}},
      {"template names are kept", "TemplateName\tQuota\t\nT1/\t7\t\n", {"T1/"}, {7}},
      {"last line without LF", "QuotaName\tQuota\t\r\nA\t1\t\r\nB\t2", {"A", "B"}, {1, 2}},
      {"empty names come through empty", "QuotaName\tQuota\t\n\t9\t\nA\t3\t\n", {"", "A"}, {9, 3}},
      {"a NUL ends the text", std::string("QuotaName\tQuota\t\nA\t1\t\n\0B\t2\t\n", 28), {"A"}, {1}},
      {"cells of ignored columns", "QuotaName\tColour\tQuota\t\nA\tred\t4\t\n", {"A"}, {4}},
      {"missing cells keep the record", "QuotaName\tQuota\t\nA\t8\t\nB\n", {"A", "B"}, {8, 8}},
      {"CR dropped only at the end of a cell", "QuotaName\tUserMachine\t\nA\tPC\r1\r\n", {"A"}, {80000}},
      {"header only", "QuotaName\tQuota\t\r\n", {}, {}},
      {"header without LF", "QuotaName\tQuota\t", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Line> lines = ReadAll(c.text);
    // Fatal, so that the loop below stays within the expected names.
    ASSERT_EQ(lines.size(), c.names.size()) << c.what;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].name, c.names[i]) << c.what;
      EXPECT_EQ(lines[i].quota, c.quotas[i]) << c.what;
    }
  }
  // The last cell is PC, CR, 1, CR: the final CR belongs to the line end and goes, the inner one
  // stays. The table above can only check the default quota for this text.
  EXPECT_EQ(ReadAll("QuotaName\tUserMachine\t\nA\tPC\r1\r\n")[0].user_machine, "PC\r1");
}

TEST(ImportReaderTest, HasLinesOnlyWhenSomethingFollowsTheHeader) {
  struct Case {
    std::string text;
    bool has_lines;
  } cases[] = {
      {"QuotaName\tQuota\t\r\n", false},
      {"QuotaName\tQuota\t", false},
      {"", false},
      {std::string("QuotaName\t\n\0A\t\n", 15), false},
      {"QuotaName\t\n\r\n", true},
      {"QuotaName\t\nA", true},
  };
  for (const Case& c : cases) {
    ImportReader reader(c.text.data(), c.text.size());
    // A lone CR LF after the header counts as a line, because only the presence of a byte is
    // tested.
    EXPECT_EQ(reader.HasLines(), c.has_lines) << c.text;
  }
}

}  // namespace
}  // namespace zarvel::api
