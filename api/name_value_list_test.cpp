/*
 * Checks how a list builds its buffer, splits stored bytes into entries and passes both through a
 * registry key. RecordingList makes this visible: it overrides OnPair to keep the entries it is
 * handed and Obtain to refuse a chosen buffer, which opens up the out-of-memory paths. The tests
 * ahead of the fixture work on memory alone; those on the fixture first install a test machine and
 * open its quotas key.
 */
#include "api/name_value_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zarvel_names.h"
#include "api/test_machines.h"
#include "tests/support/test_store.h"

namespace zarvel::api {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Records every entry read; can be told to refuse the Nth buffer.
class RecordingList : public NameValueList {
 public:
  Pairs pairs;
  int fail_obtain_at = 0;  // 1: the next Obtain fails; 0: never

 protected:
  void OnPair(const char* name, const char* text) override { pairs.emplace_back(name, text); }
  std::unique_ptr<char[]> Obtain(size_t bytes) override {
    // Counts down once per request: 1 refuses the next buffer, 2 the one after it. Reaching 0 ends
    // the refusals, so later requests succeed again.
    if (fail_obtain_at != 0 && --fail_obtain_at == 0) return nullptr;
    return NameValueList::Obtain(bytes);
  }
};

std::string Bytes(const NameValueList& list) { return std::string(list.data(), list.used()); }

TEST(NameValueListTest, AppendsPairsAndTheClosingEntry) {
  RecordingList list;
  EXPECT_EQ(0u, list.capacity());
  ASSERT_EQ(ZV_OK, list.AppendPair("Server", "STORE1"));
  EXPECT_EQ(4096u, list.capacity());  // the first pair of any list
  ASSERT_EQ(ZV_OK, list.AppendPair("UserMachine", ""));
  ASSERT_EQ(ZV_OK, list.AppendPair(nullptr, nullptr));
  // 14 bytes for the server entry, 13 for the entry with empty text and 1 for the closing NUL make
  // 28; the explicit length keeps the embedded NULs.
  EXPECT_EQ(std::string("Server:STORE1\0UserMachine:\0\0", 28), Bytes(list));
  ASSERT_EQ(ZV_OK, list.AppendPair("x", nullptr));  // either one absent: a single NUL
  EXPECT_EQ(29u, list.used());
}

TEST(NameValueListTest, GrowthRule) {
  struct Case {
    size_t used_before;  // filled with one pair of this size
    size_t added;        // size of the next pair
    size_t capacity_after;
  };
  // The buffer stays while used + added is below the capacity, else it becomes whole steps: 8000 +
  // 9000 is 17000, and 17000 / 4096 + 1 is 5 steps, or 20480 bytes.
  const Case cases[] = {
      {4090, 6, 8192},   // 4096 is not below 4096
      {4089, 6, 4096},   // 4095 is
      {4095, 1, 8192},   // a single closing NUL at the edge
      {8000, 9000, 20480},
  };
  for (const Case& c : cases) {
    RecordingList list;
    // The colon and the NUL take 2 bytes, so the name is 2 shorter than the wanted size; the
    // second pair's name "ab" takes 2 more, hence the 4 there.
    ASSERT_EQ(ZV_OK, list.AppendPair(std::string(c.used_before - 2, 'n').c_str(), ""));
    ASSERT_EQ(c.used_before, list.used());
    std::string before = Bytes(list);
    if (c.added == 1) {
      ASSERT_EQ(ZV_OK, list.AppendPair(nullptr, nullptr));
    } else {
      ASSERT_EQ(ZV_OK, list.AppendPair("ab", std::string(c.added - 4, 'v').c_str()));
    }
    EXPECT_EQ(c.capacity_after, list.capacity()) << c.used_before << " + " << c.added;
    EXPECT_EQ(before, Bytes(list).substr(0, c.used_before));
    EXPECT_GT(list.capacity(), list.used());
  }
}

TEST(NameValueListTest, FailedGrowthLeavesTheListUnchanged) {
  RecordingList list;
  // Uses 4090 of 4096 bytes: "Quota:80000" with its NUL needs 12 and must grow, while "Q:1" needs
  // 4 and ends at 4094.
  ASSERT_EQ(ZV_OK, list.AppendPair(std::string(4088, 'n').c_str(), ""));
  std::string before = Bytes(list);
  list.fail_obtain_at = 1;
  EXPECT_EQ(ZV_LIST_NO_MEMORY, list.AppendPair("Quota", "80000"));
  EXPECT_EQ(before, Bytes(list));
  EXPECT_EQ(4096u, list.capacity());
  EXPECT_EQ(ZV_OK, list.AppendPair("Q", "1"));  // fits without growing
}

TEST(NameValueListTest, ReadsEntries) {
  struct Case {
    std::string bytes;
    Pairs expected;
  };
  // Lengths are spelled out so that NULs inside the literals count. A name ends at the first
  // colon, so later colons stay in the text.
  const Case cases[] = {
      {std::string("Quota:5\0Enabled:1\0\0", 19), {{"Quota", "5"}, {"Enabled", "1"}}},
      {std::string("UserMachine:a:b\0\0", 17), {{"UserMachine", "a:b"}}},
      {std::string("Quota\0Status:2\0\0", 16), {{"Quota", ""}, {"Status", "2"}}},
      {std::string(":x\0\0", 4), {{"", "x"}}},
      {std::string("A:1\0\0B:2\0\0", 10), {{"A", "1"}}},     // stops at the empty entry
      {std::string("A:1\0B:2", 7), {{"A", "1"}, {"B", "2"}}},  // no final NULs
      {std::string("A:1", 3), {{"A", "1"}}},
      {std::string("A", 1), {{"A", ""}}},
      {std::string("\0A:1\0", 5), {}},
      {std::string(), {}},
  };
  for (const Case& c : cases) {
    RecordingList list;
    ASSERT_EQ(ZV_OK, list.ReadEntries(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(c.expected, list.pairs) << ::testing::PrintToString(c.bytes);
    // Split in place, the same entries (and no working copy is asked for).
    RecordingList in_place;
    in_place.fail_obtain_at = 1;
    std::string bytes = c.bytes;
    ASSERT_EQ(ZV_OK, in_place.ReadEntries(&bytes));
    EXPECT_EQ(c.expected, in_place.pairs) << "in place: " << ::testing::PrintToString(c.bytes);
  }
}

TEST(NameValueListTest, ReadDiscardsTheBuffer) {
  RecordingList list;
  ASSERT_EQ(ZV_OK, list.AppendPair("A", "1"));
  ASSERT_EQ(ZV_OK, list.ReadEntries("B:2", 3));
  EXPECT_EQ(0u, list.used());
  EXPECT_EQ(0u, list.capacity());
  list.fail_obtain_at = 1;
  EXPECT_EQ(ZV_LIST_NO_MEMORY, list.ReadEntries("C:3", 3));
  // Still the entry of the earlier read: the refused working copy ends the call before OnPair is
  // reached.
  EXPECT_EQ((Pairs{{"B", "2"}}), list.pairs);
}

class NameValueListRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, testing::InstallProduct("STORE1"));
    ASSERT_EQ(0, key_.Open("STORE1", HKEY_LOCAL_MACHINE, kQuotasKey, KEY_ALL_ACCESS, false));
  }
  // Declared before key_, so it is destroyed after it and outlives the open key.
  host::TempStore store_;
  RegistryKey key_;
};

