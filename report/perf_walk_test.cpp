/*
 * Checks the counter-name scan and the walk over performance data against blocks built in memory,
 * with no server or registry. Table makes the input of the scan, while Object or SizedObject makes
 * one object and Global wraps objects into the block the walk expects. QuotasAt supplies the
 * indexes the walk would otherwise get from the scan, so the two are tested apart. Walk collects
 * raw values and Texts their printed form. Some tests overwrite bytes at fixed offsets after
 * building, so they depend on the header sizes used there: 64 bytes for an object, 40 for a
 * counter definition, 24 for an instance.
 */
#include "report/perf_walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/perf/perf_block.h"
#include "platform/perf/perf_layout.h"

namespace zarvel::report {
namespace {

using host::PerfInstance;

// The texts must alternate index and name, because the scan takes them in pairs. Each gets its own
// NUL, so {"1000", "Quotas"} becomes 5 + 7 bytes.
std::vector<BYTE> Table(const std::vector<std::string>& texts) {
  std::vector<BYTE> out;
  for (const std::string& t : texts) {
    out.insert(out.end(), t.begin(), t.end());
    out.push_back(0);
  }
  return out;
}

// One instance as the walk handed it on, with its own copy of the name, since the walk's record
// lives only for the duration of the sink call. The quota comes before the current size here, the
// reverse of the value order in the built instances.
struct Usage {
  std::string object;
  ULONGLONG quota;
  ULONGLONG current;
  bool operator==(const Usage&) const = default;
};

std::vector<Usage> Walk(const std::vector<BYTE>& data, const CounterIndexes& indexes) {
  std::vector<Usage> seen;
  WalkQuotaInstances(data.data(), data.size(), indexes, [&](const QuotaUsage& u) {
    seen.push_back({u.object, u.quota.value, u.current_size.value});
  });
  return seen;
}

// The (quota, current size) texts as the programs print them.
std::vector<std::pair<std::string, std::string>> Texts(const std::vector<BYTE>& data,
                                                       const CounterIndexes& indexes) {
  std::vector<std::pair<std::string, std::string>> seen;
  // The text is formed inside the sink because CounterText needs the whole reading: its wide flag
  // decides between unsigned and signed output.
  WalkQuotaInstances(data.data(), data.size(), indexes, [&](const QuotaUsage& u) {
    seen.emplace_back(CounterText(u.quota), CounterText(u.current_size));
  });
  return seen;
}

// Uses the same spacing as FindCounterIndexes: 1000 gives 1002 for the current size and 1004 for
// the quota. The found flag must be set, since the walk returns at once without it.
CounterIndexes QuotasAt(int64_t object_index) {
  CounterIndexes indexes;
  indexes.quotas_seen = indexes.found = true;
  indexes.object = object_index;
  indexes.current_size = object_index + 2;
  indexes.quota = object_index + 4;
  return indexes;
}

// An object of COUNTERS 32-bit counters.
std::vector<BYTE> Object(DWORD index, DWORD counters, const std::vector<PerfInstance>& instances) {
  std::vector<BYTE> block;
  // A failed build marks the test as failed but does not stop it; the fatal ASSERT form cannot be
  // used in a function that returns a value.
  EXPECT_TRUE(host::BuildObjectBlock(
      index, std::vector<DWORD>(counters, perf::kPerfCounterSize32), instances, &block));
  return block;
}

// An object with counters of the given SIZES.
std::vector<BYTE> SizedObject(DWORD index, const std::vector<DWORD>& sizes,
                              const std::vector<PerfInstance>& instances) {
  std::vector<BYTE> block;
  EXPECT_TRUE(host::BuildObjectBlock(index, sizes, instances, &block));
  return block;
}

std::vector<BYTE> Global(const std::vector<std::vector<BYTE>>& objects) {
  std::vector<const std::vector<BYTE>*> pointers;
  // The loop variable is a reference so that the pointers lead to the caller's vectors; the
  // address of a copy would dangle after each pass.
  for (const auto& o : objects) pointers.push_back(&o);
  return host::BuildGlobalBlock("STORE1", pointers);
}

TEST(FindCounterIndexesTest, Cases) {
  struct Case {
    std::vector<std::string> texts;
    bool seen;
    bool found;
    // The index after parsing: "  +77x" skips the blanks, takes the sign and stops at x, giving
    // 77, and the long run of nines saturates at 2147483647.
    int64_t current;
  } cases[] = {
      {{"1000", "Quotas", "1002", "Current Size", "1004", "Quota Limit"}, true, true, 1002},
      // "Current Size" of another object before "Quotas" does not count.
      {{"900", "Disk", "902", "Current Size", "1000", "Quotas", "1002", "Current Size"},
       true,
       true,
       1002},
      {{"1000", "Quotas", "1002", "Size"}, true, false, 0},
      {{"900", "Disk", "902", "Current Size"}, false, false, 0},
      {{"1000", "quotas", "1002", "Current Size"}, false, false, 0},
      {{"1000", "Quotas", "  +77x", "Current Size"}, true, true, 77},
      {{"1000", "Quotas", "-5", "Current Size"}, true, true, -5},
      {{"1000", "Quotas", "99999999999999", "Current Size"}, true, true, 2147483647},
      {{"1000", "Quotas", std::string(300, 'Q'), "Current Size"}, true, true, 0},
      {{"1000", "Quotas", "1002", "Current Size" + std::string(300, ' ')}, true, false, 0},
      {{}, false, false, 0},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> table = Table(c.texts);
    CounterIndexes indexes = FindCounterIndexes(table.data(), table.size());
    SCOPED_TRACE(c.texts.empty() ? "" : c.texts.back());
    EXPECT_EQ(indexes.quotas_seen, c.seen);
    EXPECT_EQ(indexes.found, c.found);
    EXPECT_EQ(indexes.current_size, c.current);
    // An index text without digits gives 0 and still counts as found, so the row with 300 Q's
    // expects -2 for the object and 2 for the quota. Rows that find nothing expect 0 in all three.
    EXPECT_EQ(indexes.object, c.found ? c.current - 2 : 0);
    EXPECT_EQ(indexes.quota, c.found ? c.current + 2 : 0);
  }
}

TEST(FindCounterIndexesTest, NameWithoutTerminatorAtTheEnd) {
  std::vector<BYTE> table = Table({"1000", "Quotas", "1002"});
  const char tail[] = "Current Size";
  // strlen leaves out the literal's NUL, so the name ends where the table does. The scan compares
  // the name before it would use the offset behind it.
  table.insert(table.end(), tail, tail + std::strlen(tail));
  CounterIndexes indexes = FindCounterIndexes(table.data(), table.size());
  EXPECT_TRUE(indexes.found);
  EXPECT_EQ(indexes.current_size, 1002);
}

// The object at 900 comes first, so the walk has to step over it by its total length to reach
// 1000. Values are built as current size, then quota, so {25400, 80000} is expected back as quota
// 80000 and current size 25400.
TEST(WalkQuotaInstancesTest, HandsInstancesOfTheQuotaObjectInOrder) {
  std::vector<BYTE> data = Global({
      Object(900, 2, {{"OTHER", {1, 2}}}),
      Object(1000, 2,
             {{"D:\\USERS\\SALES", {25400, 80000}}, {"D:\\USERS\\TRAINEE", {66300, 80000}}}),
  });
  EXPECT_EQ(Walk(data, QuotasAt(1000)), (std::vector<Usage>{{"D:\\USERS\\SALES", 80000, 25400},
                                                            {"D:\\USERS\\TRAINEE", 80000, 66300}}));
}

TEST(WalkQuotaInstancesTest, NothingWithoutCurrentSizeOrInstances) {
  std::vector<BYTE> data = Global({Object(1000, 2, {{"A", {1, 2}}})});
  CounterIndexes indexes = QuotasAt(1000);
  // Clearing only this flag leaves usable indexes and data, which shows that the flag alone stops
  // the walk.
  indexes.found = false;
  EXPECT_TRUE(Walk(data, indexes).empty());
  EXPECT_TRUE(Walk(Global({Object(1000, 2, {})}), QuotasAt(1000)).empty());
}

TEST(WalkQuotaInstancesTest, InstanceWithoutTheQuotaCounterIsSkipped) {
  // Only one counter (Current Size at +2): no quota value in the block.
  std::vector<BYTE> data = Global({Object(1000, 1, {{"A", {5}}})});
  // The quota slot keeps present = false, and the sink is called only when both values were read.
  EXPECT_TRUE(Walk(data, QuotasAt(1000)).empty());
}

// Names travel as UTF-16 and come back as UTF-8: a Windows-1252 byte comes back
// as the UTF-8 of its character.
TEST(WalkQuotaInstancesTest, TopBitAndNonAsciiCharacters) {
  // The lone byte C4 is not valid UTF-8 and comes back as C3 84, whereas the second name is valid
  // UTF-8 already and returns unchanged. The two large values must be zero-extended; sign
  // extension would fill the upper half of the 64-bit value.
  std::vector<BYTE> data = Global({Object(
      1000, 2,
      {{"D:\\\xC4rger 100%", {0x80000000u, 0xFFFFFFFFu}}, {"D:\\Zo\xC3\xAB \xCE\xA9", {1, 2}}})});
  EXPECT_EQ(Walk(data, QuotasAt(1000)),
            (std::vector<Usage>{{"D:\\\xC3\x84rger 100%", 0xFFFFFFFFu, 0x80000000u},
                                {"D:\\Zo\xC3\xAB \xCE\xA9", 2, 1}}));
}

TEST(WalkQuotaInstancesTest, ACutAt511BytesKeepsWholeCharacters) {
  // The name has 511 UTF-16 units, so the unit limit lets it all through, but 512 bytes as UTF-8.
  // A cut at 511 bytes would split the last character, so that character is dropped whole.
  std::string name = std::string(510, 'x') + "\xC3\xAB";  // ë would end at byte 512
  std::vector<BYTE> data = Global({Object(1000, 2, {{name, {1, 2}}})});
  std::vector<Usage> seen = Walk(data, QuotasAt(1000));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].object, std::string(510, 'x'));
}

