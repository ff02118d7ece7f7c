/*
 * Drives the publishing interface end to end: names and instances go in through RegisterPerfObject
 * and PublishPerfInstances and come back as raw bytes from QueryPerformanceValue, which the tests
 * pick apart with perf::ReadStruct. The fixture adds one machine, STORE1, before each test, and
 * its helpers work on that machine. Order matters within a test: title indexes follow the order of
 * registration, publishing needs an index that registration returned, and a withdrawal or a
 * changed registration shows when "Global" is asked again.
 */
#include "platform/perf/perf_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/store/machines.h"
#include "platform/perf/perf_layout.h"
#include "platform/registry/registry.h"
#include "platform/store/store.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

class PerfDataTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(AddMachine("STORE1", ""), 0u); }

  // Uses EXPECT, not ASSERT, because gtest's fatal assertions need a function returning void.
  // After a failed registration the test therefore goes on, with whatever index the call left, 0
  // if it set none.
  DWORD Register(const std::string& name, const std::vector<std::string>& counters) {
    DWORD index = 0;
    EXPECT_EQ(RegisterPerfObject("STORE1", name, counters, &index), 0u);
    return index;
  }

  // Asks twice, as a RegQueryValueExA caller does: first with null data for the size, then with a
  // buffer of exactly that size. A failure of the first call yields an empty string, and its code
  // is seen only through ERROR, so tests that expect a failure must pass it.
  std::string Query(const char* value, DWORD* error = nullptr) {
    DWORD size = 0;
    DWORD e = QueryPerformanceValue("STORE1", value, nullptr, nullptr, &size);
    if (error != nullptr) *error = e;
    if (e != 0) return "";
    std::string data(size, '\0');
    EXPECT_EQ(QueryPerformanceValue("STORE1", value, nullptr, reinterpret_cast<LPBYTE>(data.data()),
                                    &size),
              0u);
    return data;
  }

  // Constructed with the fixture, hence before SetUp adds the machine, and destroyed after the
  // test body has ended.
  TempStore store_;
};

TEST_F(PerfDataTest, RegistrationAllocatesSlotsPerMachine) {
  DWORD quotas = Register("Quotas", {"Current Size", "Quota Limit"});
  DWORD disk = Register("Disk", {"Free"});
  EXPECT_EQ(quotas, kPerfFirstIndex);
  // The second object takes the next slot, 1000 + 64 = 1064, although the first one used only
  // 1000, 1002 and 1004 of its own.
  EXPECT_EQ(disk, kPerfFirstIndex + kPerfSlotStride);
  EXPECT_EQ(Register("Quotas", {"Current Size", "Quota Limit"}), quotas);
  // The length is given because the text holds NULs, at which a plain C string would end: 12 + 18
  // + 17 + 10 + 10 bytes for the five pairs and 1 for the closing NUL make 68. The literal is
  // split before each index so that "\0" and the digit after it are not read as one octal escape.
  EXPECT_EQ(Query("Counter 009"), std::string("1000\0Quotas\0"
                                              "1002\0Current Size\0"
                                              "1004\0Quota Limit\0"
                                              "1064\0Disk\0"
                                              "1066\0Free\0\0",
                                              68));
  // Another machine numbers its own objects.
  ASSERT_EQ(AddMachine("STORE2", ""), 0u);
  DWORD index = 0;
  ASSERT_EQ(RegisterPerfObject("STORE2", "Disk", {"Free"}, &index), 0u);
  EXPECT_EQ(index, kPerfFirstIndex);
}

