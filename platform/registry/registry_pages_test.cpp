// Enumeration by index over pages of subkey names: whatever another connection
// writes between two steps, and wherever a step lands (across page boundaries,
// backwards, far ahead), index I names what a full listing of the key names
// at I at that moment, as one list read per step would.
#include <gtest/gtest.h>

#include <cstdio>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/store/machines.h"
#include "platform/store/store.h"
#include "tests/support/forwarding_store.h"
#include "tests/support/test_store.h"

namespace zarvel::host {
namespace {

constexpr DWORD kPage = kSubkeyPageSize;

class RegistryPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Paged", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key_, nullptr),
              0L);
    ASSERT_EQ(StoreKeyOf(key_, 0, &here_, &id_), 0L);
    other_ = test::OtherConnection(*here_);
    ASSERT_NE(other_, nullptr);
  }
  void TearDown() override { RegCloseKey(key_); }

  // Names N0000, N0002, ...: room for others between them.
  void Fill(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(Name(2 * i));
    ASSERT_EQ(CreateSubkeys(key_, names), 0L);
  }
  static std::string Name(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "N%04d", n);
    return name;
  }
  // A write by the other connection, heard here before it returns.
  void Other(const std::function<DWORD(Store&)>& write) {
    uint64_t seen = here_->ChangeCounter();
    ASSERT_EQ(write(*other_), 0u);
    test::HearOtherConnection(*here_, seen);
  }
  DWORD AddOther(const std::string& name) {
    return other_->OpenPath(id_, {name}, true, &scratch_, nullptr);
  }
  // What a full listing names now.
  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    EXPECT_EQ(other_->ListSubkeys(id_, &names), 0u);
    return names;
  }
  // Step INDEX, against what LISTING names there.
  void ExpectStep(DWORD index, const std::vector<std::string>& listing) {
    char name[64];
    DWORD size = sizeof name;
    LONG e = RegEnumKeyExA(key_, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (index >= listing.size()) {
      EXPECT_EQ(e, static_cast<LONG>(ERROR_NO_MORE_ITEMS)) << "index " << index;
      return;
    }
    ASSERT_EQ(e, 0L) << "index " << index;
    EXPECT_EQ(std::string(name, size), listing[index]) << "index " << index;
  }
  DWORD Count() {
    DWORD count = 0;
    EXPECT_EQ(RegQueryInfoKeyA(key_, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              0L);
    return count;
  }

  TempStore store_;
  HKEY key_ = nullptr;
  std::shared_ptr<Store> here_, other_;
  int64_t id_ = 0;
  KeyId scratch_ = 0;
};

TEST_F(RegistryPagesTest, AWalkSeesAtEveryStepWhatAFullListingNamesWhileAnotherConnectionWrites) {
  Fill(2 * kPage + 40);
  // Before step I, the other connection writes: where the page kept ends
  // (I = kPage, and after the read at kPage + 10, at 2 * kPage + 10) and
  // inside it, before the step's name (a skip or a repeat) and after it.
  std::map<DWORD, std::function<DWORD(Store&)>> writes = {
      {kPage, [&](Store& s) { return s.DeleteSubkey(id_, "N0000"); }},
      {kPage + 10, [&](Store&) { return AddOther("N0001"); }},
      {kPage + 20, [&](Store&) { return AddOther(Name(2 * kPage + 31)); }},
      {2 * kPage + 10, [&](Store&) { return AddOther("N0003"); }},
      {2 * kPage + 12, [&](Store& s) { return s.SetValue(id_, "v", REG_SZ, "no name changes"); }},
      {2 * kPage + 15, [&](Store& s) { return s.DeleteSubkey(id_, Name(2 * (2 * kPage + 39))); }},
  };
  std::vector<std::string> listing = Listing();
  DWORD index = 0;
  for (; index <= listing.size(); ++index) {
    if (auto write = writes.find(index); write != writes.end()) {
      Other(write->second);
      listing = Listing();
    }
    ExpectStep(index, listing);
  }
  EXPECT_EQ(listing.size(), 2 * kPage + 41);
  EXPECT_EQ(Count(), listing.size());
  // Backwards across the pages, then jumps, with nothing written meanwhile.
  for (DWORD at = static_cast<DWORD>(listing.size()); at-- > 0;) ExpectStep(at, listing);
  for (DWORD at : {DWORD{0}, 2 * kPage + 100, 2 * kPage, DWORD{1}, kPage, kPage - 1, 2 * kPage + 38})
    ExpectStep(at, listing);
}

// Counts the pages the registry reads.
class PageCountingStore : public test::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  DWORD ListSubkeysPage(KeyId k, std::string_view a, uint64_t s, size_t l,
                        std::vector<std::string>* n, uint64_t* g) override {
    ++pages;
    return ForwardingStore::ListSubkeysPage(k, a, s, l, n, g);
  }
  std::atomic<int> pages{0};
};

