// Key and value names beyond ASCII: one name in any letter case, enumerated in
// the order of their fold keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

TEST(RegistryNamesTest, UnicodeCaseMakesOneNameAndTheOrder) {
  TempStore store;
  HKEY base = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Names", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &base, nullptr),
            0L);
  struct Case {
    std::string name;
    DWORD disposition;
  } const cases[] = {
      {"Zo\xC3\xAB", REG_CREATED_NEW_KEY},      // Zoë
      {"ZO\xC3\x8B", REG_OPENED_EXISTING_KEY},  // ZOË
      {"\xC3\xA9", REG_CREATED_NEW_KEY},        // é
      {"\xC3\x89", REG_OPENED_EXISTING_KEY},    // É
      {"\xE9", REG_OPENED_EXISTING_KEY},        // é in Windows-1252
      {"z", REG_CREATED_NEW_KEY},
      {"\xCE\xA9", REG_CREATED_NEW_KEY},        // Ω
      {"\xCF\x89", REG_OPENED_EXISTING_KEY},    // ω
      {"\xC3\x28", REG_CREATED_NEW_KEY},        // not UTF-8: 1252 "Ã("
      {"\xC3\xA3(", REG_OPENED_EXISTING_KEY},   // UTF-8 "ã("
  };
  for (const Case& c : cases) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExA(base, c.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              &disposition),
              0L)
        << c.name;
    EXPECT_EQ(disposition, c.disposition) << c.name;
    RegCloseKey(key);
  }
  std::vector<std::string> listed;
  for (DWORD i = 0;; ++i) {
    char name[64];
    DWORD length = sizeof name;
    if (RegEnumKeyExA(base, i, name, &length, nullptr, nullptr, nullptr, nullptr) != 0) break;
    listed.emplace_back(name, length);
  }
  // By fold key: Z, ZOË, Ã(, É, Ω; each keeps the spelling that made it.
  EXPECT_EQ(listed, (std::vector<std::string>{"z", "Zo\xC3\xAB", "\xC3\x28", "\xC3\xA9", "\xCE\xA9"}));

  const std::string data = "x";
  ASSERT_EQ(RegSetValueExA(base, "Gr\xC3\xB6\xC3\x9F" "e", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(data.c_str()), 2),
            0L);
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(base, "GR\xC3\x96\xC3\x9F" "E", nullptr, &type, nullptr, &size), 0L);
  EXPECT_EQ(RegQueryValueExA(base, "GR\xD6\xDF" "E", nullptr, &type, nullptr, &size), 0L);  // 1252
  EXPECT_NE(RegQueryValueExA(base, "GROSSE", nullptr, &type, nullptr, &size), 0L);
  RegCloseKey(base);
}

}  // namespace
}  // namespace zarvel::host
