/*
 * Tests property sets from object to store and back: objects are saved into global memory blocks,
 * moved through the clipboard, a file, the registry or a resource, then loaded and compared. Save
 * and Load wrap CCPropSetFormat with a fresh Factory, which turns class identifiers into objects
 * while loading. The fixture frees the blocks given to Keep after the test. Other tests compare
 * the bytes with the layout, damage blocks to see them refused, and provoke the stores' error
 * codes.
 */
#include "classlib/prop_set_stores.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "classlib/classlib_codes.h"
#include "classlib/data_type_kinds.h"
#include "classlib/prop_set_format.h"
#include "classlib/prop_set_layout.h"
#include "platform/desktop/clipboard.h"
#include "tests/support/test_store.h"
#include "platform/kernel/version.h"

using namespace zarvel;

namespace {

// Default set identifier of Save and Load. Both sides have to name the same one, or the load
// leaves its target alone.
constexpr uint32_t kSetId = 0x5E7;
constexpr uint32_t kDataTypeClass = 0x8410000;
constexpr uint32_t kHolderClass = 0x7100;

// The factory of the sets in these tests.
class Factory : public CCPersistent {
 public:
  // Defined after Holder, because it makes Holders while Holder itself contains a Factory.
  std::unique_ptr<CCPersistent> CreateSubobject(uint32_t classId) override;
};

// A root that holds a collection of display attributes and a descriptor.
class Holder : public CCPersistent {
 public:
  // Only items made by a load are destroyed here. In a Holder filled by hand the items belong to
  // the test, and destroying them would hit objects it still owns.
  ~Holder() override {
    if (loadedAttrs) DestroyItems(attrs.get());  // loaded items belong to the loader
  }
  // Runs for saving and loading alike, with the format deciding the direction, so the property
  // numbers 1 to 3 are written once and cannot differ between the two.
  void ExchangeProperties(CCPropSetFormat* f, PropSetSection* s) override {
    f->ExchangeName(s, 1, this);
    // The flag needs both a nonzero result and a loading format; after a save the items still
    // belong to whoever added them.
    if (f->ExchangeCollection(s, 2, &attrs, DBDisplayAttr::kClassId, &factory) != 0 &&
        f->IsLoading())
      loadedAttrs = true;
    f->ExchangeObject(s, 3, &type, kDataTypeClass, &factory, false);
  }
  // Counted, so that a test can tell one call from none or several.
  void AfterLoad() override { ++afterLoads; }
  Factory factory;
  std::unique_ptr<CCCollection> attrs;
  bool loadedAttrs = false;
  std::unique_ptr<DBDataType> type;
  int afterLoads = 0;
};

// Makes an empty object whose properties are then read from the set. An identifier outside the
// list gives null, meaning that no object is made.
std::unique_ptr<CCPersistent> Factory::CreateSubobject(uint32_t classId) {
  switch (classId) {
    case DBDisplayAttr::kClassId: return std::make_unique<DBDisplayAttr>();
    case kDataTypeClass: return std::make_unique<DBDataTypeDouble>();
    case kHolderClass: return std::make_unique<Holder>();
    default: return nullptr;
  }
}

// Returns a new block that the caller has to free, usually through Keep, or null when the format
// refuses to save. Defaults are not written, so the set holds little more than what differs from
// them.
template <class T>
HGLOBAL Save(std::unique_ptr<T>& root, uint32_t classId, uint32_t setId = kSetId) {
  CCPropSetFormat f(false, false);
  Factory factory;
  HGLOBAL block = nullptr;
  f.SaveToGlobal(&block, setId, &root, classId, &factory);
  return block;
}

// When the set is refused, root keeps the object it had; tests rely on this by comparing the
// pointer before and after.
template <class T>
void Load(HGLOBAL block, std::unique_ptr<T>& root, uint32_t classId, uint32_t setId = kSetId) {
  CCPropSetFormat f(true, false);
  Factory factory;
  f.LoadFromGlobal(block, setId, &root, classId, &factory);
}

// The values have to differ from the defaults, since defaults are left out of the set and would
// come back even if nothing had been stored. Decimals is 6 against a default of 3, and
// thousandsSep is 0 against a blank.
std::unique_ptr<DBDisplayAttr> SampleAttrs() {
  auto a = std::make_unique<DBDisplayAttr>();
  a->decimals = 6;
  a->thousandsSep = 0;
  a->clock24 = 0;
  DBDisplayAttr::SetText(a->pmText, "nachm.");
  return a;
}

void ExpectSample(const DBDisplayAttr* a) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(6, a->decimals);
  EXPECT_EQ(0, a->thousandsSep);
  EXPECT_EQ(0, a->clock24);
  EXPECT_STREQ("nachm.", a->pmText);
}

