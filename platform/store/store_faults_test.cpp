// Failures of the store on purpose: a forwarding store that makes the Nth write
// fail, to check that the registry passes the error on unchanged and that what
// is built on it stays consistent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/store/store.h"
#include "tests/support/forwarding_store.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

constexpr DWORD kDiskFull = 112;

// Forwards to a real store; the write numbered fail_at (1 = the next) and every
// one after it answer kDiskFull, without reaching the store.
class FaultyStore : public test::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  int fail_at = 0;  // 0: never

  DWORD AddMachine(std::string_view n, std::string_view d) override {
    return Fails() ? kDiskFull : real_->AddMachine(n, d);
  }
  DWORD RemoveMachine(std::string_view n) override { return Fails() ? kDiskFull : real_->RemoveMachine(n); }
  DWORD SetMachineOnline(std::string_view n, bool o) override {
    return Fails() ? kDiskFull : real_->SetMachineOnline(n, o);
  }
  DWORD OpenPath(KeyId base, const std::vector<std::string_view>& c, bool create, KeyId* key,
                 bool* created) override {
    // A walk that finds every level writes nothing.
    DWORD e = real_->OpenPath(base, c, false, key, created);
    if (e != ERROR_FILE_NOT_FOUND || !create) return e;
    return Fails() ? kDiskFull : real_->OpenPath(base, c, true, key, created);
  }
  DWORD DeleteSubkey(KeyId p, std::string_view n) override {
    return Fails() ? kDiskFull : real_->DeleteSubkey(p, n);
  }
  DWORD DeleteTree(KeyId k) override { return Fails() ? kDiskFull : real_->DeleteTree(k); }
  DWORD SetValue(KeyId k, std::string_view n, DWORD t, std::string_view d) override {
    return Fails() ? kDiskFull : real_->SetValue(k, n, t, d);
  }
  DWORD DeleteValue(KeyId k, std::string_view n) override {
    return Fails() ? kDiskFull : real_->DeleteValue(k, n);
  }
  DWORD WritePathValue(KeyId b, const std::vector<std::string_view>& c, bool create,
                       std::string_view n, DWORD t, std::string_view d, KeyId* k,
                       bool* created) override {
    return Fails() ? kDiskFull : real_->WritePathValue(b, c, create, n, t, d, k, created);
  }
  DWORD CreateSubkeys(KeyId p, const std::vector<std::string>& n) override {
    return Fails() ? kDiskFull : real_->CreateSubkeys(p, n);
  }
  DWORD AppendUsage(KeyId p, const std::vector<UsageRecord>& r) override {
    return Fails() ? kDiskFull : real_->AppendUsage(p, r);
  }
  DWORD CompactUsage(KeyId p, const UsageCompaction& b) override {
    return Fails() ? kDiskFull : real_->CompactUsage(p, b);
  }

 private:
  bool Fails() {
    if (fail_at == 0) return false;
    if (fail_at > 1) {
      --fail_at;
      return false;
    }
    return true;  // the Nth write and every one after it
  }
};

class StoreFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD error = 0;
    std::shared_ptr<Store> real = CurrentStore(&error);  // with the local computer in it
    ASSERT_NE(real, nullptr);
    faulty_ = std::make_shared<FaultyStore>(real);
    InstallStoreForTesting(faulty_);
  }
  std::string Text(HKEY key, const char* name) {
    char buffer[64] = {};
    DWORD size = sizeof buffer;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size))
      return "(none)";
    return buffer;
  }

  TempStore store_;
  std::shared_ptr<FaultyStore> faulty_;
};

TEST_F(StoreFaultsTest, FailedWritesReturnTheStoresErrorAndChangeNothing) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            0L);
  ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("old"), 4), 0L);
  faulty_->fail_at = 1;
  const LONG full = kDiskFull;
  EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("new"), 4), full);
  EXPECT_EQ(RegDeleteValueA(key, "v"), full);
  HKEY sub = reinterpret_cast<HKEY>(1);
  DWORD disposition = 0;
  EXPECT_EQ(RegCreateKeyExA(key, "A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub,
                            &disposition),
            full);
  EXPECT_EQ(sub, nullptr);
  EXPECT_EQ(disposition, 0u);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "K"), full);
  // Opening what exists needs no write.
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "K", 0, nullptr, 0, KEY_READ, nullptr, &sub,
                            &disposition),
            0L);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(sub);
  faulty_->fail_at = 0;
  EXPECT_EQ(Text(key, "v"), "old");
  char name[8];
  EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof name), static_cast<LONG>(ERROR_NO_MORE_ITEMS));
  RegCloseKey(key);
}

}  // namespace
}  // namespace zarvel::host
