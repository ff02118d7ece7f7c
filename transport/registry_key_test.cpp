/*
 * Exercises RegistryKey against a store held by the fixture: opening local and remote keys, moving
 * down into subkeys and back, walking names, typed and raw values, change notices and security
 * attributes. SetUp opens one key for the test to work through, and tests add separate wrappers
 * where independence or a closed state matters. Data passes through the store, so what one wrapper
 * writes another can read. Order matters within a test: a walk needs its First call before Next,
 * and a leave undoes the latest enter.
 */
#include "transport/registry_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/events.h"
#include "platform/store/machines.h"
#include "tests/support/test_store.h"

namespace zarvel::transport {
namespace {

using host::TempStore;

class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument asks for the key to be created if it is missing. A fatal failure here
    // keeps the test body from running on a closed key.
    ASSERT_EQ(key_.Open(nullptr, HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", KEY_ALL_ACCESS, true), 0L);
  }
  // Starts a new walk, so it must not be called in the middle of another one on the same key.
  // Names are copied because the returned pointer may be a buffer that the next call overwrites.
  std::vector<std::string> Subkeys(RegistryKey& key) {
    std::vector<std::string> names;
    for (const char* n = key.FirstSubkey(); n; n = key.NextSubkey()) names.emplace_back(n);
    return names;
  }

  // Declared before key_ so that it is constructed first and destroyed last; the key is then never
  // used without its store.
  TempStore store_;
  RegistryKey key_;
};

TEST_F(RegistryKeyTest, OpenWithoutCreateOfAMissingKeyLeavesTheWrapperClosed) {
  RegistryKey key;
  EXPECT_EQ(key.Open(nullptr, HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing", KEY_READ, false),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(key.is_open());
  // STORE9 was not added as a machine, so the failure is about the network path and not about the
  // key.
  EXPECT_EQ(key.Open("STORE9", HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_READ, false),
            static_cast<LONG>(ERROR_BAD_NETPATH));
  EXPECT_FALSE(key.is_open());
  // Closing a wrapper that never opened anything succeeds.
  EXPECT_EQ(key.Close(), 0L);
}

TEST_F(RegistryKeyTest, OpenReachesARemoteMachineByNameWithOrWithoutBackslashes) {
  // The machine must be known before Open can reach it by name.
  ASSERT_EQ(host::AddMachine("STORE2", ""), 0u);
  RegistryKey remote;
  ASSERT_EQ(remote.Open("\\\\STORE2", HKEY_LOCAL_MACHINE, "SOFTWARE\\Remote", KEY_ALL_ACCESS, true),
            0L);
  ASSERT_EQ(remote.WriteText("where", "STORE2"), 0L);
  RegistryKey again;
  // The same key is reached without the leading backslashes and in another letter case, for both
  // the machine and the path.
  ASSERT_EQ(again.Open("store2", HKEY_LOCAL_MACHINE, "software\\remote", KEY_READ, false), 0L);
  std::optional<std::string> where;
  again.ReadText("where", &where);
  EXPECT_EQ(where, "STORE2");
  RegistryKey local;
  // The key exists on STORE2 alone, which shows that the remote write did not land on the local
  // machine.
  EXPECT_EQ(local.Open(nullptr, HKEY_LOCAL_MACHINE, "SOFTWARE\\Remote", KEY_READ, false),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryKeyTest, EnterCreatesMissingKeysAndLeaveReturns) {
  DWORD disposition = 0;
  ASSERT_EQ(key_.EnterSubkey("New", KEY_READ, &disposition), 0L);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  EXPECT_EQ(key_.depth(), 1u);
  ASSERT_EQ(key_.LeaveSubkey(), 0L);
  // Key names ignore letter case, so "new" finds the key made as "New" and the disposition changes
  // from created to opened.
  ASSERT_EQ(key_.EnterSubkey("new", KEY_READ, &disposition), 0L);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  ASSERT_EQ(key_.LeaveSubkey(), 0L);
  EXPECT_EQ(key_.LeaveSubkey(), 0L);  // nothing entered
  // One key remains, spelled as it was when created.
  EXPECT_EQ(Subkeys(key_), std::vector<std::string>{"New"});
}

TEST_F(RegistryKeyTest, EnterWithBackslashesWalksSeveralLevelsAndLeaveComesBack) {
  HKEY base = key_.handle();
  // A path of three names is a single enter: one LeaveSubkey returns from C straight to the
  // starting key, not to B.
  ASSERT_EQ(key_.EnterSubkey("A\\B\\C", RegistryKey::kWriteAccess), 0L);
  ASSERT_EQ(key_.WriteText("at", "C"), 0L);
  ASSERT_EQ(key_.LeaveSubkey(), 0L);
  EXPECT_EQ(key_.handle(), base);
  ASSERT_EQ(key_.EnterSubkey("A", KEY_READ), 0L);
  // Walking A shows that the intermediate levels really were nested: B lies below A, and C is not
  // a direct child.
  EXPECT_EQ(Subkeys(key_), std::vector<std::string>{"B"});
}

TEST_F(RegistryKeyTest, FailedEnterKeepsTheCurrentKeyAndStack) {
  ASSERT_EQ(key_.EnterSubkey("Level", KEY_READ), 0L);
  HKEY level = key_.handle();
  // A key opened for reading cannot create below it.
  EXPECT_EQ(key_.EnterSubkey("Deeper", KEY_READ), static_cast<LONG>(ERROR_ACCESS_DENIED));
  // A failed enter must not replace the current handle or push a level, otherwise the next leave
  // would return to the wrong key.
  EXPECT_EQ(key_.handle(), level);
  EXPECT_EQ(key_.depth(), 1u);
  // A registry key name holds at most 255 characters, so 256 is one too many and is refused as a
  // bad parameter.
  EXPECT_EQ(key_.EnterSubkey(std::string(256, 'x').c_str(), KEY_READ),
            static_cast<LONG>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(key_.depth(), 1u);
}

TEST_F(RegistryKeyTest, CloseAfterSeveralEntersClosesEveryKey) {
  // Collects the base handle and the three entered ones, four in total, to check them after the
  // wrapper has let go of them.
  std::vector<HKEY> handles{key_.handle()};
  for (const char* name : {"One", "Two", "Three"}) {
    ASSERT_EQ(key_.EnterSubkey(name, KEY_ALL_ACCESS), 0L);
    handles.push_back(key_.handle());
  }
  EXPECT_EQ(key_.Close(), 0L);
  EXPECT_FALSE(key_.is_open());
  EXPECT_EQ(key_.depth(), 0u);
  // Closing a handle again fails as invalid, which proves that Close released the keys on the
  // stack as well as the current one.
  for (HKEY h : handles) EXPECT_EQ(RegCloseKey(h), static_cast<LONG>(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryKeyTest, CreateAndDeleteSubkeys) {
  // Creates both levels of the path but does not enter them, so the depth stays 0.
  ASSERT_EQ(key_.CreateSubkey("Made\\Inner", KEY_READ), 0L);
  EXPECT_EQ(key_.depth(), 0u);
  // A key that still has subkeys cannot be deleted. Inner has to go first, then Made.
  EXPECT_EQ(key_.DeleteSubkey("Made"), static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(key_.DeleteSubkey("Made\\Inner"), 0L);
  EXPECT_EQ(key_.DeleteSubkey("Made"), 0L);
  EXPECT_EQ(key_.CountSubkeys(), 0u);
}

TEST_F(RegistryKeyTest, OpenChildIsIndependent) {
  // Starts at a value that is not success, so the check for 0 below shows that OpenChild wrote it.
  LONG error = -1;
  std::unique_ptr<RegistryKey> child = key_.OpenChild("Child", KEY_ALL_ACCESS, &error);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(error, 0L);
  EXPECT_EQ(key_.depth(), 0u);
  ASSERT_EQ(child->WriteNumber("n", 7), 0L);
  // The child holds its own handle and goes on working after the parent closes.
  key_.Close();
  int32_t n = 0;
  // The default is -1, so a result of 7 can come only from the stored value.
  child->ReadNumber("n", &n, -1);
  EXPECT_EQ(n, 7);
  RegistryKey closed;
  // A closed parent gives no child, and the reason arrives through the error argument.
  EXPECT_EQ(closed.OpenChild("x", KEY_READ, &error), nullptr);
  EXPECT_EQ(error, static_cast<LONG>(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryKeyTest, EnumeratesSubkeysAndValuesInThePlatformsOrder) {
  EXPECT_EQ(key_.FirstSubkey(), nullptr);
  EXPECT_EQ(key_.FirstValue(), nullptr);
  // Names are created out of order on purpose. The walk returns them sorted without regard to
  // case: Alpha, beta, Gamma, where a plain byte comparison would put beta last.
  for (const char* name : {"beta", "Alpha", "Gamma"}) ASSERT_EQ(key_.CreateSubkey(name, KEY_READ), 0L);
  for (const char* name : {"z", "Y", "x"}) ASSERT_EQ(key_.WriteText(name, ""), 0L);
  EXPECT_EQ(key_.CountSubkeys(), 3u);
  EXPECT_EQ(key_.CountValues(), 3u);
  EXPECT_EQ(Subkeys(key_), (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
  std::vector<std::string> values;
  for (const char* n = key_.FirstValue(); n; n = key_.NextValue()) values.emplace_back(n);
  EXPECT_EQ(values, (std::vector<std::string>{"x", "Y", "z"}));
  RegistryKey closed;
  // A closed key counts as empty instead of failing.
  EXPECT_EQ(closed.CountSubkeys(), 0u);
  EXPECT_EQ(closed.FirstSubkey(), nullptr);
}

TEST_F(RegistryKeyTest, NextSubkeyGrowsItsBufferForANameAddedLater) {
  ASSERT_EQ(key_.CreateSubkey("a", KEY_READ), 0L);
  ASSERT_STREQ(key_.FirstSubkey(), "a");  // the buffer's recorded size is now 2
  std::string longer(3000, 'b');
  // The new name has 255 characters, the longest allowed, and sorts after "a", so it still lies
  // ahead of the walk. It needs 256 bytes with its NUL, far more than the 2 recorded.
  ASSERT_EQ(key_.CreateSubkey(longer.substr(0, 255).c_str(), KEY_READ), 0L);
  const char* next = key_.NextSubkey();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(std::string(next), longer.substr(0, 255));
  EXPECT_EQ(key_.NextSubkey(), nullptr);
}

TEST_F(RegistryKeyTest, SubkeysDeliveredIntoTheCallersBufferKeepTheLastName) {
  for (const char* name : {"ab", "abc", "abcdefgh"}) ASSERT_EQ(key_.CreateSubkey(name, KEY_READ), 0L);
  char kept[5] = "old";  // holds a name of four bytes at most
  key_.DeliverSubkeysInto(kept, sizeof kept);
  EXPECT_EQ(key_.NextSubkey(), nullptr);  // no First call yet
  // The pointer itself is compared: the walk hands back the caller's buffer, not one of its own.
  EXPECT_EQ(key_.FirstSubkey(), kept);
  EXPECT_STREQ(kept, "ab");
  EXPECT_EQ(key_.NextSubkey(), kept);
  EXPECT_STREQ(kept, "abc");
  // A name that does not fit ends the walk and leaves the last one delivered.
  EXPECT_EQ(key_.NextSubkey(), nullptr);
  EXPECT_STREQ(kept, "abc");
  ASSERT_EQ(key_.DeleteSubkey("abcdefgh"), 0L);
  EXPECT_EQ(key_.NextSubkey(), nullptr);  // the end
  EXPECT_STREQ(kept, "abc");
  EXPECT_EQ(Subkeys(key_), (std::vector<std::string>{"ab", "abc"}));
}

TEST_F(RegistryKeyTest, TypedReadsGiveTheDefaultWhenMissingOrOfAnotherType) {
  ASSERT_EQ(key_.WriteText("text", "hello"), 0L);
  ASSERT_EQ(key_.WriteNumber("number", -2), 0L);
  ASSERT_EQ(key_.WriteBytes("bytes", "\x01\x02", 2), 0L);
  // The literal's own NUL is the fifth byte, so the list is stored as "a", "b" and the empty
  // string that ends it.
  ASSERT_EQ(key_.WriteStringList("list", "a\0b\0", 5), 0L);

  // Read number of a REG_SZ value returns the default.
  int32_t n = 0;
  key_.ReadNumber("text", &n, 42);
  EXPECT_EQ(n, 42);
  key_.ReadNumber("missing", &n, 43);
  EXPECT_EQ(n, 43);
  uint32_t u = 0;
  // The stored 32 bits of -2 are read back unsigned as 0xFFFFFFFE.
  key_.ReadNumber("number", &u, 0u);
  EXPECT_EQ(u, 0xFFFFFFFEu);
  int8_t small = 0;
  // The narrower type keeps the low byte, 0xFE, which is -2 as a signed byte.
  key_.ReadNumber("number", &small, int8_t{0});
  EXPECT_EQ(small, -2);
  // An unsigned source is widened with zeros, so 0xFE reads back as 254 and not as 0xFFFFFFFE.
  ASSERT_EQ(key_.WriteNumber("unsigned", uint8_t{0xFE}), 0L);
  key_.ReadNumber("unsigned", &u, 0u);
  EXPECT_EQ(u, 0xFEu);

  std::optional<std::string> got;
  EXPECT_EQ(key_.ReadText("text", &got, "dflt"), 0L);
  EXPECT_EQ(got, "hello");
  key_.ReadText("number", &got, "dflt");
  EXPECT_EQ(got, "dflt");
  // With no default given, a missing value leaves the optional empty, which differs from an empty
  // string.
  key_.ReadText("missing", &got);
  EXPECT_EQ(got, std::nullopt);

  key_.ReadStringList("list", &got);
  EXPECT_EQ(got, std::string("a\0b\0", 5));
  key_.ReadStringList("text", &got, "d\0", 3);
  EXPECT_EQ(got, std::string("d\0", 3));
  key_.ReadStringList("missing", &got);
  EXPECT_EQ(got, std::nullopt);

  key_.ReadBytes("text", &got);  // any type
  // The bytes come back as stored, with the text's terminating NUL as the sixth.
  EXPECT_EQ(got, std::string("hello", 6));
  key_.ReadBytes("missing", &got, "\x09", 1);
  EXPECT_EQ(got, "\x09");
}

TEST_F(RegistryKeyTest, ReadsIntoBuffersNeverOverrunThem) {
  ASSERT_EQ(key_.WriteText("text", "hello"), 0L);
  // Stored raw to get a REG_SZ value of four bytes with no NUL, which WriteText is not used for
  // here.
  ASSERT_EQ(key_.SetRaw("unterminated", REG_SZ, reinterpret_cast<const BYTE*>("abcd"), 4), 0L);
  ASSERT_EQ(key_.WriteBytes("bytes", "\x01\x02\x03", 3), 0L);
  ASSERT_EQ(key_.WriteStringList("list", "ab\0\0", 4), 0L);
  // Expected bytes show what a read leaves behind. "hello" needs 6 bytes, so with 5 the default
  // "d" takes two and three keep the 0x7f fill. If the default does not fit either, just a NUL is
  // written. For unterminated "abcd" in 4 bytes the data has already arrived when the default
  // replaces it, hence "x", NUL, "cd".
  struct Case {
    const char* what;
    std::function<void(char*, DWORD)> read;
    DWORD size;
    std::string expected;  // the buffer's bytes after the read
  } cases[] = {
      {"text that fits", [&](char* b, DWORD s) { key_.ReadTextInto("text", b, s, "d"); }, 6,
       std::string("hello\0", 6)},
      {"text too long: default",
       [&](char* b, DWORD s) { key_.ReadTextInto("text", b, s, "d"); }, 5,
       std::string("d\0llo", 5).substr(0, 2) + std::string("\x7f\x7f\x7f", 3)},
      {"default too long too",
       [&](char* b, DWORD s) { key_.ReadTextInto("text", b, s, "dflt"); }, 4,
       std::string("\0\x7f\x7f\x7f", 4)},
      {"unterminated text gets a NUL",
       [&](char* b, DWORD s) { key_.ReadTextInto("unterminated", b, s); }, 5,
       std::string("abcd\0", 5)},
      {"unterminated text without room",
       [&](char* b, DWORD s) { key_.ReadTextInto("unterminated", b, s, "x"); }, 4,
       std::string("x\0cd", 4)},
      {"binary zero-filled",
       [&](char* b, DWORD s) { key_.ReadBytesInto("bytes", reinterpret_cast<BYTE*>(b), s); }, 5,
       std::string("\x01\x02\x03\0\0", 5)},
      {"binary of another type: default",
       [&](char* b, DWORD s) {
         // The value is text, not binary, so the one default byte is copied and the rest of the
         // buffer is zeroed: 05 00 00.
         key_.ReadBytesInto("text", reinterpret_cast<BYTE*>(b), s, "\x05", 1);
       },
       3, std::string("\x05\0\0", 3)},
      {"list that fits", [&](char* b, DWORD s) { key_.ReadStringListInto("list", b, s); }, 4,
       std::string("ab\0\0", 4)},
      {"list too long: default",
       [&](char* b, DWORD s) { key_.ReadStringListInto("list", b, s, "z\0", 2); }, 3,
       std::string("z\0\x7f", 3)},
  };
  for (const Case& c : cases) {
    // Four bytes beyond the stated size act as a guard. The 0x7f fill makes untouched bytes
    // distinguishable from written zeros.
    std::vector<char> buffer(c.size + 4, '\x7f');
    c.read(buffer.data(), c.size);
    EXPECT_EQ(std::string(buffer.data(), c.size), c.expected) << c.what;
    EXPECT_EQ(std::string(buffer.data() + c.size, 4), std::string(4, '\x7f')) << c.what;
  }
}

TEST_F(RegistryKeyTest, RawOperationsPassResultsThrough) {
  BYTE data[4];
  DWORD size = sizeof data, type = 0;
  EXPECT_EQ(key_.QueryRaw("missing", &type, data, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(key_.DeleteValue("missing"), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // The type number is stored as given, with no check that it is one the typed reads know.
  ASSERT_EQ(key_.SetRaw("v", 99, reinterpret_cast<const BYTE*>("abcdef"), 6), 0L);
  EXPECT_EQ(key_.QueryRaw("v", &type, data, &size), static_cast<LONG>(ERROR_MORE_DATA));
  // Six bytes do not fit in four, so the size reports what a large enough buffer would need.
  EXPECT_EQ(size, 6u);
  // Value names ignore letter case too: "V" deletes "v".
  EXPECT_EQ(key_.DeleteValue("V"), 0L);
}

TEST_F(RegistryKeyTest, WatchSignalsOnChange) {
  // Manual reset and not signalled at first, so the wait below can succeed only once something has
  // set the event.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The watch must be in place before the change is made, and the call returns at once because the
  // event carries the notice.
  ASSERT_EQ(key_.Watch(true, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, event), 0L);
  RegistryKey other;
  ASSERT_EQ(other.Open(nullptr, HKEY_LOCAL_MACHINE, "SOFTWARE\\Test\\Deep\\Er", KEY_ALL_ACCESS,
                       true),
            0L);
  // The time limit turns a lost notice into a failure instead of a hang.
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  CloseHandle(event);
}

// Counts how often attributes are requested. It hands out a pointer to its own member, so it must
// live as long as a key may ask it.
class CountingProvider : public SecurityProvider {
 public:
  LPSECURITY_ATTRIBUTES SecurityAttributes() override {
    ++calls;
    return &attributes;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  int calls = 0;
};

TEST_F(RegistryKeyTest, SecurityProviderIsAskedWhenKeysAreCreated) {
  EXPECT_EQ(key_.security_provider(), nullptr);
  CountingProvider provider;
  key_.set_security_provider(&provider);
  EXPECT_EQ(key_.security_provider(), &provider);
  ASSERT_EQ(key_.CreateSubkey("Secured", KEY_READ), 0L);
  ASSERT_EQ(key_.EnterSubkey("Secured2", KEY_ALL_ACCESS), 0L);
  std::unique_ptr<RegistryKey> child = key_.OpenChild("Inner", KEY_READ);
  ASSERT_NE(child, nullptr);
  // A child takes over its parent's provider.
  EXPECT_EQ(child->security_provider(), &provider);
  // One request each for CreateSubkey, EnterSubkey and OpenChild. The open in SetUp came before
  // the provider was set and does not count.
  EXPECT_EQ(provider.calls, 3);
}

}  // namespace
}  // namespace zarvel::transport