uint32_t U32At(HGLOBAL block, size_t offset) {
  uint32_t v = 0;
  // Copied bytewise, so the offset needs no alignment.
  std::memcpy(&v, static_cast<const uint8_t*>(GlobalLock(block)) + offset, 4);
  GlobalUnlock(block);
  return v;
}

class StoresTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has ended the test early, so kept blocks are freed in that case too.
  void TearDown() override {
    for (HGLOBAL b : blocks_) GlobalFree(b);
  }
  HGLOBAL Keep(HGLOBAL b) {
    blocks_.push_back(b);
    return b;
  }
  zarvel::host::TempStore store_;
  std::vector<HGLOBAL> blocks_;
};

// These 17 bytes begin with "not ", which read as N gives 0x20746F6E, far more than the block
// holds.
const char kResourceSet[] = "not a set at all";
ZARVEL_RESOURCE(kBadResource, RT_RCDATA, "NotASet", kResourceSet, sizeof kResourceSet);

}  // namespace

TEST_F(StoresTest, TheSetLayout) {
  auto attrs = SampleAttrs();
  HGLOBAL block = Keep(Save(attrs, DBDisplayAttr::kClassId));
  ASSERT_NE(nullptr, block);
  const uint32_t n = U32At(block, 0);
  // At least, not exactly: the platform may round the block up beyond the 4 bytes of N plus the
  // set.
  EXPECT_GE(GlobalSize(block), n + 4u);
  // Skips N, so the offsets below are set offsets as in the layout table.
  const auto* set = static_cast<const uint8_t*>(GlobalLock(block)) + 4;
  EXPECT_STREQ("pbrkvxqm>WN", reinterpret_cast<const char*>(set));
  uint32_t word;
  std::memcpy(&word, set + 12, 4);
  EXPECT_EQ(0x20000u | (GetVersion() & 0xFFFF), word);
  std::memcpy(&word, set + 16, 4);
  EXPECT_EQ(kSetId, word);
  // The mark 0xFFFE is stored low byte first.
  EXPECT_EQ(0xFE, set[20]);
  EXPECT_EQ(0xFF, set[21]);
  EXPECT_EQ(0, set[22]);
  EXPECT_EQ(0, set[23]);
  std::memcpy(&word, set + 24, 4);
  // The outer length counts what follows its own field: 24 bytes of header and 4 of the field
  // itself are left out, giving n - 28.
  EXPECT_EQ(n - 28, word);
  std::memcpy(&word, set + 28, 4);
  EXPECT_EQ(DBDisplayAttr::kClassId, word);
  std::memcpy(&word, set + 32, 4);
  EXPECT_EQ(kSetId, word);
  std::memcpy(&word, set + 36, 4);
  EXPECT_EQ(0x40u, word);
  uint32_t rootLength;
  std::memcpy(&rootLength, set + 40, 4);
  // The root section's length field sits at 40 and counts from 44 to the end of the set. This
  // agrees with the outer length: 4 for the identifier, 8 for the entry header, 4 for the length
  // field and L make n - 28, so L is n - 44.
  EXPECT_EQ(n, rootLength + 44);
  GlobalUnlock(block);
}

