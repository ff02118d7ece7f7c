/*
 * Checks the import reader on text written to a temporary file, and the conversion functions by
 * direct calls. The fixture's ReadAll skips the header and collects what Next returns until the
 * end, so the reader tests compare whole sequences of results and line numbers. The conversion
 * tests reuse one carry, and where needed one record, over several calls, because what survives
 * from an earlier line is part of what they check. Their later expectations therefore depend on
 * the calls before them.
 */
#include "admin/zvimport/zvimport_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace zarvel::admin {
namespace {

// Reads every definition of TEXT (header line first).
class ImportReaderTest : public ::testing::Test {
 protected:
  // One result of Next. Here too_long is 0 unless the line was rejected; for a rejected line, name
  // and rest hold only what was read before the rejection.
  struct Item {
    ImportReader::Result result;
    std::string name;
    unsigned line;
    size_t too_long;
    std::string rest;
  };

  std::vector<Item> ReadAll(const std::string& text, char delimiter = ',') {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    std::fwrite(text.data(), 1, text.size(), file.get());
    // A stream just written to must be repositioned before it is read.
    std::rewind(file.get());
    ImportReader reader(file.get(), delimiter);
    reader.SkipHeaderLine();
    std::vector<Item> items;
    for (;;) {
      // A fresh line for each call, so that no text of an earlier definition can show up in a
      // later item.
      ImportLine line;
      ImportReader::Result r = reader.Next(&line);
      if (r == ImportReader::Result::kEnd) break;
      items.push_back({r, line.values[0], reader.definition_line(),
                       r == ImportReader::Result::kTooLong ? reader.too_long_value() : 0,
                       line.rest});
      // Keeps the last item's values for tests that look beyond the name and the rest; a final
      // kEnd leaves them alone.
      values_ = line;
    }
    return items;
  }

  // A full line of 15 values plus REST, which by default fills only the first level group. An
  // empty NAME makes the line begin with the delimiter.
  static std::string Line(const std::string& name, const std::string& rest = "1,75,0,0,0") {
    return name + ",1000,1,1,60,1,0,user,admin,u@x,a@x,up,ap,upar,apar," + rest + "\n";
  }