TEST_F(RegistryPagesTest, WritesThatLeaveTheNamesAloneKeepThePagesRead) {
  Fill(2 * kPage + 10);
  auto counting = std::make_shared<PageCountingStore>(here_);
  InstallStoreForTesting(counting);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Paged", 0, KEY_ALL_ACCESS, &key), 0L);
  std::swap(key, key_);  // the steps below go to the handle on the counting store
  const std::vector<std::string> listing = Listing();
  for (DWORD index = 0; index <= listing.size(); ++index) ExpectStep(index, listing);
  EXPECT_EQ(counting->pages.load(), 3);
  // A value of the key itself, and names of another key: no page is read again.
  ASSERT_EQ(RegSetValueExA(key_, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), 0L);
  Other([&](Store& s) { return s.SetValue(id_, "w", REG_SZ, "y"); });
  HKEY elsewhere = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Elsewhere\\Below", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &elsewhere, nullptr),
            0L);
  RegCloseKey(elsewhere);
  for (DWORD index : {kPage + 3, DWORD{0}, 2 * kPage + 9, 2 * kPage + 10}) ExpectStep(index, listing);
  EXPECT_EQ(counting->pages.load(), 3);
  // A name of the key: the step is read again.
  Other([&](Store&) { return AddOther("N0001"); });
  ExpectStep(5, Listing());
  EXPECT_EQ(counting->pages.load(), 4);
  std::swap(key, key_);
  RegCloseKey(key);
  CloseCurrentStore();
}

TEST_F(RegistryPagesTest, EdgesOfPagesAndKeys) {
  // No subkeys; exactly one page; one page and one more name.
  for (DWORD count : {DWORD{0}, kPage, kPage + 1}) {
    Other([&](Store& s) { return s.DeleteTree(id_); });
    RegCloseKey(key_);
    SetUp();
    Fill(static_cast<int>(count));
    std::vector<std::string> listing = Listing();
    ASSERT_EQ(listing.size(), count);
    for (DWORD index = 0; index <= count + 1; ++index) ExpectStep(index, listing);
    EXPECT_EQ(Count(), count);
    // Asked again at the end and past it, after a change: still the end.
    Other([&](Store& s) { return s.SetValue(id_, "v", REG_SZ, "x"); });
    ExpectStep(count, listing);
    ExpectStep(count + kPage, listing);
  }
  // A change that empties the key while a walk stands in its middle.
  ExpectStep(kPage - 3, Listing());
  Other([&](Store& s) {
    for (const std::string& name : Listing())
      if (DWORD e = s.DeleteSubkey(id_, name)) return e;
    return DWORD{0};
  });
  ExpectStep(kPage - 2, {});
  ExpectStep(0, {});
  // The key itself deleted: every step tells it.
  Other([&](Store& s) { return s.DeleteTree(id_); });
  char name[64];
  for (DWORD index : {DWORD{0}, DWORD{5}}) {
    DWORD size = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(key_, index, name, &size, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_KEY_DELETED));
  }
}

TEST_F(RegistryPagesTest, InsideATransactionScopeEachStepSeesTheScopesOwnWrites) {
  Fill(kPage + 2);
  ExpectStep(kPage, Listing());
  {
    RegistryTransaction transaction(key_);
    ASSERT_EQ(transaction.error(), 0L);
    HKEY added = nullptr;
    ASSERT_EQ(RegCreateKeyExA(key_, "A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &added, nullptr),
              0L);
    RegCloseKey(added);
    char name[64];
    DWORD size = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(key_, 0, name, &size, nullptr, nullptr, nullptr, nullptr), 0L);
    EXPECT_STREQ(name, "A");
    size = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(key_, kPage + 1, name, &size, nullptr, nullptr, nullptr, nullptr), 0L);
    EXPECT_EQ(std::string(name), Name(2 * kPage));
  }  // undone
  ExpectStep(0, Listing());
  ExpectStep(kPage + 1, Listing());
  ExpectStep(kPage + 2, Listing());
}

}  // namespace
}  // namespace zarvel::host
