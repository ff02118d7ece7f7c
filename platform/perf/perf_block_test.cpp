/*
 * Builds object blocks, the counter name table and the "Global" block from small inputs and checks
 * them byte by byte. The expected offsets are written as plain numbers: a 64-byte object header,
 * 40 bytes per counter definition, then for each instance a 24-byte definition with its name and a
 * counter block, both padded to 8. A change to the layout therefore fails here even if builder and
 * reader change together.
 */
#include "platform/perf/perf_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/perf/perf_layout.h"

namespace zarvel::host {
namespace {

// Sizes of N 32-bit counters.
std::vector<DWORD> Narrow(size_t n) { return std::vector<DWORD>(n, perf::kPerfCounterSize32); }

TEST(PerfBlockTest, CounterTableListsNamesInIndexOrder) {
  // The objects are passed with the higher index first, so the result shows that the builder sorts
  // them.
  std::vector<BYTE> table = BuildCounterTable(
      {{1064, "Disk", {"Free"}}, {1000, "Quotas", {"Current Size", "Quota Limit"}}});
  std::string text(table.begin(), table.end());
  // The length is explicit because a plain literal would end at its first NUL: 12 + 18 + 17 + 10 +
  // 11 = 68 bytes. The literal is split after each "\0" that a digit would follow, since "\01002"
  // would be read as an octal escape.
  EXPECT_EQ(text, std::string("1000\0Quotas\0"
                              "1002\0Current Size\0"
                              "1004\0Quota Limit\0"
                              "1064\0Disk\0"
                              "1066\0Free\0\0",
                              68));
}

TEST(PerfBlockTest, ObjectBlockLayout) {
  std::vector<BYTE> block;
  ASSERT_TRUE(BuildObjectBlock(1000, Narrow(2), {{"AB", {7, 9}}}, &block));
  ASSERT_TRUE(IsWellFormedObjectBlock(block));
  perf::PERF_OBJECT_TYPE object;
  ASSERT_TRUE(perf::ReadStruct(block.data(), block.size(), 0, &object));
  EXPECT_EQ(object.TotalByteLength, block.size());
  EXPECT_EQ(object.HeaderLength, 64u);
  EXPECT_EQ(object.DefinitionLength, 64u + 80u);
  EXPECT_EQ(object.NumInstances, 1);
  perf::PERF_COUNTER_DEFINITION second;
  ASSERT_TRUE(perf::ReadStruct(block.data(), block.size(), 64 + 40, &second));
  EXPECT_EQ(second.CounterNameTitleIndex, 1004u);
  // The counter block opens with its own 4-byte ByteLength, so the first value lies at 4 and the
  // second at 8.
  EXPECT_EQ(second.CounterOffset, 8u);
  perf::PERF_INSTANCE_DEFINITION instance;
  ASSERT_TRUE(perf::ReadStruct(block.data(), block.size(), 144, &instance));
  EXPECT_EQ(instance.NameLength, 6u);        // "AB" and a NUL in UTF-16
  EXPECT_EQ(instance.ByteLength, 24u + 8u);  // padded to 8
  perf::PERF_COUNTER_BLOCK counters;
  // The instance definition is 24 + 6 = 30 bytes, padded to 32, so its counter block starts at 144
  // + 32 = 176.
  ASSERT_TRUE(perf::ReadStruct(block.data(), block.size(), 144 + 32, &counters));
  EXPECT_EQ(counters.ByteLength, 16u);  // 4 + 2 values, padded to 8
  DWORD value;
  std::memcpy(&value, block.data() + 144 + 32 + 8, sizeof value);
  EXPECT_EQ(value, 9u);
  EXPECT_EQ(block.size(), 144u + 32u + 16u);
  EXPECT_EQ(second.CounterType, perf::kPerfCounterRawcount);
  EXPECT_EQ(second.CounterSize, 4u);
}

TEST(PerfBlockTest, SixtyFourBitCountersAreWholeAndAligned) {
  // A 32-bit counter between two 64-bit ones: each value at a multiple of its size.
  std::vector<BYTE> block;
  // Needs more than 32 bits: cut to its low half it would read back as 1 GiB.
  const ULONGLONG big = 5368709120ull;  // 5 GiB
  ASSERT_TRUE(BuildObjectBlock(1000, {8, 4, 8}, {{"AB", {big, 7, ~0ull}}}, &block));
  ASSERT_TRUE(IsWellFormedObjectBlock(block));
  // The 4-byte length is padded to 8 for the first value, the 32-bit one takes 16 to 20, and the
  // third moves up from 20 to 24.
  struct Expected {
    DWORD type;
    DWORD size;
    DWORD offset;
  } expected[] = {{perf::kPerfCounterLargeRawcount, 8, 8},
                  {perf::kPerfCounterRawcount, 4, 16},
                  {perf::kPerfCounterLargeRawcount, 8, 24}};
  for (size_t i = 0; i < 3; ++i) {
    perf::PERF_COUNTER_DEFINITION counter;
    ASSERT_TRUE(perf::ReadStruct(block.data(), block.size(), 64 + 40 * i, &counter));
    EXPECT_EQ(counter.CounterType, expected[i].type) << i;
    EXPECT_EQ(counter.CounterSize, expected[i].size) << i;
    EXPECT_EQ(counter.CounterOffset, expected[i].offset) << i;
  }
  // Header, three definitions and one padded instance definition make 216, a multiple of 8, so
  // offsets aligned within the counter block are aligned in the whole block too.
  const size_t counters_start = 64 + 120 + 32;
  perf::PERF_COUNTER_BLOCK counters;
  ASSERT_TRUE(perf::ReadStruct(block.data(), block.size(), counters_start, &counters));
  EXPECT_EQ(counters.ByteLength, 32u);
  ULONGLONG first = 0, third = 0;
  DWORD second = 0;
  std::memcpy(&first, block.data() + counters_start + 8, sizeof first);
  std::memcpy(&second, block.data() + counters_start + 16, sizeof second);
  std::memcpy(&third, block.data() + counters_start + 24, sizeof third);
  EXPECT_EQ(first, big);
  EXPECT_EQ(second, 7u);
  EXPECT_EQ(third, ~0ull);
  EXPECT_EQ(block.size(), counters_start + 32);
}

TEST(PerfBlockTest, RejectsMismatchedInstances) {
  std::vector<BYTE> block;
  // Two counters but one value.
  EXPECT_FALSE(BuildObjectBlock(1000, Narrow(2), {{"A", {1}}}, &block));
  EXPECT_FALSE(
      BuildObjectBlock(1000, Narrow(1), {{std::string(kPerfMaxInstanceName + 1, 'a'), {1}}}, &block));
  // A value a 32-bit counter cannot hold is refused, never cut.
  EXPECT_FALSE(BuildObjectBlock(1000, Narrow(1), {{"A", {0x100000000ull}}}, &block));
  // The largest value a 32-bit counter holds is still accepted.
  EXPECT_TRUE(BuildObjectBlock(1000, Narrow(1), {{"A", {0xFFFFFFFFull}}}, &block));
  // Only 4 and 8 are counter sizes.
  EXPECT_FALSE(BuildObjectBlock(1000, {2}, {{"A", {1}}}, &block));
  // There is no instance to object to, so the size alone must cause the refusal.
  EXPECT_FALSE(BuildObjectBlock(1000, {0}, {}, &block));
}

TEST(PerfBlockTest, WellFormedChecks) {
  std::vector<BYTE> block;
  ASSERT_TRUE(BuildObjectBlock(1000, Narrow(1), {{"A", {1}}}, &block));
  // One byte less than TotalByteLength says.
  std::vector<BYTE> shorter(block.begin(), block.end() - 1);
  EXPECT_FALSE(IsWellFormedObjectBlock(shorter));
  std::vector<BYTE> tiny(10, 0);
  EXPECT_FALSE(IsWellFormedObjectBlock(tiny));
}

TEST(PerfBlockTest, GlobalHeader) {
  std::vector<BYTE> object;
  ASSERT_TRUE(BuildObjectBlock(1000, Narrow(1), {}, &object));
  // The same object twice: it is counted and copied twice, not merged.
  std::vector<BYTE> global = BuildGlobalBlock("STORE1", {&object, &object});
  perf::PERF_DATA_BLOCK header;
  ASSERT_TRUE(perf::ReadStruct(global.data(), global.size(), 0, &header));
  EXPECT_EQ(header.TotalByteLength, global.size());
  // "STORE1" and its NUL are 14 bytes in UTF-16, padded to 16.
  EXPECT_EQ(header.HeaderLength, 88u + 16u);
  EXPECT_EQ(header.NumObjectTypes, 2u);
  EXPECT_EQ(header.Signature[0], 'P');
  EXPECT_EQ(global.size(), 104u + 2 * object.size());
}

TEST(PerfBlockTest, InstanceNamesAreUtf16OfTheirCharacters) {
  // "Zoë" in UTF-8, then a Windows-1252 "é" and a character beyond the BMP.
  std::vector<BYTE> block;
  ASSERT_TRUE(BuildObjectBlock(1000, Narrow(1), {{"Zo\xC3\xAB\xE9\xF0\x9F\x98\x80", {1}}}, &block));
  perf::PERF_INSTANCE_DEFINITION instance;
  ASSERT_TRUE(perf::ReadStruct(block.data(), block.size(), 64 + 40, &instance));
  // Seven units: Z, o, ë, é, two surrogates and the NUL. The byte E9 could begin a three-byte
  // UTF-8 sequence, but F0 cannot continue one, so it is taken as a single character.
  ASSERT_EQ(instance.NameLength, 7u * 2);
  WCHAR name[7];
  std::memcpy(name, block.data() + 64 + 40 + instance.NameOffset, sizeof name);
  const WCHAR expected[7] = {'Z', 'o', 0xEB, 0xE9, 0xD83D, 0xDE00, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(name[i], expected[i]) << i;
}

}  // namespace
}  // namespace zarvel::host
