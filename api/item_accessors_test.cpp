/*
 * Runs the exported getters and setters against a default record. Two tests expand the item table
 * with a check macro per form, so a new row of a known form is covered without a new test; the
 * others take single fields. Members are also read directly between a set and a get, so a pair
 * that agrees on the wrong member still fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "api/item_table.h"
#include "api/quota_fields.h"
#include "tests/support/guarded_memory.h"
#include "zvapi.h"

namespace zarvel::api {
namespace {

class ItemAccessorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroing first gives known bytes to padding and to whatever InitQuotaRecord does not set; the
    // memcmp that ends the last test compares those too.
    std::memset(record_.get(), 0, sizeof(QuotaRecord));
    InitQuotaRecord(record_.get());
  }
  std::unique_ptr<QuotaRecord> record_ = std::make_unique<QuotaRecord>();
};

// Every accessor of the table: null record (-7), null value (-8), and a value
// that travels to the member the row names and back.
TEST_F(ItemAccessorsTest, EveryAccessorReachesItsMember) {
  QuotaRecord* r = record_.get();
  uint32_t u32 = 0;
  double real = 0;
  // Must be at least as large as the largest text slot, as a getter refuses a smaller buffer
  // however short the text is.
  std::string buffer(ZV_LONG_TEXT_SIZE, 'x');
// 0xDEADBEEF uses the high bit and all four bytes, so a narrowed value would not come back equal.
#define U32_CASE(Name, Member)                                      \
  EXPECT_EQ(ZV_BAD_RECORD, ZVGetItem_##Name(nullptr, &u32));        \
  EXPECT_EQ(ZV_BAD_VALUE, ZVGetItem_##Name(r, nullptr));            \
  EXPECT_EQ(ZV_BAD_RECORD, ZVSetItem_##Name(nullptr, 1));           \
  EXPECT_EQ(ZV_OK, ZVSetItem_##Name(r, 0xDEADBEEF));                \
  EXPECT_EQ(0xDEADBEEFu, r->Member) << #Name;                       \
  EXPECT_EQ(ZV_OK, ZVGetItem_##Name(r, &u32));                      \
  EXPECT_EQ(0xDEADBEEFu, u32) << #Name;
// 87.125 is exact in binary, so equality holds, and its fraction would be lost if the value were
// rounded on the way.
#define Real_CASE(Name, Member)                                     \
  EXPECT_EQ(ZV_BAD_RECORD, ZVGetItem_##Name(nullptr, &real));       \
  EXPECT_EQ(ZV_BAD_VALUE, ZVGetItem_##Name(r, nullptr));            \
  EXPECT_EQ(ZV_BAD_RECORD, ZVSetItem_##Name(nullptr, 1.0));         \
  EXPECT_EQ(ZV_OK, ZVSetItem_##Name(r, 87.125));                    \
  EXPECT_EQ(87.125, r->Member) << #Name;                            \
  EXPECT_EQ(ZV_OK, ZVGetItem_##Name(r, &real));                     \
  EXPECT_EQ(87.125, real) << #Name;
// A whole number, because this setter rounds: 87.0 + 0.5 is cut to 87.
#define QuotaSize_CASE(Name, Member)                                \
  EXPECT_EQ(ZV_BAD_RECORD, ZVGetItem_##Name(nullptr, &real));       \
  EXPECT_EQ(ZV_BAD_VALUE, ZVGetItem_##Name(r, nullptr));            \
  EXPECT_EQ(ZV_BAD_RECORD, ZVSetItem_##Name(nullptr, 1.0));         \
  EXPECT_EQ(ZV_OK, ZVSetItem_##Name(r, 87.0));                      \
  EXPECT_EQ(87u, r->Member) << #Name;                               \
  EXPECT_EQ(ZV_OK, ZVGetItem_##Name(r, &real));                     \
  EXPECT_EQ(87.0, real) << #Name;
#define Text_CASE(Name, Member)                                                     \
  EXPECT_EQ(ZV_BAD_RECORD, ZVGetItem_##Name(nullptr, buffer.data(), buffer.size())); \
  EXPECT_EQ(ZV_BAD_VALUE, ZVGetItem_##Name(r, nullptr, ZV_LONG_TEXT_SIZE));          \
  EXPECT_EQ(ZV_BAD_RECORD, ZVSetItem_##Name(nullptr, "x"));                          \
  EXPECT_EQ(ZV_BAD_VALUE, ZVSetItem_##Name(r, nullptr));                             \
  EXPECT_EQ(ZV_OK, ZVSetItem_##Name(r, "a:b"));                                      \
  EXPECT_STREQ("a:b", r->Member) << #Name;                                           \
  EXPECT_EQ(ZV_OK, ZVGetItem_##Name(r, buffer.data(), buffer.size()));               \
  EXPECT_STREQ("a:b", buffer.c_str()) << #Name;
// Pastes the row's form into a macro name, so a form without a _CASE macro here does not compile.
#define CASE(get, set, Name, Form, Member) Form##_CASE(Name, Member)
  ZV_ITEM_TABLE(CASE)
#undef CASE
}

TEST_F(ItemAccessorsTest, QuotaSizeRoundsHalfUpAndTruncatesTowardZero) {
  struct Case {
    double given;
    uint64_t stored;
  };
  // The setter adds 0.5 and cuts toward zero: 1000.5 becomes 1001, -0.7 becomes -0.2 and then 0,
  // -1.7 becomes -1.2 and then -1. At 2^53 the added 0.5 is lost in the double, so the value
  // stays. NaN and both 1e300 values fail the range check and store INT64_MIN, written here as
  // unsigned.
  const Case cases[] = {
      {1000.4, 1000},
      {1000.5, 1001},
      {-0.7, 0},
      {-1.7, static_cast<uint64_t>(-1)},
      {0.0, 0},
      {9007199254740992.0, 9007199254740992u},
      {std::nan(""), 0x8000000000000000u},
      {1e300, 0x8000000000000000u},
      {-1e300, 0x8000000000000000u},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ZV_OK, ZVSetItem_Quota(record_.get(), c.given));
    EXPECT_EQ(c.stored, record_->Quota) << c.given;
  }
}

TEST_F(ItemAccessorsTest, QuotaSizeReadsAsSignedNumber) {
  double value = 0;
  ASSERT_EQ(ZV_OK, ZVGetItem_Quota(record_.get(), &value));
  EXPECT_EQ(80000.0, value);
  // Stored as 2^64 - 5; the getter casts to int64_t before double, without which it would give
  // about 1.8e19.
  record_->Quota = static_cast<uint64_t>(-5);
  ASSERT_EQ(ZV_OK, ZVGetItem_Quota(record_.get(), &value));
  EXPECT_EQ(-5.0, value);
}

TEST_F(ItemAccessorsTest, DefaultThresholds) {
  double value = 0;
  ASSERT_EQ(ZV_OK, ZVGetItem_L2_Threshold(record_.get(), &value));
  EXPECT_EQ(90.0, value);
}

TEST_F(ItemAccessorsTest, TextLimits) {
  struct Case {
    const char* field;
    size_t length;  // characters given to the setter
    int32_t result;
  };
  // UserMachine has 8097 bytes and Editor 16, and a setter takes at most two characters fewer:
  // 8095 and 14. One more is refused although it would fit with its NUL. For 20000 the setter
  // stops looking after 8096 characters.
  const Case cases[] = {
      {"UserMachine", 8095, ZV_OK},   {"UserMachine", 8096, ZV_TEXT_TOO_LONG},
      {"UserMachine", 20000, ZV_TEXT_TOO_LONG},
      {"Editor", 14, ZV_OK},          {"Editor", 15, ZV_TEXT_TOO_LONG},
      {"Editor", 0, ZV_OK},
  };
  for (const Case& c : cases) {
    // A std::string on one side compares characters, not pointers. The old text is saved in each
    // case since the record carries over: the refused 8096 must leave the 8095 stored before.
    std::string before = c.field == std::string("Editor") ? record_->Editor : record_->UserMachine;
    std::string text(c.length, 'q');
    int32_t result = c.field == std::string("Editor")
                         ? ZVSetItem_Editor(record_.get(), text.c_str())
                         : ZVSetItem_UserMachine(record_.get(), text.c_str());
    EXPECT_EQ(c.result, result) << c.field << " " << c.length;
    std::string after = c.field == std::string("Editor") ? record_->Editor : record_->UserMachine;
    EXPECT_EQ(result == ZV_OK ? text : before, after) << c.field << " " << c.length;
  }
}

TEST_F(ItemAccessorsTest, GetterBufferSizes) {
  std::string buffer(9000, 'x');
  const char* record_text = "short";
  ZVSetItem_UserMachine(record_.get(), record_text);
  ZVSetItem_Editor(record_.get(), record_text);
  // The size needed is the slot's, not the text's: five characters still take a buffer of 8097
  // bytes.
  EXPECT_EQ(ZV_BUFFER_TOO_SMALL, ZVGetItem_UserMachine(record_.get(), buffer.data(), 8096));
  EXPECT_EQ('x', buffer[0]);
  EXPECT_EQ(ZV_OK, ZVGetItem_UserMachine(record_.get(), buffer.data(), 8097));
  EXPECT_STREQ(record_text, buffer.c_str());
  EXPECT_EQ(ZV_BUFFER_TOO_SMALL, ZVGetItem_Editor(record_.get(), buffer.data(), 15));
  EXPECT_EQ(ZV_OK, ZVGetItem_Editor(record_.get(), buffer.data(), 16));
  EXPECT_STREQ(record_text, buffer.c_str());
  EXPECT_EQ(ZV_BAD_VALUE, ZVGetItem_Editor(record_.get(), nullptr, 16));
}

// A caller-built record may fill a slot to its last byte; the getter stops
// inside the slot and still terminates the caller's text.
TEST_F(ItemAccessorsTest, SlotWithoutTerminatorIsNotReadPastItsEnd) {
  std::memset(record_->Editor, 'E', sizeof record_->Editor);
  std::memset(record_->UserMachine, 'U', sizeof record_->UserMachine);
  std::string buffer(9000, 'x');
  ASSERT_EQ(ZV_OK, ZVGetItem_Editor(record_.get(), buffer.data(), 16));
  // The getter gives 15 of the 16 E's and then a NUL. The buffer was full of x, so a missing NUL
  // would show as a longer string.
  EXPECT_EQ(std::string(15, 'E'), buffer.c_str());
  ASSERT_EQ(ZV_OK, ZVGetItem_UserMachine(record_.get(), buffer.data(), 8097));
  EXPECT_EQ(std::string(8096, 'U'), buffer.c_str());
}

TEST_F(ItemAccessorsTest, FlagsAreNotInterpreted) {
  uint32_t value = 0;
  // A flag is stored as given: 7 is not turned into 1.
  ASSERT_EQ(ZV_OK, ZVSetItem_Enabled(record_.get(), 7));
  ASSERT_EQ(ZV_OK, ZVGetItem_Enabled(record_.get(), &value));
  EXPECT_EQ(7u, value);
}

// Records and values that were not null but unusable crashed the accessors (a
// record with only 1000 readable bytes even gave 0): every accessor checks the
// record over its full size and the value over the bytes it moves.
TEST_F(ItemAccessorsTest, EveryAccessorRefusesUnusableMemory) {
  test::GuardedMemory memory;
  QuotaRecord* r = record_.get();
  // Only the first 1000 bytes can be read, so a check of the record's start alone would accept it.
  auto* partial = static_cast<const QuotaRecord*>(memory.ReadOnlyThenNothing(1000));
  // Readable but not writable; it goes to setters alone, and the cast only serves their parameter
  // type.
  auto* read_only = const_cast<QuotaRecord*>(static_cast<const QuotaRecord*>(memory.ReadOnly(64928)));
  auto* u32 = static_cast<uint32_t*>(const_cast<void*>(memory.ReadOnly(4)));
  auto* real = static_cast<double*>(const_cast<void*>(memory.ReadOnly(8)));
  auto* last_four = static_cast<double*>(memory.Writable(4));  // 4 of its 8 bytes
  // The calls claim ZV_LONG_TEXT_SIZE for these 100 bytes, so the check has to cover the claimed
  // size.
  char* short_buffer = static_cast<char*>(memory.Writable(100));
  const char* no_access = static_cast<const char*>(memory.NoAccess());
  char* unended = static_cast<char*>(memory.Writable(3));
  std::memcpy(unended, "abc", 3);  // no NUL before memory without access
  // Usable targets, so that a refusal can only come from the record.
  uint32_t fine_u32 = 0;
  double fine_real = 0;
  std::string buffer(ZV_LONG_TEXT_SIZE, 'x');
#undef U32_CASE
#undef Real_CASE
#undef QuotaSize_CASE
#undef Text_CASE
// One bad argument at a time, so the returned code shows which check answered.
#define U32_CASE(Name, Member)                                          \
  EXPECT_EQ(ZV_BAD_RECORD, ZVGetItem_##Name(partial, &fine_u32)) << #Name; \
  EXPECT_EQ(ZV_BAD_VALUE, ZVGetItem_##Name(r, u32)) << #Name;             \
  EXPECT_EQ(ZV_BAD_RECORD, ZVSetItem_##Name(read_only, 1)) << #Name;
#define Real_CASE(Name, Member)                                          \
  EXPECT_EQ(ZV_BAD_RECORD, ZVGetItem_##Name(partial, &fine_real)) << #Name; \
  EXPECT_EQ(ZV_BAD_VALUE, ZVGetItem_##Name(r, real)) << #Name;             \
  EXPECT_EQ(ZV_BAD_VALUE, ZVGetItem_##Name(r, last_four)) << #Name;        \
  EXPECT_EQ(ZV_BAD_RECORD, ZVSetItem_##Name(read_only, 1.0)) << #Name;
#define QuotaSize_CASE(Name, Member) Real_CASE(Name, Member)
#define Text_CASE(Name, Member)                                                              \
  EXPECT_EQ(ZV_BAD_RECORD, ZVGetItem_##Name(partial, buffer.data(), buffer.size())) << #Name; \
  EXPECT_EQ(ZV_BAD_VALUE, ZVGetItem_##Name(r, short_buffer, ZV_LONG_TEXT_SIZE)) << #Name;     \
  EXPECT_EQ(ZV_BAD_RECORD, ZVSetItem_##Name(read_only, "x")) << #Name;                        \
  EXPECT_EQ(ZV_BAD_VALUE, ZVSetItem_##Name(r, no_access)) << #Name;                           \
  EXPECT_EQ(ZV_BAD_VALUE, ZVSetItem_##Name(r, unended)) << #Name;
#define CASE(get, set, Name, Form, Member) Form##_CASE(Name, Member)
  ZV_ITEM_TABLE(CASE)
#undef CASE
  auto defaults = std::make_unique<QuotaRecord>();
  // Prepared as in SetUp, so that the comparison can cover padding bytes as well.
  std::memset(defaults.get(), 0, sizeof(QuotaRecord));
  InitQuotaRecord(defaults.get());
  EXPECT_EQ(0, std::memcmp(r, defaults.get(), sizeof(QuotaRecord)));  // nothing was written
}

}  // namespace
}  // namespace zarvel::api
