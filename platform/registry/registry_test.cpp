/*
 * Exercises the registry functions from the caller's side, against a temporary store that each
 * test gets anew. RegistryTest wraps the common calls and collects the handles it opens, which
 * TearDown closes; a test that closes a key itself has to keep that list in mind. NotifyTest adds
 * an event for change notifications. The tests go from paths, argument checks, enumeration and
 * values over access rights, machines and users to threads, transaction scopes and the change
 * counter. Results are compared with exact error codes, since callers branch on them.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/events.h"
#include "platform/store/machines.h"
#include "platform/perf/perf_data.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  // Creates PATH below HKLM and returns its handle (KEY_ALL_ACCESS).
  HKEY Create(const char* path, DWORD* disposition = nullptr, HKEY base = HKEY_LOCAL_MACHINE) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(base, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              disposition),
              0L);
    handles_.push_back(key);
    return key;
  }
  LONG Open(const char* path, REGSAM access, HKEY* key, HKEY base = HKEY_LOCAL_MACHINE) {
    LONG e = RegOpenKeyExA(base, path, 0, access, key);
    // A failed open leaves nothing to close, so the handle is collected only on success.
    if (e == 0) handles_.push_back(*key);
    return e;
  }
  LONG SetText(HKEY key, const char* name, const std::string& text) {
    // The size counts the closing NUL, as REG_SZ data is stored with it: "deep" is written as 5
    // bytes. Text takes that byte off again.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  }
  std::string Text(HKEY key, const char* name, LONG* error = nullptr) {
    char buffer[512] = {};
    DWORD size = sizeof buffer, type = 0;
    LONG e = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (error) *error = e;
    // SIZE includes the closing NUL, so 5 bytes give back the 4 characters of "deep". An empty
    // value has no NUL to drop, and without the check 0 - 1 would wrap round to a huge length.
    return e == 0 ? std::string(buffer, size ? size - 1 : 0) : std::string();
  }
  std::vector<std::string> Subkeys(HKEY key) {
    std::vector<std::string> names;
    char name[300];
    for (DWORD i = 0;; ++i) {
      // SIZE is both input and output: the call replaces the room available with the length of the
      // name. It has to be set again for each index, or a short name would leave too little room
      // for a longer one after it.
      DWORD size = sizeof name;
      LONG e = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (e != 0) {
        // The walk may end only because the names have run out. Any other error is reported here,
        // so that a listing cut short does not pass for a complete one.
        EXPECT_EQ(e, static_cast<LONG>(ERROR_NO_MORE_ITEMS));
        return names;
      }
      names.emplace_back(name, size);
    }
  }
  void TearDown() override {
    for (HKEY key : handles_) RegCloseKey(key);
  }

  TempStore store_;
  std::vector<HKEY> handles_;
};

TEST_F(RegistryTest, CreateReportsDispositionAndNamesIgnoreCase) {
  DWORD disposition = 0;
  Create("SOFTWARE\\Tarnwick", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  // The same key under another case must be found, not made a second time. The listing below then
  // shows one name, spelled as in the first call.
  Create("software\\TARNWICK", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  HKEY software = nullptr;
  ASSERT_EQ(Open("SOFTWARE", KEY_READ, &software), 0L);
  EXPECT_EQ(Subkeys(software), std::vector<std::string>{"Tarnwick"});  // case kept
}

TEST_F(RegistryTest, PathWalksSeveralLevelsAndCreatesEveryMissingOne) {
  DWORD disposition = 0;
  HKEY deep = Create("A\\B\\C", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ASSERT_EQ(SetText(deep, "v", "deep"), 0L);
  HKEY b = nullptr;
  ASSERT_EQ(Open("a\\b", KEY_READ, &b), 0L);
  HKEY c = nullptr;
  // A path may start at any open key, not just at a root: "c" is looked up below the handle of A\B
  // and reaches the key that was made as A\B\C in one call.
  ASSERT_EQ(Open("c", KEY_READ, &c, b), 0L);
  EXPECT_EQ(Text(c, "V"), "deep");
  HKEY trailing = nullptr;
  EXPECT_EQ(Open("A\\B\\", KEY_READ, &trailing), 0L);
  HKEY missing = nullptr;
  // The level missing here is in the middle. An open does not create it, unlike the create call at
  // the top of the test.
  EXPECT_EQ(Open("A\\X\\C", KEY_READ, &missing), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryTest, MalformedArgumentsAreRefusedWith87) {
  HKEY key = Create("K");
  // A key name may have 255 characters, so this one is too long by exactly one and LONGEST just
  // fits.
  std::string long_name(256, 'n');
  std::string longest(255, 'n');
  HKEY out = nullptr;
  BYTE data[4] = {};
  DWORD size = 4;
  char name[16];
  // The calls run while this array is being filled, from top to bottom, and the loop below only
  // compares their results. The oversized value passes a size far beyond the 4 bytes of DATA, so
  // it has to be refused before the data is read. Some calls name a value "v" that does not exist:
  // the argument error must win over ERROR_FILE_NOT_FOUND.
  struct Case {
    const char* what;
    LONG result;
  } cases[] = {
      {"key name of 256", RegCreateKeyExA(key, long_name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                          nullptr, &out, nullptr)},
      {"open name of 256", RegOpenKeyExA(key, long_name.c_str(), 0, KEY_READ, &out)},
      {"level of 256 in a path",
       RegCreateKeyExA(key, ("a\\" + long_name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                       &out, nullptr)},
      {"empty level", RegCreateKeyExA(key, "a\\\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out,
                                      nullptr)},
      {"leading backslash",
       RegCreateKeyExA(key, "\\a", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr)},
      {"null subkey of create",
       RegCreateKeyExA(key, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr)},
      {"reserved of create",
       RegCreateKeyExA(key, "a", 1, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr)},
      {"null result of create",
       RegCreateKeyExA(key, "a", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, nullptr, nullptr)},
      {"null result of open", RegOpenKeyExA(key, "a", 0, KEY_READ, nullptr)},
      {"data without its size", RegQueryValueExA(key, "v", nullptr, nullptr, data, nullptr)},
      {"set without data", RegSetValueExA(key, "v", 0, REG_BINARY, nullptr, 4)},
      {"reserved of set", RegSetValueExA(key, "v", 1, REG_BINARY, data, 4)},
      {"value over the largest size",
       RegSetValueExA(key, "v", 0, REG_BINARY, data, kMaxValueSize + 1)},
      {"value name of 16384",
       RegSetValueExA(key, std::string(16384, 'v').c_str(), 0, REG_BINARY, data, 4)},
      {"enum without a name size",
       RegEnumKeyExA(key, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr)},
      {"enum value data without size",
       RegEnumValueA(key, 0, name, &size, nullptr, nullptr, data, nullptr)},
      {"delete of no subkey", RegDeleteKeyA(key, "")},
      {"notify without filter", RegNotifyChangeKeyValue(key, FALSE, 0, nullptr, TRUE)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, static_cast<LONG>(ERROR_INVALID_PARAMETER)) << c.what;
  // Nothing was truncated into existence; 255 characters are fine.
  EXPECT_EQ(Subkeys(key), std::vector<std::string>{});
  Create(longest.c_str(), nullptr, key);
  EXPECT_EQ(Subkeys(key), std::vector<std::string>{longest});
}

TEST_F(RegistryTest, EnumeratesInCaseInsensitiveOrderAndEndsWith259) {
  HKEY key = Create("Order");
  for (const char* name : {"beta", "Alpha", "gamma", "ALPHA2", "Delta", "_under", "\xe9t\xe9"})
    Create(name, nullptr, key);
  // By upper-cased bytes: "_" (0x5F) sorts after "Z", "\xe9" (upper 0xC9) after ASCII.
  EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "Delta", "gamma",
                                                    "_under", "\xe9t\xe9"}));
  DWORD subkeys = 0, longest = 0;
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &longest, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            0L);
  EXPECT_EQ(subkeys, 7u);
  // In characters without the NUL: "ALPHA2" and "_under" have 6 each.
  EXPECT_EQ(longest, 6u);
  char name[64];
  // Seven keys have the indexes 0 to 6, so 7 is the first one past the end. Index 1 is "ALPHA2",
  // which follows "Alpha" because the shorter name sorts first when the rest is equal.
  EXPECT_EQ(RegEnumKeyA(key, 7, name, sizeof name), static_cast<LONG>(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(RegEnumKeyA(key, 1, name, sizeof name), 0L);
  EXPECT_STREQ(name, "ALPHA2");
}

TEST_F(RegistryTest, TooSmallBuffersGet234WithTheSizeNeeded) {
  HKEY key = Create("Sizes");
  Create("Eleven-long", nullptr, key);
  ASSERT_EQ(SetText(key, "value", "abcdef"), 0L);
  char name[8];
  DWORD size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_MORE_DATA));
  // On ERROR_MORE_DATA the size counts the NUL: 11 characters and 1 make 12. On success, below,
  // the same name reports 11, without it. A caller that allocates from the first number has
  // exactly enough room.
  EXPECT_EQ(size, 12u);
  size = 12;
  char fits[12];
  EXPECT_EQ(RegEnumKeyExA(key, 0, fits, &size, nullptr, nullptr, nullptr, nullptr), 0L);
  EXPECT_EQ(size, 11u);

  BYTE data[4];
  DWORD data_size = sizeof data;
  EXPECT_EQ(RegQueryValueExA(key, "value", nullptr, nullptr, data, &data_size),
            static_cast<LONG>(ERROR_MORE_DATA));
  // For value data the NUL is part of the bytes, so "abcdef" needs 7 whether the call fails for
  // lack of room or, as next, is asked for the size alone with a null buffer, which counts as
  // success.
  EXPECT_EQ(data_size, 7u);
  data_size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "value", nullptr, nullptr, nullptr, &data_size), 0L);
  EXPECT_EQ(data_size, 7u);

  char value_name[3];
  DWORD value_name_size = sizeof value_name;
  EXPECT_EQ(RegEnumValueA(key, 0, value_name, &value_name_size, nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_MORE_DATA));
  // The name "value" has 5 characters and needs 6 with its NUL, by the same rule as for key names.
  EXPECT_EQ(value_name_size, 6u);
}

TEST_F(RegistryTest, ValuesKeepTypeBytesAndNameCase) {
  HKEY key = Create("Values");
  // The length is given because the text holds NULs: "a", NUL, "bc", NUL and the NUL that ends the
  // list make 6 bytes. Without it the string would stop after "a".
  const std::string multi("a\0bc\0\0", 6);
  const std::string binary("\x00\xff\x10", 3);
  const DWORD number = 0x01020304;
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {"Text", REG_SZ, std::string("hello", 6)},
      {"Number", REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4)},
      {"List", REG_MULTI_SZ, multi},
      {"Blob", REG_BINARY, binary},
      {"Empty", REG_BINARY, ""},
      {"", REG_SZ, std::string("default", 8)},
      {"Odd", 0x1234, "xyz"},
  };
  for (const Case& c : cases)
    ASSERT_EQ(RegSetValueExA(key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()),
                             static_cast<DWORD>(c.bytes.size())),
              0L)
        << c.name;
  for (const Case& c : cases) {
    // Each value is looked up under its upper-cased name, so the bytes and type must come back
    // although the spelling differs from the one it was set with. The empty name stays empty and
    // reaches the default value.
    std::string upper(c.name);
    for (char& ch : upper) ch = static_cast<char>(toupper(ch));
    BYTE buffer[64];
    DWORD size = sizeof buffer, type = 0;
    ASSERT_EQ(RegQueryValueExA(key, upper.c_str(), nullptr, &type, buffer, &size), 0L) << c.name;
    // The type is stored as given, even 0x1234, which is none of the REG_ types; the bytes of
    // "Odd" come back without a NUL being added.
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), c.bytes) << c.name;
  }
  // Values enumerate in name order with the case they were made with.
  std::vector<std::string> names;
  char name[32];
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    if (RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
    names.emplace_back(name, size);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"", "Blob", "Empty", "List", "Number", "Odd", "Text"}));
  // Setting again under another case replaces the data and keeps the first name.
  ASSERT_EQ(SetText(key, "TEXT", "new"), 0L);
  // The value was made as "Text", overwritten as "TEXT" and is read as "text". One delete, under a
  // fourth spelling, then has to remove it entirely, which the two lookups after it confirm.
  EXPECT_EQ(Text(key, "text"), "new");
  ASSERT_EQ(RegDeleteValueA(key, "tExT"), 0L);
  LONG error = 0;
  Text(key, "Text", &error);
  EXPECT_EQ(error, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegDeleteValueA(key, "Text"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryTest, DeletingAKeyWithSubkeysIsRefused) {
  HKEY parent = Create("Parent");
  Create("Child\\Grandchild", nullptr, parent);
  // "Child" was created on the way to "Grandchild" and still contains it. A delete does not take
  // subkeys along, so a tree has to be removed from the leaves upwards, as the next two calls do.
  EXPECT_EQ(RegDeleteKeyA(parent, "Child"), static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RegDeleteKeyA(parent, "child\\grandchild"), 0L);
  EXPECT_EQ(RegDeleteKeyA(parent, "CHILD"), 0L);
  EXPECT_EQ(RegDeleteKeyA(parent, "Child"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Subkeys(parent), std::vector<std::string>{});
}

TEST_F(RegistryTest, HandleOfADeletedKeyAnswers1018) {
  // This handle stays open while the key is deleted through its parent. From then on each call
  // that uses it must answer ERROR_KEY_DELETED and not ERROR_FILE_NOT_FOUND, which would suggest
  // that only the value or subkey was missing.
  HKEY victim = Create("Victim");
  ASSERT_EQ(SetText(victim, "v", "x"), 0L);
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Victim"), 0L);
  const LONG deleted = ERROR_KEY_DELETED;
  LONG error = 0;
  Text(victim, "v", &error);
  EXPECT_EQ(error, deleted);
  EXPECT_EQ(SetText(victim, "v", "y"), deleted);
  EXPECT_EQ(RegDeleteValueA(victim, "v"), deleted);
  char name[8];
  EXPECT_EQ(RegEnumKeyA(victim, 0, name, sizeof name), deleted);
  HKEY out = nullptr;
  EXPECT_EQ(RegCreateKeyExA(victim, "sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
            deleted);
  // An empty subkey means the key itself, so this tries to open the deleted key a second time.
  EXPECT_EQ(RegOpenKeyExA(victim, "", 0, KEY_READ, &out), deleted);
  // Closing still succeeds, as the handle outlives its key and has to be released.
  EXPECT_EQ(RegCloseKey(victim), 0L);
  // Already closed above, so it is taken off the list before TearDown closes the rest.
  handles_.erase(std::find(handles_.begin(), handles_.end(), victim));
}

TEST_F(RegistryTest, HandleOpenedForReadingRefusesWrites) {
  Create("Guarded\\Sub");
  HKEY reader = nullptr;
  ASSERT_EQ(Open("Guarded", KEY_READ, &reader), 0L);
  const LONG denied = ERROR_ACCESS_DENIED;
  EXPECT_EQ(SetText(reader, "v", "x"), denied);
  EXPECT_EQ(RegDeleteValueA(reader, "v"), denied);
  // "Sub" exists, so the refusal comes from the rights of the handle and not from a missing key.
  EXPECT_EQ(RegDeleteKeyA(reader, "Sub"), denied);
  HKEY out = nullptr;
  EXPECT_EQ(RegCreateKeyExA(reader, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
            denied);
  // Opening an existing key below it is not a write.
  EXPECT_EQ(RegCreateKeyExA(reader, "Sub", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr), 0L);
  RegCloseKey(out);
  HKEY writer = nullptr;
  ASSERT_EQ(Open("Guarded", KEY_WRITE, &writer), 0L);
  LONG error = 0;
  Text(writer, "v", &error);
  // The write to "v" was refused above, so there is no such value. The answer is still denied and
  // not ERROR_FILE_NOT_FOUND: the right to query is checked before the value is looked for.
  EXPECT_EQ(error, denied);
}

TEST_F(RegistryTest, ConnectFindsMachinesByEveryFormOfTheirName) {
  ASSERT_EQ(AddMachine("STORE2", "TARNWICK"), 0u);
  ASSERT_EQ(AddMachine("STORE3", ""), 0u);
  ASSERT_EQ(SetMachineOnline("store3", false), 0u);
  struct Case {
    const char* machine;
    HKEY root;
    LONG result;
  } cases[] = {
      {nullptr, HKEY_LOCAL_MACHINE, 0},
      {"", HKEY_LOCAL_MACHINE, 0},
      {"LOCALPC", HKEY_LOCAL_MACHINE, 0},
      {"\\\\localpc", HKEY_LOCAL_MACHINE, 0},
      {"STORE2", HKEY_LOCAL_MACHINE, 0},
      {"\\\\Store2", HKEY_USERS, 0},
      {"\\\\STORE2", HKEY_PERFORMANCE_DATA, 0},
      {"STORE9", HKEY_LOCAL_MACHINE, ERROR_BAD_NETPATH},
      {"\\\\STORE3", HKEY_LOCAL_MACHINE, ERROR_BAD_NETPATH},
      {"STORE2", HKEY_CURRENT_USER, ERROR_INVALID_HANDLE},
  };
  // KEY starts as null in each round and is closed only if the call set it, so the refused cases
  // leave nothing behind. The cases cover null, "" and the local name, with and without leading
  // backslashes, an unknown machine, one that is offline and a root that cannot be reached
  // remotely.
  for (const Case& c : cases) {
    HKEY key = nullptr;
    EXPECT_EQ(RegConnectRegistryA(c.machine, c.root, &key), c.result)
        << (c.machine ? c.machine : "(null)");
    if (key) {
      EXPECT_EQ(RegCloseKey(key), 0L);
    }
  }
  EXPECT_EQ(RegConnectRegistryA("STORE2", HKEY_LOCAL_MACHINE, nullptr),
            static_cast<LONG>(ERROR_INVALID_PARAMETER));
}

TEST_F(RegistryTest, EveryMachineHasItsOwnRegistry) {
  ASSERT_EQ(AddMachine("STORE2", ""), 0u);
  HKEY remote = nullptr;
  ASSERT_EQ(RegConnectRegistryA("\\\\STORE2", HKEY_LOCAL_MACHINE, &remote), 0L);
  handles_.push_back(remote);
  HKEY there = Create("SOFTWARE\\Only", nullptr, remote);
  ASSERT_EQ(SetText(there, "where", "STORE2"), 0L);
  HKEY here = nullptr;
  // The same path on the local machine is missing, so the write through the remote root went to
  // the other registry alone.
  EXPECT_EQ(Open("SOFTWARE\\Only", KEY_READ, &here), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(RemoveMachine("STORE2"), 0u);
  EXPECT_EQ(RegConnectRegistryA("STORE2", HKEY_LOCAL_MACHINE, &here),
            static_cast<LONG>(ERROR_BAD_NETPATH));
  // Removing the machine takes its keys with it. A handle opened earlier then behaves like that of
  // any deleted key, while a new connection fails because the name is no longer found.
  EXPECT_EQ(SetText(there, "where", "x"), static_cast<LONG>(ERROR_KEY_DELETED));
}

TEST_F(RegistryTest, CurrentUserIsOneHivePerUserBelowUsers) {
  HKEY mine = Create("Control Panel\\International", nullptr, HKEY_CURRENT_USER);
  ASSERT_EQ(SetText(mine, "sDecimal", ","), 0L);
  HKEY through_users = nullptr;
  // The same key by its other route: the user's hive is a subkey of HKEY_USERS named after the
  // user. The comma written through HKEY_CURRENT_USER must be readable here.
  ASSERT_EQ(Open("TESTER\\Control Panel\\International", KEY_READ, &through_users, HKEY_USERS), 0L);
  EXPECT_EQ(Text(through_users, "sDecimal"), ",");
  // HKEY_CURRENT_USER follows the user name at the time of the call, so after this change the same
  // path leads into another hive, where the key does not exist.
  setenv("ZARVEL_USERNAME", "other", 1);
  HKEY theirs = nullptr;
  EXPECT_EQ(Open("Control Panel\\International", KEY_READ, &theirs, HKEY_CURRENT_USER),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // The environment belongs to the whole process, so the name is put back for the tests that run
  // after this one.
  setenv("ZARVEL_USERNAME", "tester", 1);
}

TEST_F(RegistryTest, EnumerationSeesChangesMadeBetweenSteps) {
  HKEY key = Create("Changing");
  Create("b", nullptr, key);
  char name[8];
  ASSERT_EQ(RegEnumKeyA(key, 0, name, sizeof name), 0L);
  EXPECT_STREQ(name, "b");
  Create("a", nullptr, key);
  // Index 0 was "b" a moment ago and is "a" now, since an index counts in the current order and is
  // not a fixed position. A caller that deletes while it enumerates has to ask for index 0 again
  // rather than count up.
  ASSERT_EQ(RegEnumKeyA(key, 0, name, sizeof name), 0L);
  EXPECT_STREQ(name, "a");
  ASSERT_EQ(RegDeleteKeyA(key, "a"), 0L);
  ASSERT_EQ(RegDeleteKeyA(key, "b"), 0L);
  EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof name), static_cast<LONG>(ERROR_NO_MORE_ITEMS));
}

class NotifyTest : public RegistryTest {
 protected:
  // A manual-reset event, not signalled at first: once set it stays set, so a test can wait after
  // the change without missing it.
  void SetUp() override { event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  void TearDown() override {
    CloseHandle(event_);
    // The base version closes the collected keys; an override without this call would leave them
    // open.
    RegistryTest::TearDown();
  }
  bool Signalled(DWORD ms) { return WaitForSingleObject(event_, ms) == WAIT_OBJECT_0; }
  HANDLE event_ = nullptr;
};

TEST_F(NotifyTest, ValueChangeSignalsTheEvent) {
  HKEY key = Create("Watched");
  ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event_, TRUE), 0L);
  // The short wait shows that registering the watch does not itself set the event. The long one
  // below is an upper limit, and returns as soon as the signal arrives.
  EXPECT_FALSE(Signalled(100));
  ASSERT_EQ(SetText(key, "v", "x"), 0L);
  EXPECT_TRUE(Signalled(5000));
}

TEST_F(NotifyTest, SubtreeWatchSeesNewKeysBelow) {
  HKEY key = Create("Tree\\Branch");
  HKEY tree = nullptr;
  // The watch sits on "Tree" while the new key appears below "Branch", two levels down. It is seen
  // only because the subtree argument is TRUE.
  ASSERT_EQ(Open("Tree", KEY_READ, &tree), 0L);
  ASSERT_EQ(RegNotifyChangeKeyValue(tree, TRUE, REG_NOTIFY_CHANGE_NAME, event_, TRUE), 0L);
  // A value change is not watched by this filter.
  ASSERT_EQ(SetText(key, "v", "x"), 0L);
  EXPECT_FALSE(Signalled(100));
  Create("Leaf", nullptr, key);
  EXPECT_TRUE(Signalled(5000));
}

TEST_F(NotifyTest, ClosingTheHandleSignalsTheEvent) {
  // Created directly and not through the fixture, because the test closes the handle itself and it
  // must not be on TearDown's list.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Closed", 0, nullptr, 0, KEY_READ, nullptr, &key,
                            nullptr),
            0L);
  ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event_, TRUE), 0L);
  ASSERT_EQ(RegCloseKey(key), 0L);
  // A wait of 0 only looks at the event, so the signal must already be there when RegCloseKey
  // returns.
  EXPECT_TRUE(Signalled(0));
}

TEST_F(RegistryTest, StoreThatMayOnlyBeReadRefusesEveryWriteWith5) {
  HKEY key = Create("Kept");
  ASSERT_EQ(SetText(key, "v", "before"), 0L);
  RegCloseKey(key);
  handles_.clear();
  // The key and its value are written before this point, as nothing can be set up afterwards.
  store_.MakeReadOnly();

  const LONG denied = ERROR_ACCESS_DENIED;
  HKEY reader = nullptr;
  // Opening with full rights still works on a read-only store. The refusal comes with each write,
  // and reads through the same handle go on.
  ASSERT_EQ(Open("Kept", KEY_ALL_ACCESS, &reader), 0L);
  EXPECT_EQ(Text(reader, "v"), "before");
  EXPECT_EQ(SetText(reader, "v", "after"), denied);
  EXPECT_EQ(RegDeleteValueA(reader, "v"), denied);
  HKEY out = nullptr;
  EXPECT_EQ(RegCreateKeyExA(reader, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr),
            denied);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Kept"), denied);
  EXPECT_EQ(AddMachine("STORE2", ""), static_cast<DWORD>(denied));
  EXPECT_EQ(Text(reader, "v"), "before");
  RegCloseKey(reader);
  store_.MakeWritable();
}

}  // namespace
}  // namespace zarvel::host

namespace zarvel::host {
namespace {

TEST_F(RegistryTest, PerformanceDataHandleServesOnlyValueQueries) {
  ASSERT_EQ(AddMachine("STORE2", ""), 0u);
  HKEY perf = nullptr;
  ASSERT_EQ(RegConnectRegistryA("STORE2", HKEY_PERFORMANCE_DATA, &perf), 0L);
  DWORD size = 0;
  // Whatever the publisher answers is passed through (nothing is published here).
  EXPECT_EQ(RegQueryValueExA(perf, "Counter 009", nullptr, nullptr, nullptr, &size),
            static_cast<LONG>(QueryPerformanceValue("STORE2", "Counter 009", nullptr, nullptr, &size)));
  char name[8];
  HKEY out = nullptr;
  // Key functions and value writes get ERROR_INVALID_HANDLE here, because this handle stands for
  // performance data and has no subkeys.
  EXPECT_EQ(RegEnumKeyA(perf, 0, name, sizeof name), static_cast<LONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegOpenKeyExA(perf, "Sub", 0, KEY_READ, &out), static_cast<LONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegSetValueExA(perf, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1),
            static_cast<LONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegCloseKey(perf), 0L);
  // The first close released the handle, so a second one no longer recognises it.
  EXPECT_EQ(RegCloseKey(perf), static_cast<LONG>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace zarvel::host

namespace zarvel::host {
namespace {

TEST_F(RegistryTest, ThreadsShareTheStoreAndOneHandle) {
  HKEY shared = Create("Threads");
  constexpr int kThreads = 4, kKeys = 40;
  std::vector<std::thread> threads;
  // Each thread writes only to its own slot and the slots are read after the joins, so no lock is
  // needed. A failure also ends that thread's loop.
  std::vector<LONG> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kKeys && failures[t] == 0; ++i) {
        // Names such as "T0-0" and "T3-39" differ between threads, so each create makes a key of
        // its own.
        std::string name = std::string("T").append(std::to_string(t)).append("-").append(std::to_string(i));
        HKEY key = nullptr;
        LONG e = RegCreateKeyExA(shared, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr);
        if (e == 0) e = RegSetValueExA(key, "v", 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(name.c_str()),
                                       static_cast<DWORD>(name.size() + 1));
        if (key) RegCloseKey(key);
        // A walk of the shared handle while the others add to it.
        char found[32];
        // Runs until the call returns something other than 0. If the create or the set has already
        // failed, the loop is skipped and its error is kept.
        for (DWORD at = 0; e == 0;) e = RegEnumKeyA(shared, at++, found, sizeof found);
        // Running out of names is the normal end of a walk and counts as success. The number of
        // names is not checked here, because the other threads are still adding.
        failures[t] = e == ERROR_NO_MORE_ITEMS ? 0 : e;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<LONG>(kThreads, 0));
  // 4 threads with 40 keys each make 160. A smaller number would mean that a create reported
  // success but was lost.
  EXPECT_EQ(Subkeys(shared).size(), static_cast<size_t>(kThreads * kKeys));
}

TEST_F(RegistryTest, SubkeyValuesAreReadAndWrittenInOneCall) {
  HKEY base = Create("OneCall");
  DWORD disposition = 0;
  const BYTE data[] = {'a', 'b', 0};
  ASSERT_EQ(SetSubkeyValue(base, "New\\Deep", "Data", REG_SZ, data, 3, &disposition), 0L);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  // The same key in another case: it is opened this time, and its data is replaced by 2 bytes
  // without a NUL. That is why the first case below expects a size of 2.
  ASSERT_EQ(SetSubkeyValue(base, "new\\deep", "Data", REG_SZ, data, 2, &disposition), 0L);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  // An empty subkey addresses BASE itself.
  ASSERT_EQ(SetSubkeyValue(base, "", "Top", REG_SZ, data, 3), 0L);
  EXPECT_EQ(Text(base, "Top"), "ab");

  struct Case {
    const char* subkey;
    const char* value;
    LONG error;
    bool key_found;
    DWORD size;
  } const cases[] = {
      {"New\\Deep", "DATA", 0, true, 2},
      {"New\\Deep", "Other", ERROR_FILE_NOT_FOUND, true, 0},
      {"New\\None", "Data", ERROR_FILE_NOT_FOUND, false, 0},
      {"", "Top", 0, true, 3},
      {"a\\\\b", "Data", ERROR_INVALID_PARAMETER, false, 0},
  };
  for (const Case& c : cases) {
    char buffer[8] = {};
    DWORD size = sizeof buffer, type = 0;
    // Starts as the opposite of the expected answer, so a call that leaves it alone fails the
    // check.
    bool found = !c.key_found;
    EXPECT_EQ(QuerySubkeyValue(base, c.subkey, c.value, &type, reinterpret_cast<BYTE*>(buffer),
                               &size, &found),
              c.error)
        << c.subkey;
    if (c.error == 0) {
      EXPECT_EQ(size, c.size) << c.subkey;
    }
    // With a malformed path there is no answer to whether the key exists, so FOUND is not checked
    // for that case.
    if (c.error != ERROR_INVALID_PARAMETER) {
      EXPECT_EQ(found, c.key_found) << c.subkey;
    }
  }
  // Too small a buffer: ERROR_MORE_DATA and the size, as RegQueryValueExA.
  char small[1];
  DWORD size = sizeof small;
  EXPECT_EQ(QuerySubkeyValue(base, "", "Top", nullptr, reinterpret_cast<BYTE*>(small), &size),
            static_cast<LONG>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 3u);
  // Creating needs the right to; a batch reads several values at once.
  HKEY reader = nullptr;
  // May set values but not create subkeys. The next two calls show the difference: "Other" would
  // have to be created and is refused, while "New\Deep" exists and can be written.
  ASSERT_EQ(Open("OneCall", KEY_READ | KEY_SET_VALUE, &reader), 0L);
  EXPECT_EQ(SetSubkeyValue(reader, "Other", "Data", REG_SZ, data, 3),
            static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(SetSubkeyValue(reader, "New\\Deep", "Data", REG_SZ, data, 3), 0L);
  std::vector<SubkeyValueRead> reads(3);
  reads[0].subkey = "New\\Deep";
  reads[0].value = "Data";
  // The subkey is left unset, so this entry reads a value of the key the handle stands for.
  reads[1].value = "Top";
  reads[2].subkey = "Other";
  reads[2].value = "Data";
  // The call as a whole succeeds although one key is missing; each entry carries its own error,
  // which has to be checked separately.
  ASSERT_EQ(QuerySubkeyValues(reader, &reads), 0L);
  // Three bytes, the NUL included, as the last write to this value passed 3.
  EXPECT_EQ(reads[0].data, std::string("ab", 3));
  EXPECT_EQ(reads[1].error, 0L);
  EXPECT_EQ(reads[2].error, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // "Other" is absent, so the refused call did not leave an empty key behind.
  EXPECT_EQ(Subkeys(base), std::vector<std::string>{"New"});
}

TEST_F(RegistryTest, TransactionScopeCommitsOrUndoesEveryCallInIt) {
  HKEY base = Create("Scope");
  // The first round leaves the scope without Commit and is undone; the second commits. The key
  // read after the loop is therefore the one from the second round.
  for (bool commit : {false, true}) {
    RegistryTransaction transaction(base);
    ASSERT_EQ(transaction.error(), 0L);
    HKEY key = Create("Scope\\Made");
    ASSERT_EQ(SetText(key, "Data", "x"), 0L);
    if (commit) {
      EXPECT_EQ(transaction.Commit(), 0L);
    }
  }
  HKEY made = nullptr;
  ASSERT_EQ(Open("Scope\\Made", KEY_READ, &made), 0L);
  EXPECT_EQ(Text(made, "Data"), "x");
  EXPECT_EQ(Subkeys(base), std::vector<std::string>{"Made"});
  // A scope on an unknown handle does not begin. The constructor cannot return the error, so it is
  // asked for with error(), and Commit repeats it.
  RegistryTransaction invalid(reinterpret_cast<HKEY>(0x7777));
  EXPECT_EQ(invalid.error(), static_cast<LONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(invalid.Commit(), static_cast<LONG>(ERROR_INVALID_HANDLE));
}

// Counts and enumerations are kept per handle while nothing is written; inside
// a scope (whose writes are not yet committed) the thread still sees its own.
TEST_F(RegistryTest, KeptCountsAndNamesFollowWritesAlsoInsideAScope) {
  HKEY base = Create("KeptInScope");
  auto subkeys = [&] {
    DWORD count = 0;
    EXPECT_EQ(RegQueryInfoKeyA(base, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              0L);
    return count;
  };
  // These two reads come before the first write, so that an empty count and an empty list can be
  // kept. The next create goes through a path from the root and not through BASE, and must still
  // be noticed by this handle.
  EXPECT_EQ(subkeys(), 0u);
  EXPECT_EQ(Subkeys(base), std::vector<std::string>{});
  Create("KeptInScope\\A");
  EXPECT_EQ(subkeys(), 1u);
  {
    RegistryTransaction transaction(base);
    ASSERT_EQ(transaction.error(), 0L);
    // Read once inside the scope before writing, so that a count kept from here would be caught by
    // the check after "B" is made.
    EXPECT_EQ(subkeys(), 1u);
    EXPECT_EQ(Subkeys(base), std::vector<std::string>{"A"});
    Create("KeptInScope\\B");
    EXPECT_EQ(subkeys(), 2u);
    EXPECT_EQ(Subkeys(base), (std::vector<std::string>{"A", "B"}));
  }  // undone
  // Back to 1 after the undo: the 2 seen inside the scope must not have been kept.
  EXPECT_EQ(subkeys(), 1u);
  EXPECT_EQ(Subkeys(base), std::vector<std::string>{"A"});
}

// A scope holds the store while another thread's enumeration of the same handle
// waits for it: the scope's own enumeration of that handle must not wait for
// the other thread in turn.
TEST_F(RegistryTest, AScopeEnumeratesAHandleAnotherThreadIsWaitingOn) {
  HKEY base = Create("Shared");
  Create("Shared\\A");
  SetText(base, "v", "1");
  std::promise<void> scope_open;
  std::promise<void> walked;
  std::thread scope_thread([&] {
    RegistryTransaction transaction(base);
    scope_open.set_value();
    // Long enough for the other thread to take the handle's cache and wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char name[16];
    DWORD size = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(base, 0, name, &size, nullptr, nullptr, nullptr, nullptr), 0L);
    // The call before set SIZE to 1, the length of "A". The value name "v" needs 2 with its NUL,
    // so without this line the call would answer ERROR_MORE_DATA.
    size = sizeof name;
    EXPECT_EQ(RegEnumValueA(base, 0, name, &size, nullptr, nullptr, nullptr, nullptr), 0L);
    walked.set_value();
  });
  // The second thread starts only after the scope is open, so the scope holds the store first.
  scope_open.get_future().wait();
  std::thread other([&] {
    char name[16];
    DWORD size = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(base, 0, name, &size, nullptr, nullptr, nullptr, nullptr), 0L);
  });
  // WALKED is set once both enumerations in the scope are done. Without a time limit a deadlock
  // would hang the run, and the joins below could not return either, so the process is ended
  // instead.
  if (walked.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "the scope's enumeration waits for the thread that waits for the scope";
    std::_Exit(1);  // the two threads never end
  }
  scope_thread.join();
  other.join();
}

TEST_F(RegistryTest, ChangeCounterMovesWithEveryWrite) {
  HKEY key = Create("Counted");
  uint64_t before = 0, after = 0;
  ASSERT_EQ(RegistryChangeCounter(key, &before), 0L);
  ASSERT_EQ(RegistryChangeCounter(key, &after), 0L);
  // Reading the counter does not move it, so two readings with no write between them are equal.
  EXPECT_EQ(after, before);
  ASSERT_EQ(SetText(key, "v", "1"), 0L);
  // Read through another handle than the one written to: a write to one key must show up here as
  // well. The test asks for a different number and does not depend on the size of the step.
  ASSERT_EQ(RegistryChangeCounter(HKEY_LOCAL_MACHINE, &after), 0L);
  EXPECT_NE(after, before);
  EXPECT_EQ(RegistryChangeCounter(reinterpret_cast<HKEY>(0x7777), &after),
            static_cast<LONG>(ERROR_INVALID_HANDLE));
}

}  // namespace
}  // namespace zarvel::host