TEST(WalkQuotaInstancesTest, SizesOf2GiBAndMoreReadWholeFrom64BitCounters) {
  // 3 GiB would turn negative as a signed 32-bit number, and 5 GiB does not fit in 32 bits at all.
  const ULONGLONG three_gib = 3ull << 30;
  const ULONGLONG five_gib = 5ull << 30;
  std::vector<BYTE> data = Global({SizedObject(
      1000, {8, 8},
      {{"D:\\A", {three_gib, five_gib}}, {"D:\\B", {~0ull, 0x80000000ull}}, {"D:\\C", {1, 2}}})});
  EXPECT_EQ(Walk(data, QuotasAt(1000)), (std::vector<Usage>{{"D:\\A", five_gib, three_gib},
                                                            {"D:\\B", 0x80000000ull, ~0ull},
                                                            {"D:\\C", 2, 1}}));
  EXPECT_EQ(Texts(data, QuotasAt(1000)),
            (std::vector<std::pair<std::string, std::string>>{
                {"5368709120", "3221225472"},
                {"2147483648", "18446744073709551615"},
                {"2", "1"}}));
}

TEST(WalkQuotaInstancesTest, ThirtyTwoBitCountersOfAnotherPublisherReadAsBefore) {
  // 32-bit values print as signed numbers, whatever the size field says
  // besides 8; a 64-bit counter beside one is still read whole.
  for (DWORD size_field : {DWORD{4}, DWORD{0}, DWORD{2}, DWORD{16}}) {
    std::vector<BYTE> object =
        SizedObject(1000, {4, 8}, {{"D:\\A", {0xC0000000u, 0x100000001ull}}});
    perf::PERF_COUNTER_DEFINITION first;
    // The first definition follows the 64-byte object header and belongs to the current size. Only
    // its size field is changed; the value's bytes stay as built.
    ASSERT_TRUE(perf::ReadStruct(object.data(), object.size(), 64, &first));
    first.CounterSize = size_field;
    std::memcpy(object.data() + 64, &first, sizeof first);
    std::vector<BYTE> data = Global({object});
    // 0xC0000000 taken as signed 32-bit is -1073741824. The quota 0x100000001 prints as
    // 4294967297; reading only its low half would give 1.
    EXPECT_EQ(Texts(data, QuotasAt(1000)),
              (std::vector<std::pair<std::string, std::string>>{{"4294967297", "-1073741824"}}))
        << size_field;
  }
}

