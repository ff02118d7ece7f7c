/*
 * Runs the "ConnectedAPI" check and its reset against a temporary store holding the machine
 * STORE2, which starts without the Server key. One fixture helper writes the value with any type
 * and length, the other reads it back as text that tells a missing key from a missing value. The
 * last two tests keep one reader across changes, made through registry calls and then through a
 * second store connection, to show that a kept answer gives way once the store changes.
 */
#include "api/connected_api.h"

#include <gtest/gtest.h>

#include <string>

#include "zarvel_names.h"
#include "platform/store/machines.h"
#include "platform/registry/registry.h"
#include "platform/store/store.h"
#include "tests/support/test_store.h"

namespace zarvel::api {
namespace {

class ConnectedApiTest : public ::testing::Test {
 protected:
  // As a member it exists before SetUp adds the machine, and each test gets a fresh one.
  host::TempStore store_;
  void SetUp() override {
    ASSERT_EQ(host::AddMachine("STORE2", ""), ERROR_SUCCESS);
  }

  // Sets "ConnectedAPI" on STORE2 to BYTES of TYPE (creating the Server key).
  void SetValue(DWORD type, const std::string& bytes) {
    HKEY root = nullptr;
    HKEY key = nullptr;
    ASSERT_EQ(RegConnectRegistryA("STORE2", HKEY_LOCAL_MACHINE, &root), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExA(root, kServerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, kConnectedApiValue, 0, type,
                             reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
    RegCloseKey(root);
  }

  // "ConnectedAPI" of STORE2 as type:bytes, or "missing" / "no key".
  static std::string Value() {
    HKEY root = nullptr;
    HKEY key = nullptr;
    // ASSERT cannot be used in a function returning a string, so a failed connection yields a text
    // that no test expects.
    if (RegConnectRegistryA("STORE2", HKEY_LOCAL_MACHINE, &root) != ERROR_SUCCESS) return "?";
    std::string result = "no key";
    if (RegOpenKeyExA(root, kServerKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      char data[16];
      DWORD type = 0;
      DWORD size = sizeof(data);
      // The explicit size keeps zero bytes in the result: a DWORD 0 reads as "4:" and four NULs. A
      // value over 16 bytes would fail the query and show as "missing".
      result = RegQueryValueExA(key, kConnectedApiValue, nullptr, &type,
                                reinterpret_cast<LPBYTE>(data), &size) == ERROR_SUCCESS
                   ? std::to_string(type) + ":" + std::string(data, size)
                   : "missing";
      RegCloseKey(key);
    }
    RegCloseKey(root);
    return result;
  }
};

TEST_F(ConnectedApiTest, OnlyFourBytesThatAreNotAllZeroSayYes) {
  const struct {
    const char* what;
    DWORD type;
    std::string bytes;
    bool yes;
  } cases[] = {
      {"dword 1", REG_DWORD, std::string("\1\0\0\0", 4), true},
      {"dword 0", REG_DWORD, std::string(4, '\0'), false},
      {"high byte only", REG_DWORD, std::string("\0\0\0\1", 4), true},
      {"type not checked", REG_BINARY, std::string("\0\2\0\0", 4), true},
      {"shorter value", REG_BINARY, std::string("\1", 1), true},
      {"longer than 4 bytes", REG_BINARY, std::string("\1\0\0\0\0", 5), false},
  };
  // Each case overwrites the same value. The single byte 1 says yes because the reader's other
  // three bytes start at zero; five bytes overflow its 4-byte buffer, so the query fails and the
  // answer is no.
  for (const auto& c : cases) {
    SetValue(c.type, c.bytes);
    EXPECT_EQ(ServiceTakesRequests("STORE2"), c.yes) << c.what;
  }
}

TEST_F(ConnectedApiTest, NothingToReadIsNoAndCreatesNothing) {
  EXPECT_FALSE(ServiceTakesRequests("STORE2"));
  EXPECT_EQ(Value(), "no key");
  EXPECT_FALSE(ServiceTakesRequests("NOSUCH"));
  // The value says yes before the machine goes offline, so the last "no" can only come from the
  // lost connection.
  SetValue(REG_DWORD, std::string("\1\0\0\0", 4));
  ASSERT_EQ(host::SetMachineOnline("STORE2", false), ERROR_SUCCESS);
  EXPECT_FALSE(ServiceTakesRequests("STORE2"));
}

TEST_F(ConnectedApiTest, ResetWritesDwordZero) {
  // Starts as a two-byte binary that counts as yes, so the reset has to replace type, length and
  // content.
  SetValue(REG_BINARY, std::string("\1\1", 2));
  ResetConnectedApi("STORE2");
  EXPECT_EQ(Value(), std::string("4:\0\0\0\0", 6));
  EXPECT_FALSE(ServiceTakesRequests("STORE2"));
}

TEST_F(ConnectedApiTest, ResetWithoutTheKeyChangesNothing) {
  ResetConnectedApi("STORE2");
  EXPECT_EQ(Value(), "no key");
  ResetConnectedApi("NOSUCH");  // ignored
}

}  // namespace
TEST_F(ConnectedApiTest, ASessionsReaderFollowsTheValueTheProductAndTheServer) {
  ConnectedApiReader reader;
  EXPECT_FALSE(reader.ServiceTakesRequests("STORE2"));  // no product yet
  EXPECT_EQ(Value(), "no key");
  SetValue(REG_DWORD, std::string("\1\0\0\0", 4));     // installed later
  EXPECT_TRUE(reader.ServiceTakesRequests("STORE2"));
  // Written through another handle: the counter moves, so the inline answer no longer holds and
  // Ask reads again through the key it kept open.
  SetValue(REG_DWORD, std::string(4, '\0'));             // changed under the open key
  EXPECT_FALSE(reader.ServiceTakesRequests("STORE2"));
  // Asking about another server replaces the reader's key, so the next question about STORE2 has
  // to open its key anew.
  EXPECT_FALSE(reader.ServiceTakesRequests("LOCALPC"));   // another server
  SetValue(REG_DWORD, std::string("\1\0\0\0", 4));
  EXPECT_TRUE(reader.ServiceTakesRequests("STORE2"));

  // The Server key deleted and made again under the open handle.
  HKEY root = nullptr;
  ASSERT_EQ(RegConnectRegistryA("STORE2", HKEY_LOCAL_MACHINE, &root), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyA(root, kServerKey), ERROR_SUCCESS);
  RegCloseKey(root);
  // The read through the old handle fails with something other than a missing value, so Ask tries
  // a fresh open, finds no key and keeps none. The next call can then find the new key.
  EXPECT_FALSE(reader.ServiceTakesRequests("STORE2"));
  SetValue(REG_DWORD, std::string("\2\0\0\0", 4));
  EXPECT_TRUE(reader.ServiceTakesRequests("STORE2"));
}

TEST_F(ConnectedApiTest, AReusedAnswerSeesEveryChangeOfAnotherConnection) {
  // The value must exist as 0 rather than be absent along with its key: without an open key the
  // reader keeps no answer, and the statement count below would not stay the same.
  SetValue(REG_DWORD, std::string(4, '\0'));
  ConnectedApiReader reader;
  EXPECT_FALSE(reader.ServiceTakesRequests("STORE2"));
  // Asked again with nothing written: answered without a statement.
  DWORD error = 0;
  std::shared_ptr<host::Store> here = host::CurrentStore(&error);
  ASSERT_NE(here, nullptr);
  uint64_t statements = here->Statistics(false).statements;
  EXPECT_FALSE(reader.ServiceTakesRequests("STORE2"));
  EXPECT_EQ(here->Statistics(false).statements, statements);
  // Another connection to the store (as another process has) sets it: the very
  // next check sees it, each way.
  std::shared_ptr<host::Store> other = test::OtherConnection(*here);
  ASSERT_NE(other, nullptr);
  host::MachineRoots roots;
  ASSERT_EQ(other->FindMachine("STORE2", &roots), 0u);
  std::vector<std::string_view> path = {"SOFTWARE", "Tarnwick", "Zarvel", "Server"};
  host::KeyId server = 0;
  ASSERT_EQ(other->OpenPath(roots.hklm, path, false, &server, nullptr), 0u);
  // The kept answer is "no" at the start and each round flips the value, so a stale answer fails
  // in every round.
  for (bool yes : {true, false, true}) {
    // Taken before the write, as afterwards it might already include the change.
    uint64_t seen = here->ChangeCounter();
    ASSERT_EQ(other->SetValue(server, kConnectedApiValue, REG_DWORD,
                              std::string(yes ? "\1\0\0\0" : "\0\0\0\0", 4)),
              0u);
    test::HearOtherConnection(*here, seen);
    EXPECT_EQ(reader.ServiceTakesRequests("STORE2"), yes);
  }
}

}  // namespace zarvel::api
