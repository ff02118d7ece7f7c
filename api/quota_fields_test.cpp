/*
 * Checks the record initialiser, the layout described by the field table and the two name lookups.
 * The initialiser tests start from a record filled with one known byte, so that a field it sets
 * and a byte it leaves alone can be told apart. The table tests walk the rows up to the null name,
 * as the lookups do.
 */
#include "api/quota_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace zarvel::api {
namespace {

std::unique_ptr<QuotaRecord> FilledRecord(unsigned char byte) {
  auto record = std::make_unique<QuotaRecord>();
  // Overwrites the zeros make_unique put there; with them, a default of 0 that was never assigned
  // would go unnoticed.
  std::memset(record.get(), byte, sizeof(QuotaRecord));
  return record;
}

TEST(QuotaFieldsTest, InitialiserSetsEveryDefault) {
  auto record = FilledRecord(0xAB);
  InitQuotaRecord(record.get());
  EXPECT_EQ(80000u, record->Quota);
  EXPECT_EQ(1u, record->IncludeSubs);
  EXPECT_EQ(1u, record->AccessMode);
  EXPECT_EQ(1u, record->Enabled);
  EXPECT_EQ(0u, record->Status);
  EXPECT_EQ(0u, record->ObjectType);
  const double thresholds[] = {75.0, 90.0, 100.0};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(0u, record->Level[i].Enabled);
    EXPECT_EQ(thresholds[i], record->Level[i].Threshold);
    // The default action equals the level index: 0, 1, 2.
    EXPECT_EQ(i, record->Level[i].Action);
    EXPECT_EQ(0u, record->Level[i].UserNotify);
    EXPECT_EQ(0u, record->Level[i].AdminNotify);
  }
  for (const QuotaField* row = QuotaFieldTable; row->name; ++row) {
    if (row->kind == kKindVarString) {
      EXPECT_EQ('\0', FieldAddress(record.get(), *row)[0]) << row->name;
    }
  }
}

TEST(QuotaFieldsTest, InitialiserLeavesPollIntervalEditorAndPadding) {
  auto record = FilledRecord(0xAB);
  InitQuotaRecord(record.get());
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(record.get());
  struct Untouched {
    size_t from, to;  // inclusive
  };
  // Bytes 16 to 23 are PollInterval and the padding word after it, 32508 to 32523 are Editor. The
  // pairs within the levels follow Enabled and AdminNotify: in Level[0], Enabled ends at 28 and
  // Threshold starts at 32. The last range follows AdminExecParams, which ends at 56827 + 8097 =
  // 64924.
  for (Untouched range : {Untouched{16, 23}, Untouched{28, 31}, Untouched{52, 55},
                          Untouched{60, 63}, Untouched{84, 87}, Untouched{92, 95},
                          Untouched{116, 119}, Untouched{32508, 32523},
                          Untouched{64924, 64927}}) {
    for (size_t i = range.from; i <= range.to; ++i) EXPECT_EQ(0xAB, bytes[i]) << "byte " << i;
  }
  InitQuotaRecord(nullptr);  // ignored
}

TEST(QuotaFieldsTest, TableCoversTheRecordWithoutOverlap) {
  // Every byte of the record belongs to at most one row; the rows not named
  // padding cover 64928 - 4 * 8 - 4 bytes (the padding words).
  std::vector<int> owner(sizeof(QuotaRecord), -1);
  size_t covered = 0;
  size_t rows = 0;
  for (const QuotaField* row = QuotaFieldTable; row->name; ++row, ++rows) {
    for (uint32_t i = 0; i < row->size; ++i) {
      // ASSERT, not EXPECT: the next lines index owner with this offset.
      ASSERT_LT(row->offset + i, sizeof(QuotaRecord)) << row->name;
      EXPECT_EQ(-1, owner[row->offset + i]) << row->name;
      owner[row->offset + i] = static_cast<int>(rows);
    }
    covered += row->size;
  }
  EXPECT_EQ(kQuotaFieldCount, rows);
  EXPECT_EQ(sizeof(QuotaRecord) - 4 * 8, covered);  // 20, three level paddings x2, 64924
}

// A lookup returns the first match, so a second row with the same name could not be reached.
TEST(QuotaFieldsTest, NamesAreUnique) {
  for (const QuotaField* a = QuotaFieldTable; a->name; ++a) {
    for (const QuotaField* b = a + 1; b->name; ++b) EXPECT_STRNE(a->name, b->name);
  }
}

TEST(QuotaFieldsTest, Lookups) {
  struct Case {
    const char* name;
    int exact;   // expected row, -1 for none
    int header;  // expected row of the case-insensitive lookup
  };
  // Names must match as a whole: "Enabled" is row 30, not one of the level switches. The empty
  // name finds nothing, since the closing row has a null name, not an empty one.
  const Case cases[] = {
      {"Quota", 0, 0},         {"quota", -1, 0},   {"QUOTA", -1, 0},
      {"L1-Threshold", 3, 3},  {"l1-threshold", -1, 3},
      {"Enabled", 30, 30},     {"Editor", 22, 22}, {"Server", -1, -1},
      {"", -1, -1},            {"Quota ", -1, -1}, {"L1_Threshold", -1, -1},
  };
  for (const Case& c : cases) {
    const QuotaField* exact = FindField(c.name);
    const QuotaField* header = FindFieldByHeader(c.name);
    EXPECT_EQ(c.exact, exact ? exact - QuotaFieldTable : -1) << c.name;
    EXPECT_EQ(c.header, header ? header - QuotaFieldTable : -1) << c.name;
  }
  EXPECT_EQ(nullptr, FindField(nullptr));
  EXPECT_EQ(nullptr, FindFieldByHeader(nullptr));
}

}  // namespace
}  // namespace zarvel::api