TEST(WalkQuotaInstancesTest, SixtyFourBitValuePastTheCounterBlockIsSkipped) {
  std::vector<BYTE> object = SizedObject(1000, {8, 8}, {{"A", {1, 2}}});
  // The second counter moved so that its 8 bytes end past the 24-byte block.
  perf::PERF_COUNTER_DEFINITION second;
  ASSERT_TRUE(perf::ReadStruct(object.data(), object.size(), 64 + 40, &second));
  // The second value starts at 16 and ends exactly at 24. Moved to 20 it has only 4 bytes left, so
  // the quota is not read and the instance is dropped.
  EXPECT_EQ(second.CounterOffset, 16u);
  second.CounterOffset = 20;
  std::memcpy(object.data() + 64 + 40, &second, sizeof second);
  EXPECT_TRUE(Walk(Global({object}), QuotasAt(1000)).empty());
}

TEST(WalkQuotaInstancesTest, LongNamesAreCutTo511Characters) {
  std::string name(1000, 'x');
  std::vector<BYTE> data = Global({Object(1000, 2, {{name, {1, 2}}})});
  std::vector<Usage> seen = Walk(data, QuotasAt(1000));
  ASSERT_EQ(seen.size(), 1u);
  // Here the limit on UTF-16 units does the cutting: the copy stops after 511 units.
  EXPECT_EQ(seen[0].object, std::string(511, 'x'));
}