  ImportLine values_;
};

// 5000 characters exceed every read limit, so this would fail if the header went through ReadValue
// or ReadRestOfLine.
TEST_F(ImportReaderTest, HeaderIsDiscardedWhateverItsLength) {
  std::string header(5000, 'h');
  std::vector<Item> items = ReadAll(header + "\n" + Line("D:\\A"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "D:\\A");
  EXPECT_EQ(items[0].line, 2u);
  EXPECT_EQ(values_.values[14], "apar");
  EXPECT_EQ(items[0].rest, "1,75,0,0,0");
}

TEST_F(ImportReaderTest, EmptyInputAndHeaderOnlyGiveNothing) {
  EXPECT_TRUE(ReadAll("").empty());
  EXPECT_TRUE(ReadAll("header\n").empty());
  EXPECT_TRUE(ReadAll("header").empty());
}

TEST_F(ImportReaderTest, BlankLinesAreSkippedNotPartOfTheNextName) {
  std::vector<Item> items =
      ReadAll("h\r\n\r\n" + Line("D:\\A") + "\n  \t\n\n" + Line("D:\\B") + "\n");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "D:\\A");
  EXPECT_EQ(items[1].name, "D:\\B");
  EXPECT_EQ(items[1].line, 7u);
}

TEST_F(ImportReaderTest, LeadingBlanksOfANonBlankLineStay) {
  std::vector<Item> items = ReadAll("h\n" + Line("  D:\\A"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "  D:\\A");
}

TEST_F(ImportReaderTest, CrLfLinesReadLikeLfLines) {
  std::vector<Item> items = ReadAll("h\r\nD:\\A,1,1,1,1,1,1,u,a,m,n,p,q,r,s,1,75,0,0,0\r\n");
  ASSERT_EQ(items.size(), 1u);
  // The rest of the line ends at the LF, so a CR that was kept would show up as its last
  // character.
  EXPECT_EQ(items[0].rest, "1,75,0,0,0");
}

TEST_F(ImportReaderTest, AnEmptyObjectNameEndsTheInput) {
  std::vector<Item> items = ReadAll("h\n" + Line("D:\\A") + Line("") + Line("D:\\B"));
  // The line with the empty name ends the run, so the good definition after it is not reached.
  ASSERT_EQ(items.size(), 1u);
}

TEST_F(ImportReaderTest, ValuesRunOnOverLineEnds) {
  // A value of a short line takes the line end and the next line's start.
  std::vector<Item> items = ReadAll("h\nD:\\A,1,1,1,1,1,1,u,a,m,n,p,q,r\nx,1,75,0,0,0\n");
  ASSERT_EQ(items.size(), 1u);
  // The first line has 14 values and no delimiter after the last, so value 14 runs on to the comma
  // after "x". Value 15 is then "1" and the rest begins at 75.
  EXPECT_EQ(values_.values[13], "r\nx");
}

TEST_F(ImportReaderTest, OverlongValueRejectsOnlyItsLine) {
  struct Case {
    std::string line;
    size_t value;
  } cases[] = {
      {Line(std::string(1000, 'n')), 1},
      {"D:\\A,1,1,1,1,1,1," + std::string(128, 'u') + ",a,m,n,p,q,r,s,1\n", 8},
      {"D:\\A,1,1,1,1,1,1,u," + std::string(128, 'a') + ",m,n,p,q,r,s,1\n", 9},
      {"D:\\A,1,1,1,1,1,1,u,a," + std::string(513, 'm') + ",n,p,q,r,s,1\n", 10},
      {Line("D:\\A", std::string(1000, '1')), 16},
  };
  for (const Case& c : cases) {
    std::vector<Item> items = ReadAll("h\n" + c.line + Line("D:\\NEXT"));
    ASSERT_EQ(items.size(), 2u) << c.value;
    EXPECT_EQ(items[0].result, ImportReader::Result::kTooLong);
    EXPECT_EQ(items[0].too_long, c.value);
    EXPECT_EQ(items[0].line, 2u);
    EXPECT_EQ(items[1].result, ImportReader::Result::kDefinition);
    EXPECT_EQ(items[1].name, "D:\\NEXT") << c.value;
    EXPECT_EQ(items[1].line, 3u);
  }
}

// The counterpart at exactly 999, 127, 512 and 999 characters: the terminator that follows must be
// recognised before the limit is applied.
TEST_F(ImportReaderTest, ValuesAtTheirLimitAreRead) {
  std::string line = std::string(999, 'n') + ",1,1,1,1,1,1," + std::string(127, 'u') + ",a," +
                     std::string(512, 'm') + ",n,p,q,r,s," + std::string(999, '1') + "\n";
  std::vector<Item> items = ReadAll("h\n" + line);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].result, ImportReader::Result::kDefinition);
  EXPECT_EQ(items[0].name.size(), 999u);
}

TEST(ScanLevelValuesTest, StopsAtTheFirstBadValueKeepingTheRest) {
  ImportCarry carry;
  EXPECT_EQ(ScanLevelValues("1,75.5,2,3,4,0,90,1,0,0,1,100,2,1,1", ',', &carry), 15);
  EXPECT_EQ(carry.levels[0].threshold, 75.5);
  EXPECT_EQ(carry.levels[0].admin_notify, 4);
  EXPECT_EQ(carry.levels[2].admin_notify, 1);
  // The second level breaks off at its threshold.
  EXPECT_EQ(ScanLevelValues("0,70,9,9,9,1,x,5,5,5", ',', &carry), 6);
  EXPECT_EQ(carry.levels[0].threshold, 70.0);
  EXPECT_EQ(carry.levels[1].enabled, 1);
  // Five values of the first group and one of the second were converted, which makes 6. From the
  // threshold on, the second group keeps 90 and 1 from the first call, and the third group is
  // untouched.
  EXPECT_EQ(carry.levels[1].threshold, 90.0);
  EXPECT_EQ(carry.levels[1].action, 1);
  EXPECT_EQ(carry.levels[2].threshold, 100.0);
  EXPECT_EQ(ScanLevelValues("", ',', &carry), 0);
}

TEST(ScanLevelValuesTest, DelimiterMatchesAsInAScanFormat) {
  ImportCarry carry;
  // A non-blank delimiter must follow at once; a blank one matches any white space.
  EXPECT_EQ(ScanLevelValues("1 ;75", ';', &carry), 1);
  // The blank is accepted here because it stands before a number, where the scan skips it, and not
  // before the delimiter.
  EXPECT_EQ(ScanLevelValues("1; 75", ';', &carry), 2);
  EXPECT_EQ(ScanLevelValues("1\t 80\t\t2", '\t', &carry), 3);
  EXPECT_EQ(carry.levels[0].action, 2);
  // The percent sign must match as a plain character, although it is special in a real scan
  // format.
  EXPECT_EQ(ScanLevelValues("1%60", '%', &carry), 2);
  EXPECT_EQ(carry.levels[0].threshold, 60.0);
}

