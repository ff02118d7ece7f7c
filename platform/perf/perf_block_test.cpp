#include "platform/perf/perf_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/perf/perf_layout.h"

namespace zarvel::host {
namespace {

TEST(PerfBlockTest, CounterTableListsNamesInIndexOrder) {
  std::vector<BYTE> table = BuildCounterTable(
      {{1064, "Disk", {"Free"}}, {1000, "Quotas", {"Current Size", "Quota Limit"}}});
  std::string text(table.begin(), table.end());
  EXPECT_EQ(text, std::string("1000\0Quotas\0"
                              "1002\0Current Size\0"
                              "1004\0Quota Limit\0"
                              "1064\0Disk\0"
                              "1066\0Free\0\0",
                              68));
}

TEST(PerfBlockTest, ObjectBlockLayout) {
  std::vector<BYTE> block;
  ASSERT_TRUE(BuildObjectBlock(1000, 2, {{"AB", {7, 9}}}, &block));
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
  EXPECT_EQ(second.CounterOffset, 8u);
  perf::PERF_INSTANCE_DEFINITION instance;
  ASSERT_TRUE(perf::ReadStruct(block.data(), block.size(), 144, &instance));
  EXPECT_EQ(instance.NameLength, 6u);        // "AB" and a NUL in UTF-16
  EXPECT_EQ(instance.ByteLength, 24u + 8u);  // padded to 8
  perf::PERF_COUNTER_BLOCK counters;
  ASSERT_TRUE(perf::ReadStruct(block.data(), block.size(), 144 + 32, &counters));
  EXPECT_EQ(counters.ByteLength, 16u);  // 4 + 2 values, padded to 8
  DWORD value;
  std::memcpy(&value, block.data() + 144 + 32 + 8, sizeof value);
  EXPECT_EQ(value, 9u);
  EXPECT_EQ(block.size(), 144u + 32u + 16u);
}

TEST(PerfBlockTest, RejectsMismatchedInstances) {
  std::vector<BYTE> block;
  EXPECT_FALSE(BuildObjectBlock(1000, 2, {{"A", {1}}}, &block));
  EXPECT_FALSE(
      BuildObjectBlock(1000, 1, {{std::string(kPerfMaxInstanceName + 1, 'a'), {1}}}, &block));
}

TEST(PerfBlockTest, WellFormedChecks) {
  std::vector<BYTE> block;
  ASSERT_TRUE(BuildObjectBlock(1000, 1, {{"A", {1}}}, &block));
  std::vector<BYTE> shorter(block.begin(), block.end() - 1);
  EXPECT_FALSE(IsWellFormedObjectBlock(shorter));
  std::vector<BYTE> tiny(10, 0);
  EXPECT_FALSE(IsWellFormedObjectBlock(tiny));
}

TEST(PerfBlockTest, GlobalHeader) {
  std::vector<BYTE> object;
  ASSERT_TRUE(BuildObjectBlock(1000, 1, {}, &object));
  std::vector<BYTE> global = BuildGlobalBlock("STORE1", {&object, &object});
  perf::PERF_DATA_BLOCK header;
  ASSERT_TRUE(perf::ReadStruct(global.data(), global.size(), 0, &header));
  EXPECT_EQ(header.TotalByteLength, global.size());
  EXPECT_EQ(header.HeaderLength, 88u + 16u);
  EXPECT_EQ(header.NumObjectTypes, 2u);
  EXPECT_EQ(header.Signature[0], 'P');
  EXPECT_EQ(global.size(), 104u + 2 * object.size());
}

TEST(PerfBlockTest, InstanceNamesAreUtf16OfTheirCharacters) {
  // "Zoë" in UTF-8, then a Windows-1252 "é" and a character beyond the BMP.
  std::vector<BYTE> block;
  ASSERT_TRUE(BuildObjectBlock(1000, 1, {{"Zo\xC3\xAB\xE9\xF0\x9F\x98\x80", {1}}}, &block));
  perf::PERF_INSTANCE_DEFINITION instance;
  ASSERT_TRUE(perf::ReadStruct(block.data(), block.size(), 64 + 40, &instance));
  ASSERT_EQ(instance.NameLength, 7u * 2);
  WCHAR name[7];
  std::memcpy(name, block.data() + 64 + 40 + instance.NameOffset, sizeof name);
  const WCHAR expected[7] = {'Z', 'o', 0xEB, 0xE9, 0xD83D, 0xDE00, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(name[i], expected[i]) << i;
}

}  // namespace
}  // namespace zarvel::host
