/*
 * Checks the printed output byte by byte: a table is rendered into a temporary file, read back and
 * compared with literal text or, for JSON, with nlohmann's own dump. Sample holds text that CSV
 * must quote and a column hidden from the readable table; Kinds holds the numbers and strings on
 * which the hand-written JSON could differ from the serializer. The last test feeds the same rows
 * whole and in parts and expects equal text.
 */
#include "zvctl/output/table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace zarvel::zvctl {
namespace {

// What PRINT writes to a file.
std::string Capture(const std::function<void(std::FILE*)>& print) {
  // tmpfile opens in binary mode, so "\r\n" comes back as it was written on Windows too.
  std::FILE* out = std::tmpfile();
  print(out);
  // A stream open for update needs a repositioning between writing and reading.
  std::rewind(out);
  std::string text;
  // c is an int so that the byte 0xFF, which Kinds puts into the CSV output, is not taken for EOF.
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

OutputOptions In(Format format) {
  OutputOptions options;
  options.format = format;
  return options;
}

std::string Render(const Table& table, Format format, bool record = false) {
  return Capture([&](std::FILE* out) {
    if (record)
      PrintRecord(table, In(format), out);
    else
      Print(table, In(format), out);
  });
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

// Cells of every JSON kind, strings with what must be escaped.
Table Kinds() {
  Table table({{"s", "S"}, {"n", "N", ColumnKind::kCount}, {"d", "D", ColumnKind::kPercent}});
  table.AddRow({"plain D:\\x \"q\" \x01 \x7f caf\xc3\xa9", -5, 75.0});
  // The largest uint64_t would show up as -1 if it were written through the signed branch.
  table.AddRow({"bad \xff utf-8", uint64_t{18446744073709551615u}, 80.5});
  table.AddRow({nullptr, 0, nullptr});
  // The values lie on both sides of the direct path's limits: 999999999999999.0 is the last whole
  // number written directly, while -0.0, 1e15 and the fractions go to the serializer.
  for (double d : {0.0, -0.0, 100000.0, 999999999999999.0, 1e15, 1e20, 0.0001, 1e-5, -3.0, 33.3})
    table.AddRow({"", true, d});
  return table;
}

TEST(TableTest, CsvQuotesWhatWouldSplitAField) {
  EXPECT_EQ(Render(Sample(), Format::kCsv),
            "object,used,on,note\r\n"
            "\"D:\\Users\\Smith, John\",1536,true,\"say \"\"hi\"\"\r\nbye\"\r\n"
            "D:\\Users\\Ann,,false,\r\n");
}

TEST(TableTest, TheReadableTableAlignsAndLeavesOutHiddenColumns) {
  // The NOTE column is absent, USED is aligned to the right and the last column has no trailing
  // blanks.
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
  // Written row by row, yet byte for byte the document's own text.
  for (const Table& table : {Sample(), Kinds()})
    EXPECT_EQ(Render(table, Format::kJson),
              table.ToJson().dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  nlohmann::json record = nlohmann::json::parse(Render(Sample(), Format::kJson, true));
  EXPECT_TRUE(record.is_object());
  EXPECT_EQ(record["used"], 1536);
}

TEST(TableTest, TextThatIsNotUtf8StillMakesValidJson) {
  Table table(std::vector<Column>{{"object", "OBJECT"}});
  table.AddRow({std::string("D:\\M\xfc" "ller")});  // Windows-1252
  // 0xFC cannot occur in UTF-8, so a dump with the default error handler would throw here.
  EXPECT_TRUE(nlohmann::json::accept(Render(table, Format::kJson)));
}

TEST(TableTest, APrinterFedInPartsWritesWhatPrintWrites) {
  for (Format format : {Format::kJson, Format::kCsv, Format::kTable}) {
    SCOPED_TRACE(static_cast<int>(format));
    Table whole = Kinds();
    Table empty(whole.columns());
    // Without rows the printer still has to write a whole document: "[]" for JSON, the header line
    // for the other two.
    EXPECT_EQ(Capture([&](std::FILE* out) { TablePrinter(In(format), out).Finish(empty); }),
              Render(empty, format));
    EXPECT_EQ(Capture([&](std::FILE* out) {
                TablePrinter printer(In(format), out);
                Table part(whole.columns());
                for (const std::vector<Cell>& row : whole.rows()) {
                  part.AddRow(row);
                  // Flushing after each row leaves Finish an empty part for JSON and CSV, but all
                  // the rows for the readable table.
                  printer.Flush(&part);
                }
                printer.Finish(part);
              }),
              Render(whole, format));
  }
}

}  // namespace
}  // namespace zarvel::zvctl