// Moves BLOCK through the store named WHAT and back; the block read is kept.
int32_t ThroughStore(const std::string& what, HGLOBAL block, const std::string& dir, HGLOBAL* out) {
  if (what == "clipboard") {
    int32_t r = WriteSetToClipboard(block);
    // A write error is returned at once, so a stale set in the store cannot pass for the one just
    // written.
    return r != 0 ? r : ReadSetFromClipboard(out);
  }
  if (what == "file") {
    const std::string file = dir + "/set.bin";
    int32_t r = WriteSetToFile(file.c_str(), block);
    return r != 0 ? r : ReadSetFromFile(file.c_str(), out);
  }
  if (what == "registry") {
    int32_t r = WriteSetToRegistry(HKEY_CURRENT_USER, "Software\\Sets", "Set", block);
    return r != 0 ? r : ReadSetFromRegistry(HKEY_CURRENT_USER, "Software\\Sets", "Set", out);
  }
  // A resource linked in with the bytes of the block, as a program would hold them.
  // The table keeps pointers to names and bytes: lists keep them in place.
  static std::list<std::vector<uint8_t>> linked;
  // The list outlives the single test, so its size keeps growing and gives each registration a new
  // name: Set0, Set1 and so on.
  static std::list<std::string> names;
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  // Takes the full block size, like the other stores, and not just N plus 4.
  linked.emplace_back(bytes, bytes + GlobalSize(block));
  GlobalUnlock(block);
  names.push_back("Set" + std::to_string(names.size()));
  zarvel::host::RegisterResource(RT_RCDATA, names.back().c_str(), linked.back().data(),
                                 static_cast<DWORD>(linked.back().size()));
  return ReadSetFromResource(nullptr, names.back().c_str(), out);
}

const char* const kStores[] = {"clipboard", "file", "registry", "resource"};

TEST_F(StoresTest, ADataTypeWithItsAttributesThroughEveryStore) {
  std::unique_ptr<DBDataType> type = std::make_unique<DBDataTypeDouble>();
  auto attrs = SampleAttrs();
  type->SetDisplayAttr(attrs.get());
  HGLOBAL block = Keep(Save(type, kDataTypeClass));
  ASSERT_NE(nullptr, block);
  for (const char* store : kStores) {
    HGLOBAL back = nullptr;
    ASSERT_EQ(0, ThroughStore(store, block, store_.dir(), &back)) << store;
    Keep(back);
    // N is compared and not the block size, which may be rounded up differently on the way back.
    EXPECT_EQ(U32At(block, 0), U32At(back, 0)) << store;  // N survives
    // Starts out null, so the object checked below can only come from the factory.
    std::unique_ptr<DBDataType> loaded;
    Load(back, loaded, kDataTypeClass);
    ASSERT_NE(nullptr, loaded) << store;
    EXPECT_EQ(kKindDouble, loaded->KindIndex());
    EXPECT_EQ(8u, loaded->ValueSize());
    ExpectSample(loaded->GetDisplayAttr());
  }
}

// The same round trip with the attributes as the root object instead of nested in a data type.
TEST_F(StoresTest, DisplayAttributesThroughEveryStore) {
  auto attrs = SampleAttrs();
  HGLOBAL block = Keep(Save(attrs, DBDisplayAttr::kClassId));
  for (const char* store : kStores) {
    HGLOBAL back = nullptr;
    ASSERT_EQ(0, ThroughStore(store, block, store_.dir(), &back)) << store;
    Keep(back);
    std::unique_ptr<DBDisplayAttr> loaded;
    Load(back, loaded, DBDisplayAttr::kClassId);
    ExpectSample(loaded.get());
  }
}

TEST_F(StoresTest, ResourcesThatAreMissingOrNoSet) {
  // Starts non-null to show that a failed read clears it.
  HGLOBAL back = reinterpret_cast<HGLOBAL>(1);
  EXPECT_EQ(kErrResourceFind, ReadSetFromResource(nullptr, "Missing", &back));
  EXPECT_EQ(nullptr, back);
  // The store hands over the bytes without judging them; it is the load below that refuses them.
  ASSERT_EQ(0, ReadSetFromResource(nullptr, "NotASet", &back));
  Keep(back);
  std::unique_ptr<DBDisplayAttr> none;
  Load(back, none, DBDisplayAttr::kClassId);
  EXPECT_EQ(nullptr, none);
}