TEST_F(NameValueListRegistryTest, WriteChecksItsArgumentsAndEmptiesTheList) {
  RecordingList list;
  EXPECT_EQ(ZV_LIST_NO_KEY, list.Write(nullptr, "V"));
  EXPECT_EQ(ZV_LIST_NO_VALUE_NAME, list.Write(&key_, nullptr));
  EXPECT_EQ(ZV_LIST_NOTHING_TO_WRITE, list.Write(&key_, "V"));  // no buffer yet
  ASSERT_EQ(ZV_OK, list.AppendPair("A", "1"));
  ASSERT_EQ(ZV_OK, list.AppendPair(nullptr, nullptr));
  EXPECT_EQ(ZV_OK, list.Write(&key_, "V"));
  EXPECT_EQ(0u, list.used());
  EXPECT_EQ(4096u, list.capacity());  // kept for reuse
  // The buffer is still there, but with no bytes in use it counts as nothing to write.
  EXPECT_EQ(ZV_LIST_NOTHING_TO_WRITE, list.Write(&key_, "V"));
  testing::RawValue value = testing::ReadRaw("STORE1", kQuotasKey, "V");
  EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), value.type);
  // The list goes out byte for byte, including the NUL that closes it.
  EXPECT_EQ(std::string("A:1\0\0", 5), value.bytes);
}

TEST_F(NameValueListRegistryTest, ReadsOnlyStringLists) {
  RecordingList list;
  EXPECT_EQ(ZV_LIST_NO_KEY, list.Read(nullptr, "V"));
  EXPECT_EQ(ZV_LIST_NO_VALUE_NAME, list.Read(&key_, nullptr));
  EXPECT_EQ(ZV_OK, list.Read(&key_, "missing"));
  // These bytes would split into an entry; their REG_SZ type alone keeps them from being read as a
  // list.
  ASSERT_EQ(0, testing::WriteRaw("STORE1", kQuotasKey, "text", REG_SZ, std::string("A:1\0", 4)));
  EXPECT_EQ(ZV_OK, list.Read(&key_, "text"));
  EXPECT_TRUE(list.pairs.empty());
  ASSERT_EQ(0, testing::WriteRaw("STORE1", kQuotasKey, "list", REG_MULTI_SZ,
                                 std::string("A:1\0B:2\0\0", 9)));
  EXPECT_EQ(ZV_OK, list.Read(&key_, "list"));
  EXPECT_EQ((Pairs{{"A", "1"}, {"B", "2"}}), list.pairs);
}

}  // namespace
}  // namespace zarvel::api
