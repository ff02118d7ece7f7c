/*
 * Holds the compact codec to its layout from both ends: positions and sizes after encoding, field
 * contents after decoding. Encoding tests mostly start from a zeroed record, set a few fields and
 * share one helper, which ties CompactRecordSize to what EncodeCompactRecord reports. Decoding
 * tests prefill the target with a non-zero pattern, so bytes the decoder leaves alone can be told
 * from bytes it writes. Expected sizes and string offsets are literal numbers, so a moved field
 * shows up here.
 */
#include "api/compact_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/service_messages.h"
#include "api/service_protocol.h"

namespace zarvel::api::service {
namespace {

QuotaRecord EmptyRecord() {
  QuotaRecord record;
  std::memset(&record, 0, sizeof(record));
  return record;
}

// The buffer has exactly the computed size, so this also checks that a record fits when capacity
// equals its need. EXPECT is used because ASSERT cannot return from a function with a result.
std::vector<uint8_t> Encode(const QuotaRecord& record) {
  std::vector<uint8_t> out(CompactRecordSize(record));
  size_t length = 0;
  EXPECT_TRUE(EncodeCompactRecord(record, out.data(), out.size(), &length));
  EXPECT_EQ(length, out.size());
  return out;
}

TEST(CompactRecordTest, AllStringsEmptyIs168Bytes) {
  std::vector<uint8_t> out = Encode(EmptyRecord());
  ASSERT_EQ(out.size(), 168u);
  for (size_t i = 0; i < kCompactStringCount; ++i)
    EXPECT_EQ(GetU32(out.data() + kCompactStringOffsets + 4 * i), 0u);
}

TEST(CompactRecordTest, OneCharacterUserMachineIs170Bytes) {
  QuotaRecord record = EmptyRecord();
  std::strcpy(record.UserMachine, "x");
  std::vector<uint8_t> out = Encode(record);
  ASSERT_EQ(out.size(), 170u);
  // The offset table starts at 132 with UserMachine; its text begins right after the fixed part,
  // and "x" plus its NUL makes 170 bytes.
  EXPECT_EQ(GetU32(out.data() + 132), 168u);
  EXPECT_EQ(out[168], 'x');
  EXPECT_EQ(out[169], 0);
}

TEST(CompactRecordTest, FieldsSitWhereTheWireFormSaysInLittleEndian) {
  QuotaRecord record = EmptyRecord();
  // Eight different bytes, and a different number in each flag below, so a reversed byte order or
  // two swapped fields cannot pass.
  record.Quota = 0x0102030405060708ull;
  record.IncludeSubs = 0x11;
  record.AccessMode = 0x12;
  record.PollInterval = 0x13;
  record.ObjectType = 0x14;
  record.Enabled = 0x15;
  record.Status = 0x16;
  record.Level[1].Threshold = 90.5;
  record.Level[2].AdminNotify = 0x17;
  std::strcpy(record.AdminMailAddress, "admin");
  std::strcpy(record.Editor, "ed");
  std::strcpy(record.AdminExecParams, "-p");
  std::vector<uint8_t> out = Encode(record);
  const uint8_t quota[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(out.data(), quota, 8), 0);
  EXPECT_EQ(GetU32(out.data() + 8), 0x11u);
  EXPECT_EQ(GetU32(out.data() + 12), 0x12u);
  EXPECT_EQ(GetU32(out.data() + 16), 0x13u);
  EXPECT_EQ(GetU32(out.data() + 20), 0x14u);
  EXPECT_EQ(GetU32(out.data() + 24), 0x15u);
  EXPECT_EQ(GetU32(out.data() + 128), 0x16u);
  // Levels take 32 bytes each from offset 32, so Level[1] is at 64 and Level[2] at 96. The
  // comparison is with raw memory: a level's 32 bytes must be the same in the record and on the
  // wire.
  EXPECT_EQ(std::memcmp(out.data() + 64, &record.Level[1], 32), 0);
  EXPECT_EQ(GetU32(out.data() + 96 + 24), 0x17u);
  // Strings in offset-table order: AdminMailAddress, Editor, AdminExecParams.
  EXPECT_EQ(GetU32(out.data() + 144), 168u);
  // Each text moves the next by its length plus a NUL: "admin" takes 6 (168 to 174), "ed" 3 (to
  // 177), "-p" 3 (to 180).
  EXPECT_EQ(GetU32(out.data() + 148), 174u);
  EXPECT_EQ(GetU32(out.data() + 164), 177u);
  EXPECT_EQ(out.size(), 180u);
  EXPECT_STREQ(reinterpret_cast<const char*>(out.data() + 174), "ed");
}

TEST(CompactRecordTest, DecodingRestoresTheCarriedFieldsAndLeavesPadding) {
  QuotaRecord record = EmptyRecord();
  record.Quota = 123456789012ull;
  record.IncludeSubs = 1;
  record.PollInterval = 60;
  record.Level[0].Threshold = 75.25;
  record.Level[0].Action = 3;
  std::strcpy(record.UserMachine, "PC1");
  std::strcpy(record.UserExecName, "notify.exe");
  std::strcpy(record.Editor, "fifteen chars!!");
  std::vector<uint8_t> out = Encode(record);

  QuotaRecord decoded;
  std::memset(&decoded, 0xAB, sizeof(decoded));
  ASSERT_TRUE(DecodeCompactRecord(out.data(), out.size(), &decoded));
  EXPECT_EQ(decoded.Quota, record.Quota);
  EXPECT_EQ(decoded.PollInterval, 60u);
  EXPECT_EQ(decoded.Level[0].Threshold, 75.25);
  EXPECT_EQ(decoded.Level[0].Action, 3u);
  EXPECT_STREQ(decoded.UserMachine, "PC1");
  EXPECT_STREQ(decoded.UserExecName, "notify.exe");
  EXPECT_STREQ(decoded.Editor, "fifteen chars!!");
  EXPECT_STREQ(decoded.AdminMachine, "");
  EXPECT_EQ(decoded.reserved1, 0xABABABABu);  // padding is not carried
  // 132 bytes before the strings, eight slots of 8097 and one of 16 end at 64924; what follows is
  // tail padding up to the 8-byte alignment.
  const uint8_t* tail = reinterpret_cast<const uint8_t*>(&decoded) + 64924;
  EXPECT_EQ(tail[0], 0xAB);
  // The rest of a string's slot after its NUL is left as it was.
  EXPECT_EQ(static_cast<uint8_t>(decoded.UserMachine[4]), 0xAB);
}

TEST(CompactRecordTest, SlotsWithoutTheirNulSendWhatTheyMayHold) {
  QuotaRecord record = EmptyRecord();
  std::memset(record.Editor, 'e', sizeof(record.Editor));
  std::memset(record.UserMachine, 'u', sizeof(record.UserMachine));
  std::vector<uint8_t> out = Encode(record);
  EXPECT_EQ(out.size(), 168u + 8097 + 16);
  // Building the string from a bare pointer stops at the first NUL, so equality also proves that
  // the encoder added one after 8096 characters.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + 168)), std::string(8096, 'u'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + 168 + 8097)),
            std::string(15, 'e'));
}

TEST(CompactRecordTest, ARecordThatDoesNotFitIsNotWritten) {
  QuotaRecord record = EmptyRecord();
  std::strcpy(record.UserMachine, "x");
  std::vector<uint8_t> out(200, 0xCD);
  size_t length = 0;
  // The record needs 168 + 2 = 170 bytes, one more than offered. The buffer itself has 200, so a
  // stray write would land inside it and be seen.
  EXPECT_FALSE(EncodeCompactRecord(record, out.data(), 169, &length));
  for (uint8_t b : out) ASSERT_EQ(b, 0xCD);
}

// The string at OFFSET of a record of LENGTH bytes whose string area is AREA.
struct DecodeCase {
  const char* what;
  uint32_t offset;
  std::string area;
  size_t field;  // index in the offset table
  std::string expected;
};

TEST(CompactRecordTest, DecodedStringsStayInsideTheDataAndTheField) {
  // With "abc" the data is 171 bytes long, so 168 to 170 are the valid offsets and 171 is the
  // first one past them.
  const DecodeCase cases[] = {
      {"offset 0 is empty", 0, "abc", 0, ""},
      {"offset into the fixed part", 20, "abc", 0, ""},
      {"offset past the data", 172, "abc", 0, ""},
      {"offset at the data end", 171, "abc", 0, ""},
      {"no NUL before the end", 168, "abc", 0, "abc"},
      {"a later start", 169, std::string("ab\0", 3), 0, "b"},
      {"Editor cut to 15", 168, std::string(40, 'e'), 4, std::string(15, 'e')},
      {"long text cut to 8096", 168, std::string(9000, 'l'), 8, std::string(8096, 'l')},
  };
  for (const DecodeCase& c : cases) {
    std::vector<uint8_t> data(168 + c.area.size(), 0);
    std::memcpy(data.data() + 168, c.area.data(), c.area.size());
    PutU32(data.data() + kCompactStringOffsets + 4 * c.field, c.offset);
    QuotaRecord record;
    // No byte of the record is a NUL beforehand, so even an empty result matches only if the
    // decoder wrote the terminator itself.
    std::memset(&record, 'z', sizeof(record));
    ASSERT_TRUE(DecodeCompactRecord(data.data(), data.size(), &record)) << c.what;
    // Must stay in offset-table order, since the same index picks the offset written above and the
    // field read here.
    const char* fields[] = {record.UserMachine, record.UserMailAddress, record.AdminMachine,
                            record.AdminMailAddress, record.Editor, record.UserExecName,
                            record.UserExecParams, record.AdminExecName, record.AdminExecParams};
    EXPECT_EQ(std::string(fields[c.field]), c.expected) << c.what;
  }
}

TEST(CompactRecordTest, DataShorterThanTheFixedPartIsRefused) {
  std::vector<uint8_t> data(167, 1);
  QuotaRecord record;
  std::memset(&record, 0x5A, sizeof(record));
  EXPECT_FALSE(DecodeCompactRecord(data.data(), data.size(), &record));
  EXPECT_EQ(record.Quota, 0x5A5A5A5A5A5A5A5Aull);
}

}  // namespace
}  // namespace zarvel::api::service