TEST(WalkQuotaInstancesTest, EveryTruncationStaysInsideTheData) {
  std::vector<BYTE> full = Global({Object(1000, 2, {{"A", {1, 2}}, {"B", {3, 4}}, {"C", {5, 6}}})});
  // With n = 0 the data pointer may be null, which the walk must accept as well.
  for (size_t n = 0; n < full.size(); ++n) {
    // A copy of exactly N bytes, so that the sanitizers see any read past it;
    // the object's length no longer fits, so nothing of it is read.
    std::vector<BYTE> cut(full.begin(), full.begin() + static_cast<long>(n));
    EXPECT_TRUE(Walk(cut, QuotasAt(1000)).empty()) << n;
  }
  // The uncut block yields all three instances, so the empty results above come from the cut and
  // not from a malformed block.
  EXPECT_EQ(Walk(full, QuotasAt(1000)).size(), 3u);
}

// Offsets of fields within the one-object block built below.
constexpr size_t kObjectStart = 88 + 16;  // data block header and "STORE1" padded

// The caller must keep offset + 4 within the data, as nothing is checked here. memcpy works at any
// alignment.
void PutDword(std::vector<BYTE>* data, size_t offset, DWORD value) {
  std::memcpy(data->data() + offset, &value, sizeof value);
}

TEST(WalkQuotaInstancesTest, HostileLengthsAndCounts) {
  const std::vector<BYTE> good = Global({Object(1000, 2, {{"A", {1, 2}}, {"B", {3, 4}}})});
  // 104 + 64 + 80 = 248, behind the object header and both counter definitions. The instance's
  // definition takes 24 bytes and its name 8, so its counter block starts 32 bytes further on.
  const size_t instance0 = kObjectStart + 64 + 2 * 40;
  struct Case {
    const char* what;
    size_t offset;
    DWORD value;
    // Instances handed on. A damaged length loses everything behind it, so a zero length in the
    // first instance gives 0 although B is intact. A huge object or instance count still gives 2,
    // because the walk stops where the data ends. A bad name offset only leaves the name empty.
    // With the huge counter count the first instance is read as a third definition, and its length
    // of 32 is below 40, which ends the list after both counters were found.
    size_t expected;
  } cases[] = {
      {"header length past the end", 24, 0xFFFFFFF0u, 0},
      {"huge object count", 28, 0xFFFFFFFFu, 2},
      {"object length zero", kObjectStart + 0, 0, 0},
      {"object length past the end", kObjectStart + 0, 0x7FFFFFFFu, 0},
      {"definition length past the object", kObjectStart + 4, 0x10000, 0},
      {"huge counter count", kObjectStart + 32, 0xFFFFFFFFu, 2},
      {"huge instance count", kObjectStart + 40, 0x7FFFFFFF, 2},
      {"counter definition length zero", kObjectStart + 64, 0, 0},
      {"counter offset past the block", kObjectStart + 64 + 36, 0xFFFFFFFCu, 0},
      {"instance length zero", instance0, 0, 0},
      {"instance length past the object", instance0, 0xFFFFFF00u, 0},
      {"name offset past the object", instance0 + 16, 0xFFFFFF00u, 2},
      {"counter block length zero", instance0 + 24 + 8, 0, 0},
      {"counter block length past the object", instance0 + 24 + 8, 0x00FFFFFF, 0},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so that faults do not add up.
    std::vector<BYTE> data = good;
    PutDword(&data, c.offset, c.value);
    EXPECT_EQ(Walk(data, QuotasAt(1000)).size(), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace zarvel::report