TEST_F(StoresTest, CollectionsNestedObjectsAndAfterLoad) {
  auto holder = std::make_unique<Holder>();
  holder->SetName("holder");
  holder->attrs = std::make_unique<CCCollection>();
  // Both items stay with the test, one by pointer and one as a local. The holder's destructor
  // leaves them alone because loadedAttrs is false.
  auto first = SampleAttrs();
  DBDisplayAttr second;
  // Differs from the 6 of the first item, so the checks below also prove that the order of the
  // collection is kept.
  second.decimals = 1;
  holder->attrs->Add(first.get());
  holder->attrs->Add(&second);
  holder->type = std::make_unique<DBDataTypeDouble>();
  HGLOBAL block = Keep(Save(holder, kHolderClass));
  std::unique_ptr<Holder> back;
  Load(block, back, kHolderClass);
  ASSERT_NE(nullptr, back);
  EXPECT_STREQ("holder", back->Name());
  // Once for the root, although the set also holds nested objects.
  EXPECT_EQ(1, back->afterLoads);
  ASSERT_NE(nullptr, back->attrs);
  ASSERT_EQ(2, back->attrs->GetCount());
  ExpectSample(static_cast<DBDisplayAttr*>(back->attrs->GetAtIndex(0)));
  EXPECT_EQ(1, static_cast<DBDisplayAttr*>(back->attrs->GetAtIndex(1))->decimals);
  ASSERT_NE(nullptr, back->type);
}

TEST_F(StoresTest, ASetIsRefusedForAnotherIdentifierOrWhenMalformed) {
  auto attrs = SampleAttrs();
  HGLOBAL block = Keep(Save(attrs, DBDisplayAttr::kClassId));
  auto kept = std::make_unique<DBDisplayAttr>();
  // The raw pointer is remembered because a successful load may put another object into kept; an
  // equal pointer shows that nothing was replaced.
  DBDisplayAttr* before = kept.get();
  // Asks for 0x5E8 while the block holds 0x5E7.
  Load(block, kept, DBDisplayAttr::kClassId, kSetId + 1);
  EXPECT_EQ(before, kept.get());
  EXPECT_EQ(3, kept->decimals);  // untouched

  struct Case {
    const char* what;
    std::function<void(uint8_t*, size_t)> damage;
  };
  // Offsets here count from the start of the block, so set offsets grow by 4 for N: b[4] is the
  // first signature byte and b[4 + 36] the low byte of the root entry's code, changed from object
  // (0x40) to collection (0x41). An N equal to the block size is 4 too large, because N does not
  // count its own field.
  const Case cases[] = {
      {"N of 0", [](uint8_t* b, size_t) { std::memset(b, 0, 4); }},
      {"N past the block", [](uint8_t* b, size_t size) { uint32_t n = static_cast<uint32_t>(size); std::memcpy(b, &n, 4); }},
      {"signature", [](uint8_t* b, size_t) { b[4] = 'X'; }},
      {"root entry code", [](uint8_t* b, size_t) { b[4 + 36] = 0x41; }},
  };
  for (const Case& c : cases) {
    // Each case damages a copy of its own, so one fault cannot hide behind another.
    HGLOBAL copy = Keep(GlobalAlloc(GMEM_MOVEABLE, GlobalSize(block)));
    auto* bytes = static_cast<uint8_t*>(GlobalLock(copy));
    std::memcpy(bytes, GlobalLock(block), GlobalSize(block));
    GlobalUnlock(block);
    c.damage(bytes, GlobalSize(copy));
    GlobalUnlock(copy);
    auto target = std::make_unique<DBDisplayAttr>();
    DBDisplayAttr* old = target.get();
    Load(copy, target, DBDisplayAttr::kClassId);
    EXPECT_EQ(old, target.get()) << c.what;
  }
  // A larger block loads like the set it holds; the platform version is not checked.
  HGLOBAL larger = Keep(GlobalAlloc(GMEM_MOVEABLE, GlobalSize(block) + 100));
  auto* bytes = static_cast<uint8_t*>(GlobalLock(larger));
  std::memcpy(bytes, GlobalLock(block), GlobalSize(block));
  // Filled with nonzero bytes, so that reading past N would not go unnoticed as zeros.
  std::memset(bytes + GlobalSize(block), 0x5A, 100);
  // Flips the low byte of the platform version at set offset 12.
  bytes[4 + 12] ^= 0xFF;
  GlobalUnlock(block);
  GlobalUnlock(larger);
  std::unique_ptr<DBDisplayAttr> loaded;
  Load(larger, loaded, DBDisplayAttr::kClassId);
  ExpectSample(loaded.get());
}