TEST(ApplyImportLineTest, FillsFieldsAndCarriesQuotaAndLevels) {
  static QuotaRecord record;
  ImportCarry carry;
  ImportLine line;
  const char* values[] = {"D:\\A", "5000", "1", "3", "60", "2", "7", "ABCDEFGHIJKLMNOPQRS",
                          "ADMINPC", "\"Mail \"Desk\"", "a@x", "up", "ap", "upar", "apar"};
  for (int i = 0; i < 15; ++i) line.values[i] = values[i];
  line.rest = "1,75,0,1,1,1,90,1,0,0,0,100,2,0,0";
  // Set to other values first, so that the checks below prove that both fields are reset.
  std::strcpy(record.Editor, "someone");
  record.Status = 9;
  ApplyImportLine(line, ',', &carry, &record);
  EXPECT_EQ(record.Quota, 5000u);
  EXPECT_EQ(record.IncludeSubs, 1u);
  EXPECT_EQ(record.AccessMode, 3u);
  EXPECT_EQ(record.PollInterval, 60u);
  EXPECT_EQ(record.Enabled, 0u);  // 2 is not 1
  EXPECT_EQ(record.ObjectType, 7u);
  // 19 characters were given and the first 15 are stored.
  EXPECT_STREQ(record.UserMachine, "ABCDEFGHIJKLMNO");
  EXPECT_STREQ(record.AdminMachine, "ADMINPC");
  EXPECT_STREQ(record.UserMailAddress, "Mail Desk");
  EXPECT_STREQ(record.UserExecName, "up");
  EXPECT_STREQ(record.AdminExecName, "ap");
  EXPECT_STREQ(record.UserExecParams, "upar");
  EXPECT_STREQ(record.AdminExecParams, "apar");
  EXPECT_STREQ(record.Editor, "");
  EXPECT_EQ(record.Status, 0u);
  EXPECT_EQ(record.Level[0].Enabled, 1u);
  EXPECT_EQ(record.Level[1].Enabled, 1u);
  EXPECT_EQ(record.Level[2].Threshold, 100.0);

  // Quota that does not convert, and a level group that breaks off, carry over.
  line.values[1] = "lots";
  // This value does not carry over: it was 1 and must become 0, while the quota beside it stays at
  // 5000.
  line.values[2] = "x";
  line.rest = "2,50";
  ApplyImportLine(line, ',', &carry, &record);
  EXPECT_EQ(record.Quota, 5000u);
  EXPECT_EQ(record.IncludeSubs, 0u);
  EXPECT_EQ(record.Level[0].Enabled, 0u);
  EXPECT_EQ(record.Level[0].Threshold, 50.0);
  // Only enabled and threshold were converted from "2,50"; this 1 is the fourth value of the first
  // call's rest.
  EXPECT_EQ(record.Level[0].UserNotify, 1u);
  EXPECT_EQ(record.Level[1].Threshold, 90.0);
}

TEST(ImportReaderFailureTest, AnInputThatCannotBeReadIsNoEnd) {
  // A directory opens as a stream on this platform; reading it fails (EISDIR).
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> dir(std::fopen("/", "r"), &std::fclose);
  ASSERT_NE(dir, nullptr);
  ImportReader reader(dir.get(), ',');
  // Opening alone reveals nothing; the failure appears with the first read, in SkipHeaderLine.
  EXPECT_FALSE(reader.failed());
  reader.SkipHeaderLine();
  ImportLine line;
  // Next reports the same result as for a used-up input, so a caller has to ask failed() to tell
  // the two apart.
  EXPECT_EQ(reader.Next(&line), ImportReader::Result::kEnd);
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(reader.read_error(), EISDIR);
}

// Text with no number at all is accepted, since the earlier quota then stays. A blank before the
// number is part of the scan, but one after it is left over and refuses the value, as do a CR and
// the ".5" of "12.5".
TEST(QuotaSizeAcceptedTest, ANumberWithAnythingAfterItIsRefused) {
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"5000", true},  {" -42", true},        {"", true},      {"lots", true},
      {"5G", false},   {"5,000,000", false},  {"12.5", false}, {"5000 ", false},
      {"5000\r", false},
  };
  for (const auto& c : cases) {
    ImportLine line;
    line.values[kQuotaSize - 1] = c.text;
    EXPECT_EQ(QuotaSizeAccepted(line), c.accepted) << c.text;
  }
}

}  // namespace
}  // namespace zarvel::admin
