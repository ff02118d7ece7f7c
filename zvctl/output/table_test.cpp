#include "zvctl/output/table.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace zarvel::zvctl {
namespace {

std::string Render(const Table& table, Format format, bool record = false) {
  std::FILE* out = std::tmpfile();
  OutputOptions options;
  options.format = format;
  if (record)
    PrintRecord(table, options, out);
  else
    Print(table, options, out);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

Table Sample() {
  Table table({{"object", "OBJECT"},
               {"used", "USED", ColumnKind::kSize},
               {"on", "ON", ColumnKind::kFlag},
               {"note", "NOTE", ColumnKind::kText, false}});
  table.AddRow({"D:\\Users\\Smith, John", 1536, true, "say \"hi\"\r\nbye"});
  table.AddRow({"D:\\Users\\Ann", nullptr, false, nullptr});
  return table;
}

TEST(TableTest, CsvQuotesWhatWouldSplitAField) {
  EXPECT_EQ(Render(Sample(), Format::kCsv),
            "object,used,on,note\r\n"
            "\"D:\\Users\\Smith, John\",1536,true,\"say \"\"hi\"\"\r\nbye\"\r\n"
            "D:\\Users\\Ann,,false,\r\n");
}

TEST(TableTest, TheReadableTableAlignsAndLeavesOutHiddenColumns) {
  EXPECT_EQ(Render(Sample(), Format::kTable),
            "OBJECT                   USED  ON\n"
            "D:\\Users\\Smith, John  1.5 KiB  yes\n"
            "D:\\Users\\Ann                -  no\n");
}

TEST(TableTest, JsonKeepsEveryColumnWithItsType) {
  nlohmann::json rows = nlohmann::json::parse(Render(Sample(), Format::kJson));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["object"], "D:\\Users\\Smith, John");
  EXPECT_EQ(rows[0]["used"], 1536);
  EXPECT_EQ(rows[0]["on"], true);
  EXPECT_EQ(rows[0]["note"], "say \"hi\"\r\nbye");
  EXPECT_TRUE(rows[1]["used"].is_null());
  nlohmann::json record = nlohmann::json::parse(Render(Sample(), Format::kJson, true));
  EXPECT_TRUE(record.is_object());
  EXPECT_EQ(record["used"], 1536);
}

TEST(TableTest, TextThatIsNotUtf8StillMakesValidJson) {
  Table table(std::vector<Column>{{"object", "OBJECT"}});
  table.AddRow({std::string("D:\\M\xfc" "ller")});  // Windows-1252
  EXPECT_NO_THROW(nlohmann::json::parse(Render(table, Format::kJson)));
}

}  // namespace
}  // namespace zarvel::zvctl
