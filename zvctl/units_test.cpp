/*
 * Pins the text forms that zvctl reads and prints, then how they reach a quota record. The first
 * tests run accepted and refused texts through the parsers and check printed sizes around unit
 * boundaries. The last two write through FindField and SetField and compare whole records byte by
 * byte, which catches changes outside the field that was named.
 */
#include "zvctl/units.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "zvctl/fields.h"

namespace zarvel::zvctl {
namespace {

constexpr uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024, kTiB = kGiB * 1024;

// Pairs that differ by one letter tell the two bases apart: 2K is 2 * 1024 = 2048, while 2KB is 2
// * 1000 = 2000. 1.0005K is 1024.512 bytes, so it shows rounding, where truncation would give
// 1024.
TEST(UnitsTest, SizesParseWithTheirUnits) {
  struct Case {
    const char* text;
    std::optional<uint64_t> bytes;
  } cases[] = {
      {"0", 0},
      {"80000", 80000},
      {"18446744073709551615", UINT64_MAX},  // read exactly, not through a double
      {"18446744073709551616", std::nullopt},
      {"512B", 512},
      {"5G", 5 * kGiB},
      {"5g", 5 * kGiB},
      {"5 GiB", 5 * kGiB},
      {"500MiB", 500 * kMiB},
      {"500M", 500 * kMiB},
      {"1.5TB", 1500000000000},
      {"1.5T", kTiB + kTiB / 2},
      {"2KB", 2000},
      {"2kb", 2000},
      {"2K", 2048},
      {"2KiB", 2048},
      {".5K", 512},
      {"1.0005K", 1025},  // rounded to the nearest byte
      {"  7 MB  ", 7000000},
      {"16384P", std::nullopt},  // 2^64 bytes
      {"", std::nullopt},
      {"G", std::nullopt},
      {"-5G", std::nullopt},
      {"5X", std::nullopt},
      {"5GG", std::nullopt},
      {"5 G B", std::nullopt},
      {"5,000,000", std::nullopt},
      {"1e9", std::nullopt},
      {"0x10", std::nullopt},
      {"5.G", 5 * kGiB},
      {"1.2.3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSize(c.text), c.bytes) << c.text;
}

TEST(UnitsTest, ThresholdsFlagsAndNumbers) {
  EXPECT_EQ(ParseThreshold("80"), 80.0);
  EXPECT_EQ(ParseThreshold("80%"), 80.0);
  EXPECT_EQ(ParseThreshold("92.5 %"), 92.5);
  EXPECT_EQ(ParseThreshold("0"), 0.0);
  EXPECT_EQ(ParseThreshold("1000"), 1000.0);
  // "1000.1" lies just past the upper limit. "nan" and "inf" are here because standard conversions
  // such as strtod accept them as numbers.
  for (const char* bad : {"", "%", "-1", "1000.1", "80%%", "eighty", "80 percent", "nan", "inf"})
    EXPECT_EQ(ParseThreshold(bad), std::nullopt) << bad;

  for (const char* yes : {"1", "yes", "YES", "on", "true", "True", "y"})
    EXPECT_EQ(ParseFlag(yes), true) << yes;
  for (const char* no : {"0", "no", "off", "false", "N"}) EXPECT_EQ(ParseFlag(no), false) << no;
  // "yess" shows that the whole word must match, not just its beginning.
  for (const char* bad : {"", "2", "maybe", "yess", "-1"})
    EXPECT_EQ(ParseFlag(bad), std::nullopt) << bad;

  EXPECT_EQ(ParseNumber("0"), 0u);
  EXPECT_EQ(ParseNumber("4294967295"), 4294967295u);
  EXPECT_EQ(ParseNumber("0x1F"), 31u);
  // 4294967296 and 0x100000000 are both 2^32, one more than 32 bits hold; "0x" is a prefix without
  // digits.
  for (const char* bad : {"", "4294967296", "-1", "1.5", "0x", "12a", "0x100000000"})
    EXPECT_EQ(ParseNumber(bad), std::nullopt) << bad;
}

TEST(UnitsTest, SizesPrintInPowersOf1024) {
  EXPECT_EQ(FormatSize(0), "0 B");
  EXPECT_EQ(FormatSize(1023), "1023 B");
  EXPECT_EQ(FormatSize(1024), "1.0 KiB");
  EXPECT_EQ(FormatSize(1536), "1.5 KiB");
  EXPECT_EQ(FormatSize(80000), "78.1 KiB");
  EXPECT_EQ(FormatSize(kMiB - 1), "1.0 MiB");  // not "1024.0 KiB"
  EXPECT_EQ(FormatSize(5 * kGiB), "5.0 GiB");
  EXPECT_EQ(FormatSize(3 * kTiB / 2), "1.5 TiB");
  // One byte short of 2^64, which is 16 * 2^60, so one decimal rounds it up to 16.0.
  EXPECT_EQ(FormatSize(UINT64_MAX), "16.0 EiB");
}

TEST(UnitsTest, FieldValuesAreRefusedWithTheFieldUnchanged) {
  QuotaRecord record;
  InitRecord(&record);
  const std::string longest_user_machine(8095, 'a');
  struct Case {
    const char* field;
    const char* value;
    bool ok;
  } cases[] = {
      {"quota", "5G", true},          {"Quota", "five", false},
      {"L1-Threshold", "80%", true},  {"l2-threshold", "1001", false},
      {"Enabled", "no", true},        {"IncludeSubs", "2", false},
      {"L1-Action", "3", true},       {"L1-Action", "x", false},
      {"Editor", "12345678901234", true},
      {"Editor", "123456789012345", false},  // the library's setter takes 14
      {"UserMachine", longest_user_machine.c_str(), true},
  };
  // The rows share one record, so a refused value can meet a field that an earlier row has set:
  // "five" comes after 5G and must leave it.
  for (const Case& c : cases) {
    const Field* field = FindField(c.field);
    // ASSERT, not EXPECT: the test has to stop here on null, since field is dereferenced below.
    ASSERT_NE(field, nullptr) << c.field;
    QuotaRecord before = record;
    std::optional<std::string> why = SetField(&record, *field, c.value);
    EXPECT_EQ(!why.has_value(), c.ok) << c.field << "=" << c.value;
    if (why) {
      EXPECT_EQ(std::memcmp(&before, &record, sizeof record), 0) << c.field;
    }
  }
  EXPECT_EQ(record.Quota, 5 * kGiB);
  EXPECT_EQ(record.Level[0].Threshold, 80.0);
  EXPECT_EQ(record.Enabled, 0u);
  EXPECT_EQ(std::string(record.Editor), "12345678901234");
  EXPECT_EQ(FindField("NoSuchField"), nullptr);
  // One character more than the 8095 accepted above.
  EXPECT_NE(SetField(&record, *FindField("UserMachine"), std::string(8096, 'a')), std::nullopt);
}

TEST(UnitsTest, AResetRecordEqualsAFreshOneByteForByte) {
  auto fresh = std::make_unique<QuotaRecord>();
  InitRecord(fresh.get());
  auto used = std::make_unique<QuotaRecord>();
  InitRecord(used.get());
  for (const Field& field : Fields())
    SetField(used.get(), field, field.kind == FieldKind::kText ? std::string(field.max_text, 'x') : "7");
  // A text made shorter leaves nothing of the longer one behind.
  SetField(used.get(), *FindField("UserMachine"), "short");
  EXPECT_EQ(std::string(used->UserMachine), "short");
  // "short" fills bytes 0 to 4 and its terminator byte 5, so byte 6 is the first that could still
  // hold an old x. The string comparison above stops before it.
  EXPECT_EQ(used->UserMachine[6], '\0');
  EXPECT_EQ(used->UserMachine[ZV_LONG_TEXT_SIZE - 2], '\0');
  ResetRecord(used.get());
  EXPECT_EQ(std::memcmp(fresh.get(), used.get(), sizeof(QuotaRecord)), 0);
}

}  // namespace
}  // namespace zarvel::zvctl
