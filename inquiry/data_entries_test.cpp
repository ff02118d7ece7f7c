#include "inquiry/data_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvel::inquiry {
namespace {

std::vector<std::string> Entries(const char* data, size_t length) {
  std::vector<std::string> out;
  DataEntries entries(data, length);
  std::string_view entry;
  while (entries.Next(&entry)) out.emplace_back(entry);
  return out;
}

TEST(DataEntries, WalksEntriesWithinTheLengthOnly) {
  using V = std::vector<std::string>;
  const std::string value("Server:S1\0Quota:5\0\0", 19);
  EXPECT_EQ(Entries(value.data(), value.size()), (V{"Server:S1", "Quota:5", ""}));
  // Without the final empty entry, and with the last entry's NUL missing.
  EXPECT_EQ(Entries(value.data(), 17), (V{"Server:S1", "Quota:5"}));
  EXPECT_EQ(Entries(value.data(), 16), (V{"Server:S1", "Quota:"}));
  // The length cuts an entry; nothing beyond it is read.
  EXPECT_EQ(Entries("Quota:123", 7), (V{"Quota:1"}));
  EXPECT_EQ(Entries(value.data(), 0), V{});
  EXPECT_EQ(Entries(nullptr, 40), V{});
}

}  // namespace
}  // namespace zarvel::inquiry