// The outer section's length is not checked on reading: a set whose outer
// length is smaller than its root entry (or 0, or past the set) used to be
// refused. Every read is bounded by the set instead.
TEST_F(StoresTest, TheOuterSectionLengthIsNotChecked) {
  auto attrs = SampleAttrs();
  HGLOBAL block = Keep(Save(attrs, DBDisplayAttr::kClassId));
  // 0 leaves no room even for the identifier, 4 covers the identifier alone, 12 adds the root
  // entry's header without its value, and the last lies far past the set.
  for (uint32_t outer : {0u, 4u, 12u, 0xFFFFFFFFu}) {
    HGLOBAL copy = Keep(GlobalAlloc(GMEM_MOVEABLE, GlobalSize(block)));
    auto* bytes = static_cast<uint8_t*>(GlobalLock(copy));
    std::memcpy(bytes, GlobalLock(block), GlobalSize(block));
    GlobalUnlock(block);
    std::memcpy(bytes + 4 + 24, &outer, 4);  // after N: the outer section's length
    GlobalUnlock(copy);
    std::unique_ptr<DBDisplayAttr> loaded;
    Load(copy, loaded, DBDisplayAttr::kClassId);
    // Adds the outer length to failure messages from inside ExpectSample, which has no such
    // argument.
    SCOPED_TRACE(outer);
    ExpectSample(loaded.get());
  }
}

TEST_F(StoresTest, StoreFailures) {
  HGLOBAL out = reinterpret_cast<HGLOBAL>(1);
  EXPECT_EQ(kErrFileOpen, ReadSetFromFile((store_.dir() + "/missing").c_str(), &out));
  EXPECT_EQ(nullptr, out);
  const std::string empty = store_.dir() + "/empty";
  std::ofstream(empty).close();
  EXPECT_EQ(kErrFileEmpty, ReadSetFromFile(empty.c_str(), &out));
  // The null block does not matter here, as opening the file fails first.
  EXPECT_EQ(kErrFileOpen, WriteSetToFile((store_.dir() + "/no/such/dir/x").c_str(), nullptr));
  // A value of a key that does not exist: the key is created, then -30213.
  EXPECT_EQ(kErrRegistrySize, ReadSetFromRegistry(HKEY_CURRENT_USER, "Software\\New", "Set", &out));
  HKEY key = nullptr;
  // RegOpenKeyExA does not create keys, so its success proves that the failed read above did.
  EXPECT_EQ(0, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, KEY_READ, &key));
  RegCloseKey(key);
  // An empty clipboard has no set format.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_EQ(kErrClipboardNoFormat, ReadSetFromClipboard(&out));
  // An open clipboard cannot be opened again.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(kErrClipboardOpen, ReadSetFromClipboard(&out));
  // Released again, or later tests could not open the clipboard.
  CloseClipboard();
}

TEST_F(StoresTest, SavingNeedsRootFactoryAndIdentifier) {
  CCPropSetFormat f(false, false);
  Factory factory;
  std::unique_ptr<DBDisplayAttr> none;
  // Non-null at first, to show that a refused save sets it to null.
  HGLOBAL block = reinterpret_cast<HGLOBAL>(1);
  f.SaveToGlobal(&block, kSetId, &none, DBDisplayAttr::kClassId, &factory);
  EXPECT_EQ(nullptr, block);
  auto attrs = SampleAttrs();
  // This time the root is there and the set identifier 0 is the reason for refusal; the next call
  // has both but no factory.
  f.SaveToGlobal(&block, 0, &attrs, DBDisplayAttr::kClassId, &factory);
  EXPECT_EQ(nullptr, block);
  f.SaveToGlobal(&block, kSetId, &attrs, DBDisplayAttr::kClassId, nullptr);
  EXPECT_EQ(nullptr, block);
  // A format that already holds bytes sizes the block for this save alone.
  CCPropSetFormat used(false, false);
  // Four bytes already in the buffer must not count towards N, which is why N is compared below
  // with that of a save from an unused format.
  used.Buffer().WriteBytes("junk", 4);
  used.SaveToGlobal(&block, kSetId, &attrs, DBDisplayAttr::kClassId, &factory);
  ASSERT_NE(nullptr, block);
  Keep(block);
  HGLOBAL fresh = Keep(Save(attrs, DBDisplayAttr::kClassId));
  EXPECT_EQ(U32At(fresh, 0), U32At(block, 0));
  std::unique_ptr<DBDisplayAttr> loaded;
  Load(block, loaded, DBDisplayAttr::kClassId);
  ExpectSample(loaded.get());
}
