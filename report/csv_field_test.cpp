#include "report/csv_field.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvel::report {
namespace {

TEST(CsvFieldTest, QuotesOnlyFieldsThatNeedIt) {
  struct Case {
    std::string field;
    std::string written;
  } cases[] = {
      {"D:\\USERS\\SALES", "D:\\USERS\\SALES"},
      {"D:\\Users\\100% 'x' ;", "D:\\Users\\100% 'x' ;"},
      {"", ""},
      {"D:\\Users\\Smith, John", "\"D:\\Users\\Smith, John\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"a\rb", "\"a\rb\""},
      {"a\nb", "\"a\nb\""},
      {",", "\",\""},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvField(c.field), c.written) << c.field;
}

TEST(CsvFieldTest, ACutLineEndsItsQuotedField) {
  struct Case {
    std::string line;
    std::string cut;  // in a buffer of 10 characters: at most 8 and a line feed
  } cases[] = {
      {"S,abc,1\n", "S,abc,1\n"},                 // fits
      {"S,abcdefgh,1,2\n", "S,abcdef\n"},         // unquoted: cut as it stands
      {"S,\"a,bcdefg\",1\n", "S,\"a,bc\"\n"},     // inside a quoted field: closed
      {"S,\"a\"\"bcdefg\"\n", "S,\"a\"\"b\"\n"},  // after a doubled quote
      {"S,\"ab\"\"x\",1\n", "S,\"ab\"\"\"\n"},   // one after a doubled quote
      {"S,\"abc\"\"x\"\n", "S,\"abc\"\n"},       // right after a doubled quote
      {"S,\"abcd\"\"x\"\n", "S,\"abcd\"\n"},     // between the two of a pair
      {"S,a,bc,\"d\"\n", "S,a,bc,\n"},            // right after the opening quote
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    CutCsvLine(&line, 10);
    EXPECT_EQ(line, c.cut) << c.line;
    EXPECT_LE(line.size(), 9u);
  }
}

}  // namespace
}  // namespace zarvel::report