TEST_F(PerfDataTest, RegistrationRejectsBadNames) {
  DWORD index = 0;
  EXPECT_EQ(RegisterPerfObject("STORE1", "", {"A"}, &index), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_EQ(RegisterPerfObject("STORE1", "X", {}, &index), DWORD{ERROR_INVALID_PARAMETER});
  // A slot has room for 64 / 2 - 1 = 31 counters, so 32 names are the shortest list that is too
  // long.
  EXPECT_EQ(RegisterPerfObject("STORE1", "X", std::vector<std::string>(32, "c"), &index),
            DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_EQ(RegisterPerfObject("NOSUCH", "X", {"A"}, &index), DWORD{ERROR_BAD_NETPATH});
}

TEST_F(PerfDataTest, PublishedObjectsAppearInGlobal) {
  DWORD quotas = Register("Quotas", {"Current Size", "Quota Limit"});
  Register("Idle", {"Nothing"});  // registered, never published
  ASSERT_EQ(PublishPerfInstances("STORE1", quotas, {{"D:\\A", {1, 2}}, {"D:\\B", {3, 4}}}), 0u);
  std::string global = Query("Global");
  perf::PERF_DATA_BLOCK header;
  const BYTE* data = reinterpret_cast<const BYTE*>(global.data());
  ASSERT_TRUE(perf::ReadStruct(data, global.size(), 0, &header));
  EXPECT_EQ(header.TotalByteLength, global.size());
  EXPECT_EQ(header.NumObjectTypes, 1u);
  perf::PERF_OBJECT_TYPE object;
  ASSERT_TRUE(perf::ReadStruct(data, global.size(), header.HeaderLength, &object));
  EXPECT_EQ(object.ObjectNameTitleIndex, quotas);
  EXPECT_EQ(object.NumInstances, 2);
  // Holds because a single object follows the header; with a second one its length would have to
  // be added too.
  EXPECT_EQ(header.HeaderLength + object.TotalByteLength, global.size());
  // Publishing again replaces the instances; withdrawing leaves the object out.
  ASSERT_EQ(PublishPerfInstances("STORE1", quotas, {}), 0u);
  global = Query("Global");
  // DATA is pointed at the new string first, since the assignment to global may have moved its
  // buffer. The HeaderLength of the earlier answer still applies: it depends on the machine name,
  // which is the same.
  ASSERT_TRUE(perf::ReadStruct(data = reinterpret_cast<const BYTE*>(global.data()), global.size(),
                               header.HeaderLength, &object));
  // Publishing an empty list is not a withdrawal: the object is still in "Global", with 0
  // instances. It leaves the block only after the calls below, the second of which finds nothing
  // to withdraw and must succeed as well.
  EXPECT_EQ(object.NumInstances, 0);
  ASSERT_EQ(WithdrawPerfInstances("STORE1", quotas), 0u);
  ASSERT_EQ(WithdrawPerfInstances("STORE1", quotas), 0u);
  global = Query("Global");
  ASSERT_TRUE(
      perf::ReadStruct(reinterpret_cast<const BYTE*>(global.data()), global.size(), 0, &header));
  EXPECT_EQ(header.NumObjectTypes, 0u);
  // The names stay.
  EXPECT_NE(Query("Counter 009").find("Quotas"), std::string::npos);
}

// A reader asking again (the size, then the data; the names, then "Global")
// asks the store nothing while nothing was written, and sees a publish at once.
TEST_F(PerfDataTest, ValuesAreReadOnceWhileNothingIsWritten) {
  DWORD quotas = Register("Quotas", {"Current Size", "Quota Limit"});
  ASSERT_EQ(PublishPerfInstances("STORE1", quotas, {{"D:\\A", {1, 2}}}), 0u);
  DWORD error = 0;
  std::shared_ptr<Store> store = CurrentStore(&error);
  ASSERT_NE(store, nullptr);
  const std::string names = Query("Counter 009");
  const std::string first = Query("Global");  // stamped with the time it is asked
  // Taken after both values have been read once, so the queries below, each of them two calls,
  // must leave the count where it is.
  const uint64_t statements = store->Statistics(false).statements;
  EXPECT_EQ(Query("Counter 009"), names);
  // Compares sizes and not bytes, because the time stamp in the block may differ between two
  // answers.
  EXPECT_EQ(Query("Global").size(), first.size());
  // 1000 is the index of the one object registered here, so the list selects the same objects as
  // "Global" and gives a block of the same size, again without a statement.
  EXPECT_EQ(Query("1000").size(), first.size());
  EXPECT_EQ(store->Statistics(false).statements, statements);
  ASSERT_EQ(PublishPerfInstances("STORE1", quotas, {{"D:\\A", {1, 2}}, {"D:\\B", {3, 4}}}),
            0u);
  // By the layout, the second instance adds 24 bytes of definition, 16 for its name (5 UTF-16
  // units are 10 bytes, padded to 8) and 16 for its counter block (4 + 2 * 4 = 12, padded), 56 in
  // all.
  EXPECT_GT(Query("Global").size(), first.size());
}

TEST_F(PerfDataTest, TooSmallBufferGetsTheSizeNeeded) {
  DWORD quotas = Register("Quotas", {"Current Size", "Quota Limit"});
  ASSERT_EQ(PublishPerfInstances("STORE1", quotas, {{"D:\\A", {1, 2}}}), 0u);
  std::string global = Query("Global");
  // 16 bytes cannot hold even the 88-byte PERF_DATA_BLOCK, so the first call must fail whatever is
  // published.
  std::vector<BYTE> buffer(16);
  DWORD size = static_cast<DWORD>(buffer.size());
  DWORD type = 0;
  EXPECT_EQ(QueryPerformanceValue("STORE1", "Global", &type, buffer.data(), &size),
            DWORD{ERROR_MORE_DATA});
  EXPECT_EQ(size, global.size());
  // The type is reported along with ERROR_MORE_DATA, not just on success.
  EXPECT_EQ(type, DWORD{REG_BINARY});
  buffer.resize(size);
  EXPECT_EQ(QueryPerformanceValue("STORE1", "Global", &type, buffer.data(), &size), 0u);
}

TEST_F(PerfDataTest, ValueNames) {
  DWORD quotas = Register("Quotas", {"Current Size", "Quota Limit"});
  DWORD disk = Register("Disk", {"Free"});
  ASSERT_EQ(PublishPerfInstances("STORE1", quotas, {{"D:\\A", {1, 2}}}), 0u);
  ASSERT_EQ(PublishPerfInstances("STORE1", disk, {{"D", {9}}}), 0u);
  std::string only_disk = Query(std::to_string(disk).c_str());
  perf::PERF_DATA_BLOCK header;
  ASSERT_TRUE(perf::ReadStruct(reinterpret_cast<const BYTE*>(only_disk.data()), only_disk.size(), 0,
                               &header));
  EXPECT_EQ(header.NumObjectTypes, 1u);
  DWORD error = 0;
  // A value name must match as a whole: "12x" is not taken as the index 12, and another language
  // number than 009 is not served.
  for (const char* bad : {"Costly", "12x", "", "Counter 007"}) {
    Query(bad, &error);
    EXPECT_EQ(error, DWORD{ERROR_FILE_NOT_FOUND}) << bad;
  }
  DWORD size = 0;
  EXPECT_EQ(QueryPerformanceValue("NOSUCH", "Global", nullptr, nullptr, &size),
            DWORD{ERROR_BAD_NETPATH});
}

TEST_F(PerfDataTest, PublishingChecksTheObject) {
  DWORD quotas = Register("Quotas", {"Current Size", "Quota Limit"});
  // The next slot, 1064, is well formed but nothing is registered there.
  EXPECT_EQ(PublishPerfInstances("STORE1", quotas + kPerfSlotStride, {}),
            DWORD{ERROR_FILE_NOT_FOUND});
  // One value for an object with two counters.
  EXPECT_EQ(PublishPerfInstances("STORE1", quotas, {{"A", {1}}}), DWORD{ERROR_INVALID_PARAMETER});
  // New counter names withdraw what was published under the old ones.
  ASSERT_EQ(PublishPerfInstances("STORE1", quotas, {{"A", {1, 2}}}), 0u);
  EXPECT_EQ(Register("Quotas", {"Current Size"}), quotas);
  std::string global = Query("Global");
  perf::PERF_DATA_BLOCK header;
  ASSERT_TRUE(
      perf::ReadStruct(reinterpret_cast<const BYTE*>(global.data()), global.size(), 0, &header));
  EXPECT_EQ(header.NumObjectTypes, 0u);
}

TEST_F(PerfDataTest, CounterSizesAreKeptWithTheRegistration) {
  DWORD index = 0;
  ASSERT_EQ(RegisterPerfObject("STORE1", "Quotas", {"Current Size", "Quota Limit"}, {8, 8}, &index),
            0u);
  // 5368709120 is 5 * 2^30, more than the 4294967295 a 32-bit counter can hold, so it is accepted
  // only because the sizes were registered as 8.
  ASSERT_EQ(PublishPerfInstances("STORE1", index, {{"A", {5368709120ull, 1}}}), 0u);
  std::string global = Query("Global");
  const BYTE* data = reinterpret_cast<const BYTE*>(global.data());
  perf::PERF_DATA_BLOCK header;
  perf::PERF_OBJECT_TYPE object;
  perf::PERF_COUNTER_DEFINITION counter;
  ASSERT_TRUE(perf::ReadStruct(data, global.size(), 0, &header));
  ASSERT_TRUE(perf::ReadStruct(data, global.size(), header.HeaderLength, &object));
  // The first counter definition follows the object header, whose size is 64 bytes.
  ASSERT_TRUE(perf::ReadStruct(data, global.size(), header.HeaderLength + 64, &counter));
  EXPECT_EQ(counter.CounterSize, 8u);
  EXPECT_EQ(counter.CounterType, perf::kPerfCounterLargeRawcount);

  // The same names with other sizes are a new definition: what was published
  // under the old one is withdrawn.
  DWORD again = 0;
  // This overload makes every counter 32-bit, so the sizes change from 8 to 4 while the names stay
  // as they were.
  ASSERT_EQ(RegisterPerfObject("STORE1", "Quotas", {"Current Size", "Quota Limit"}, &again), 0u);
  EXPECT_EQ(again, index);
  global = Query("Global");
  ASSERT_TRUE(perf::ReadStruct(reinterpret_cast<const BYTE*>(global.data()), global.size(), 0,
                               &header));
  EXPECT_EQ(header.NumObjectTypes, 0u);
  // Now 32-bit: a value past 32 bits is refused.
  EXPECT_EQ(PublishPerfInstances("STORE1", index, {{"A", {5368709120ull, 1}}}),
            DWORD{ERROR_INVALID_PARAMETER});
  // 0xFFFFFFFF is the largest value that fits, the edge of the range refused above.
  EXPECT_EQ(PublishPerfInstances("STORE1", index, {{"A", {0xFFFFFFFFull, 1}}}), 0u);

  // Sizes that do not match the names, or are no counter size.
  EXPECT_EQ(RegisterPerfObject("STORE1", "X", {"A", "B"}, {8}, &index),
            DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_EQ(RegisterPerfObject("STORE1", "X", {"A"}, {2}, &index), DWORD{ERROR_INVALID_PARAMETER});
}

TEST_F(PerfDataTest, BrokenStoredBlocksAreLeftOut) {
  DWORD quotas = Register("Quotas", {"Current Size", "Quota Limit"});
  ASSERT_EQ(PublishPerfInstances("STORE1", quotas, {{"A", {1, 2}}}), 0u);
  HKEY root = nullptr;
  ASSERT_EQ(RegConnectRegistryA("STORE1", HKEY_LOCAL_MACHINE, &root), 0);
  HKEY key = nullptr;
  std::string path = "SYSTEM\\ZarvelHost\\Perflib\\Objects\\" + std::to_string(quotas);
  ASSERT_EQ(RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key), 0);
  // Read as a little-endian PERF_OBJECT_TYPE, the first four bytes claim a TotalByteLength of
  // 0x7FFFFFFF, far past the 70 bytes stored. The block is longer than the 64-byte header, so a
  // check of the header's size alone would let it through.
  const BYTE junk[70] = {0xFF, 0xFF, 0xFF, 0x7F};
  // Written through the registry, since PublishPerfInstances builds the block itself and takes no
  // raw bytes.
  ASSERT_EQ(RegSetValueExA(key, "Data", 0, REG_BINARY, junk, sizeof junk), 0);
  RegCloseKey(key);
  RegCloseKey(root);
  std::string global = Query("Global");
  perf::PERF_DATA_BLOCK header;
  ASSERT_TRUE(
      perf::ReadStruct(reinterpret_cast<const BYTE*>(global.data()), global.size(), 0, &header));
  // The query still succeeds with a valid header: one bad block costs its own object, not the
  // whole answer.
  EXPECT_EQ(header.NumObjectTypes, 0u);
}

}  // namespace
}  // namespace zarvel::host
