// The built libzvapi.so against the export table (exports.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "api/item_table.h"
#include "platform/process/process.h"

namespace zarvel::api {
namespace {

// ordinal -> name, as exports.txt lists them.
std::map<int, std::string> ReadExportTable() {
  std::ifstream file(ZVAPI_EXPORTS_FILE);
  // Not fatal, because a function that returns a value cannot use ASSERT: a missing file is
  // reported here and an empty table goes on to the tests.
  EXPECT_TRUE(file) << ZVAPI_EXPORTS_FILE;
  std::map<int, std::string> table;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int ordinal = 0;
    std::string name, rest;
    EXPECT_TRUE(fields >> ordinal >> name) << line;
    EXPECT_FALSE(fields >> rest) << line;
    // emplace keeps the first name of a repeated ordinal and only reports the second.
    EXPECT_TRUE(table.emplace(ordinal, name).second) << "ordinal twice: " << line;
  }
  return table;
}

// The names that the library defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols() {
  // --defined-only leaves out the symbols the library imports, which would otherwise count as its
  // own exports.
  host::ProcessResult nm =
      host::RunProcess({"/usr/bin/nm", "-D", "--defined-only", ZVAPI_LIBRARY_FILE});
  EXPECT_EQ(0, nm.exit_status) << nm.err;
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  std::string line;
  while (std::getline(lines, line)) {
    // "ADDRESS TYPE NAME", or "TYPE NAME" for absolute symbols.
    std::istringstream fields(line);
    std::string word, last;
    while (fields >> word) last = word;
    if (!last.empty()) names.insert(last);
  }
  return names;
}

TEST(ExportsTest, TableListsOrdinalsOneToNinetyOneOnce) {
  std::map<int, std::string> table = ReadExportTable();
  // Fatal, as begin() of an empty map must not be read. With 91 distinct keys, a smallest of 1 and
  // a largest of 91, no ordinal between them can be absent.
  ASSERT_EQ(91u, table.size());
  EXPECT_EQ(1, table.begin()->first);
  EXPECT_EQ(91, table.rbegin()->first);
  std::set<std::string> names;
  for (const auto& [ordinal, name] : table) {
    EXPECT_TRUE(names.insert(name).second) << "name twice: " << name;
  }
}

TEST(ExportsTest, AccessorOrdinalsMatchTheTable) {
  std::map<int, std::string> table = ReadExportTable();
// operator[] adds an empty name for an ordinal the table lacks, so a bad row shows as a mismatch
// with the expected name.
#define CHECK_ROW(get, set, Name, Form, Member)        \
  EXPECT_EQ("ZVGetItem_" #Name, table[get]) << get; \
  EXPECT_EQ("ZVSetItem_" #Name, table[set]) << set;
  ZV_ITEM_TABLE(CHECK_ROW)
#undef CHECK_ROW
}

// The library exports the table's names and nothing else.
TEST(ExportsTest, LibraryExportsOnlyTheTable) {
  std::map<int, std::string> table = ReadExportTable();
  std::set<std::string> allowed;
  for (const auto& entry : table) allowed.insert(entry.second);
  std::set<std::string> exported = DefinedDynamicSymbols();
  for (const std::string& name : exported) {
    EXPECT_TRUE(allowed.count(name)) << "exported but not in exports.txt: " << name;
  }
  // The other direction: a listed name that the library does not define goes unnoticed in the loop
  // above.
  for (const auto& entry : table) {
    EXPECT_TRUE(exported.count(entry.second)) << "not exported: " << entry.second;
  }
}

}  // namespace
}  // namespace zarvel::api
