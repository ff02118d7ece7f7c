#include "classlib/prop_set_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classlib/data_type_kinds.h"
#include "classlib/prop_set_layout.h"

using namespace zarvel::propset;

namespace {

constexpr uint32_t kWidgetClass = 0x7000;
constexpr uint32_t kGadgetClass = 0x7001;  // a class no factory makes

// A persistent object with one property of every kind the format exchanges.
class Widget : public CCPersistent {
 public:
  ~Widget() override {
    if (loadedItems) DestroyItems(items.get());  // loaded items belong to the loader
    ++destroyed;
  }
  void ExchangeProperties(CCPropSetFormat* f, PropSetSection* s) override {
    f->ExchangeInt8(s, 1, &i8, 5);
    f->ExchangeInt16(s, 2, &i16, -2);
    f->ExchangeInt32(s, 3, &i32, 300);
    f->ExchangeInt32B(s, 4, &i32b, 0);
    f->ExchangeFloat(s, 5, &real4, 1.5f);
    f->ExchangeDouble(s, 6, &real8, 2.25);
    static const uint8_t zero[16] = {};
    f->ExchangeBlock8(s, 7, block8, zero);
    f->ExchangeBlock8B(s, 8, block8b, zero);
    f->ExchangeBlock16(s, 9, block16, zero);
    f->ExchangeString(s, 10, &heapText, "hello");
    f->ExchangeText(s, 11, text, sizeof text, "");
    f->ExchangeIdentifier(s, 12, this);
    f->ExchangeName(s, 13, this);
    f->ExchangeObject(s, 14, &child, kWidgetClass, this, false);
    if (f->ExchangeCollection(s, 15, &items, kWidgetClass, this) != 0 && f->IsLoading())
      loadedItems = true;
    ++exchanges;
  }
  std::unique_ptr<CCPersistent> CreateSubobject(uint32_t classId) override {
    if (classId == kWidgetClass) return std::make_unique<Widget>();
    return nullptr;
  }
  void AfterLoad() override { ++afterLoads; }

  int8_t i8 = 5;
  int16_t i16 = -2;
  int32_t i32 = 300;
  int32_t i32b = 0;
  float real4 = 1.5f;
  double real8 = 2.25;
  uint8_t block8[8] = {};
  uint8_t block8b[8] = {};
  uint8_t block16[16] = {};
  std::unique_ptr<char[]> heapText;
  char text[12] = "";
  std::unique_ptr<Widget> child;
  std::unique_ptr<CCCollection> items;
  int exchanges = 0;
  bool loadedItems = false;  // ITEMS were made by a load: this widget destroys them
  static inline int destroyed = 0;
  int afterLoads = 0;
};

constexpr uint32_t kRootSection = 0x99;

// Saves OBJECT as the one section of a buffer.
std::vector<uint8_t> Save(CCPersistent& object, bool writeDefaults = false) {
  CCPropSetFormat f(false, writeDefaults);
  PropSetSection s;
  f.BeginSection(kRootSection, 0, &s);
  object.ExchangeProperties(&f, &s);
  f.EndSection(&s);
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  f.Buffer().GetBytes(&data, &length);
  return std::vector<uint8_t>(data, data + length);
}

void Load(const std::vector<uint8_t>& bytes, CCPersistent& object) {
  CCPropSetFormat f(true, false);
  f.Buffer().CopyIn(bytes.data(), static_cast<uint32_t>(bytes.size()));
  PropSetSection s;
  f.BeginSection(0, 0, &s);
  object.ExchangeProperties(&f, &s);
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A section of raw entries, its length filled in.
std::vector<uint8_t> Section(const std::vector<uint8_t>& entries) {
  std::vector<uint8_t> b;
  Put32(b, static_cast<uint32_t>(entries.size() + 4));
  Put32(b, kRootSection);
  b.insert(b.end(), entries.begin(), entries.end());
  return b;
}

}  // namespace

TEST(PropSetBufferTest, GrowthReadsAndAttach) {
  CCPropSetBuffer b;
  EXPECT_EQ(4096u, b.Capacity());
  EXPECT_EQ(0u, b.Length());
  std::vector<uint8_t> chunk(5000, 0xAB);
  EXPECT_EQ(5000u, b.WriteBytes(chunk.data(), 5000));
  EXPECT_EQ(8192u, b.Capacity());  // one page more than the capacity, rounded to pages
  b.WriteBytes(nullptr, 4000);
  EXPECT_EQ(12288u, b.Capacity());
  EXPECT_EQ(9000u, b.Length());
  b.SetPosition(8990);
  const uint8_t* p = nullptr;
  EXPECT_EQ(10u, b.ReadBytes(&p, 10));
  EXPECT_EQ(0, p[0]);
  EXPECT_EQ(0u, b.ReadBytes(&p, 1));  // past the bytes held, though within capacity
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(0u, b.ReadBytes(&p, 0));
  const uint8_t bytes[3] = {1, 2, 3};
  b.CopyIn(bytes, 3);
  EXPECT_EQ(3u, b.Capacity());
  EXPECT_EQ(0u, b.Position());
  EXPECT_EQ(3u, b.ReadBytes(&p, 3));
  EXPECT_EQ(3, p[2]);
  b.CopyIn(nullptr, 3);  // ignored
  EXPECT_EQ(3u, b.Length());
  auto block = std::make_unique<uint8_t[]>(2);
  b.AttachBlock(std::move(block), 2);
  EXPECT_EQ(2u, b.Length());
}

TEST(PropSetFormatTest, RoundTripOfEveryExchange) {
  Widget w;
  w.i8 = -7;
  w.i16 = 1234;
  w.i32 = -100000;
  w.i32b = 77;
  w.real4 = -0.5f;
  w.real8 = 1e300;
  std::memset(w.block8, 1, 8);
  std::memset(w.block8b, 2, 8);
  std::memset(w.block16, 3, 16);
  w.heapText.reset(new char[6]);
  std::strcpy(w.heapText.get(), "world");
  std::strcpy(w.text, "short");
  const CCIdentifier id{1, 2, 3};
  w.SetIdentifier(&id);
  w.SetName("gizmo");
  w.child = std::make_unique<Widget>();
  w.child->i32 = 42;
  w.items = std::make_unique<CCCollection>();
  Widget a;
  Widget b;
  CCBaseObject notPersistent;
  a.SetName("a");
  b.SetName("b");
  b.i16 = 9;
  w.items->Add(&a);
  w.items->Add(&notPersistent);  // not written
  w.items->Add(&b);

  Widget back;
  Load(Save(w), back);
  EXPECT_EQ(-7, back.i8);
  EXPECT_EQ(1234, back.i16);
  EXPECT_EQ(-100000, back.i32);
  EXPECT_EQ(77, back.i32b);
  EXPECT_EQ(-0.5f, back.real4);
  EXPECT_EQ(1e300, back.real8);
  EXPECT_EQ(0, std::memcmp(w.block8, back.block8, 8));
  EXPECT_EQ(0, std::memcmp(w.block8b, back.block8b, 8));
  EXPECT_EQ(0, std::memcmp(w.block16, back.block16, 16));
  EXPECT_STREQ("world", back.heapText.get());
  EXPECT_STREQ("short", back.text);
  const CCIdentifier* readId = nullptr;
  back.GetIdentifier(&readId);
  ASSERT_NE(nullptr, readId);
  EXPECT_EQ(3u, readId->creator);
  EXPECT_STREQ("gizmo", back.Name());
  ASSERT_NE(nullptr, back.child);
  EXPECT_EQ(42, back.child->i32);
  EXPECT_EQ(nullptr, back.child->child);
  ASSERT_NE(nullptr, back.items);
  ASSERT_EQ(2, back.items->GetCount());
  EXPECT_STREQ("a", back.items->GetAtIndex(0)->Name());
  EXPECT_EQ(9, static_cast<Widget*>(back.items->GetAtIndex(1))->i16);
}

// Removing an item from a loaded collection used to destroy it, so a caller that
// kept the item touched freed memory.
TEST(PropSetFormatTest, RemovingALoadedItemLeavesItToTheCaller) {
  Widget w;
  w.items = std::make_unique<CCCollection>();
  Widget a;
  Widget b;
  a.i32 = 11;
  b.i32 = 22;
  w.items->Add(&a);
  w.items->Add(&b);
  Widget back;
  Load(Save(w), back);
  ASSERT_NE(nullptr, back.items);
  ASSERT_EQ(2, back.items->GetCount());
  const int destroyedBefore = Widget::destroyed;
  std::unique_ptr<Widget> kept(static_cast<Widget*>(back.items->GetAtIndex(0)));
  ASSERT_EQ(1, back.items->RemoveAt(back.items->GetHead(), false));
  EXPECT_EQ(destroyedBefore, Widget::destroyed);
  EXPECT_EQ(11, kept->i32);
  EXPECT_EQ(1, back.items->GetCount());
  kept.reset();
  EXPECT_EQ(destroyedBefore + 1, Widget::destroyed);
}

TEST(PropSetFormatTest, DefaultsAreOmittedAndRestored) {
  Widget plain;
  // Nothing differs from its default: only the identifier (always) is written.
  std::vector<uint8_t> bytes = Save(plain);
  EXPECT_EQ(8u + 20u, bytes.size());
  Widget changed;
  changed.i8 = 1;
  changed.i32 = 1;
  changed.heapText.reset(new char[2]{'x', 0});
  std::strcpy(changed.text, "t");
  changed.SetName("n");
  changed.child = std::make_unique<Widget>();
  changed.items = std::make_unique<CCCollection>();
  Load(bytes, changed);
  EXPECT_EQ(5, changed.i8);
  EXPECT_EQ(300, changed.i32);
  EXPECT_STREQ("hello", changed.heapText.get());
  EXPECT_STREQ("", changed.text);
  EXPECT_EQ(nullptr, changed.Name());
  EXPECT_NE(nullptr, changed.child);  // objects and collections stay as they were
  EXPECT_NE(nullptr, changed.items);

  Widget withDefaults;
  withDefaults.items = std::make_unique<CCCollection>();
  std::vector<uint8_t> all = Save(withDefaults, true);
  EXPECT_GT(all.size(), bytes.size());
  // The empty collection is an entry with count 0.
  CCPropSetFormat f(true, false);
  f.Buffer().CopyIn(all.data(), static_cast<uint32_t>(all.size()));
  PropSetSection s;
  f.BeginSection(0, 0, &s);
  const uint8_t* value = nullptr;
  ASSERT_TRUE(f.FindEntry(s, 15, kCollection, nullptr, &value));
  uint32_t count = 99;
  std::memcpy(&count, value, 4);
  EXPECT_EQ(0u, count);
  EXPECT_TRUE(f.FindEntry(s, 10, kText, nullptr, &value));  // the default text, written
}

TEST(PropSetFormatTest, LookupRules) {
  std::vector<uint8_t> e;
  // Property 2 as a 1-byte entry (another code), then twice as a 16-bit entry.
  Put32(e, 2); Put32(e, kInt8); e.push_back(0x11);
  Put32(e, 2); Put32(e, kInt16); e.push_back(0x34); e.push_back(0x12);
  Put32(e, 2); Put32(e, kInt16); e.push_back(0x78); e.push_back(0x56);
  Put32(e, 1); Put32(e, kInt32); Put32(e, 0x55);  // id 1 as code 3: not an Int8
  Widget w;
  w.i8 = 9;
  Load(Section(e), w);
  EXPECT_EQ(0x1234, w.i16);  // the first of two; the entry after the odd offset read fine
  EXPECT_EQ(5, w.i8);        // another code is no match: the default
}

TEST(PropSetFormatTest, UnknownCodeEndsTheWalkOfItsSection) {
  std::vector<uint8_t> e;
  Put32(e, 3); Put32(e, kInt32); Put32(e, 11);
  Put32(e, 77); Put32(e, 0x99); Put32(e, 0);  // no size is known for code 0x99
  Put32(e, 2); Put32(e, kInt16); e.push_back(1); e.push_back(0);
  Widget w;
  Load(Section(e), w);
  EXPECT_EQ(11, w.i32);
  EXPECT_EQ(-2, w.i16);  // beyond the unknown entry: missing
}

TEST(PropSetFormatTest, TextsAreCutAtTheCallersBuffer) {
  std::vector<uint8_t> e;
  const std::string longText(40, 'z');
  Put32(e, 11); Put32(e, kText); Put32(e, static_cast<uint32_t>(longText.size() + 1));
  e.insert(e.end(), longText.begin(), longText.end()); e.push_back(0);
  Put32(e, 13); Put32(e, kText); Put32(e, static_cast<uint32_t>(longText.size() + 1));
  e.insert(e.end(), longText.begin(), longText.end()); e.push_back(0);
  // A count without a terminator inside it.
  Put32(e, 10); Put32(e, kText); Put32(e, 3); e.push_back('a'); e.push_back('b'); e.push_back('c');
  Widget w;
  Load(Section(e), w);
  EXPECT_EQ(std::string(11, 'z'), w.text);
  EXPECT_EQ(std::string(32, 'z'), w.Name());
  EXPECT_STREQ("abc", w.heapText.get());
  // Saving a name of 40 characters keeps 31.
  Widget named;
  named.SetName(longText.c_str());
  Widget back;
  Load(Save(named), back);
  EXPECT_EQ(std::string(31, 'z'), back.Name());
}

TEST(PropSetFormatTest, FactoryWithoutObjectSkipsTheSectionAndKeepsTheRest) {
  // A collection of three elements whose middle one is of a class nobody makes,
  // then a property after the collection.
  Widget source;
  source.items = std::make_unique<CCCollection>();
  Widget a, b, c;
  a.i32 = 1;
  b.i32 = 2;
  c.i32 = 3;
  source.items->Add(&a);
  source.items->Add(&b);
  source.items->Add(&c);
  source.i16 = 7;
  std::vector<uint8_t> bytes = Save(source);
  // Find the second element's section identifier and change its class: the
  // element header's identifier too, so that only the factory decides.
  int changed = 0;
  for (size_t i = 0; i + 8 <= bytes.size(); ++i) {
    uint32_t v1, v2;
    std::memcpy(&v1, &bytes[i], 4);
    std::memcpy(&v2, &bytes[i + 4], 4);
    if (v1 == kWidgetClass && v2 == kObject && ++changed == 2) {
      std::memcpy(&bytes[i], &kGadgetClass, 4);
      break;
    }
  }
  ASSERT_EQ(2, changed);

  // The element entries are read in order whatever their identifiers; make the
  // factory refuse by loading through a widget whose factory knows no class.
  class Picky : public Widget {
   public:
    std::unique_ptr<CCPersistent> CreateSubobject(uint32_t) override {
      if (++calls == 2) return nullptr;
      return std::make_unique<Widget>();
    }
    int calls = 0;
  };
  Picky back;
  Load(bytes, back);
  EXPECT_EQ(7, back.i16);
  ASSERT_NE(nullptr, back.items);
  ASSERT_EQ(2, back.items->GetCount());
  EXPECT_EQ(1, static_cast<Widget*>(back.items->GetAtIndex(0))->i32);
  EXPECT_EQ(3, static_cast<Widget*>(back.items->GetAtIndex(1))->i32);

  // A nested object the factory does not make: pointer null, rest read.
  Widget withChild;
  withChild.child = std::make_unique<Widget>();
  withChild.i16 = 8;
  class Refuses : public Widget {
   public:
    std::unique_ptr<CCPersistent> CreateSubobject(uint32_t) override { return nullptr; }
  };
  Refuses r;
  r.child = std::make_unique<Widget>();
  Load(Save(withChild), r);
  EXPECT_EQ(nullptr, r.child);
  EXPECT_EQ(8, r.i16);
}

TEST(PropSetFormatTest, CountsAndLengthsPastTheDataStopSafely) {
  struct Case {
    const char* what;
    std::vector<uint8_t> entries;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> e;
    Put32(e, 15); Put32(e, kCollection); Put32(e, 0xFFFFFFFF);  // a huge count, no elements
    cases.push_back({"collection count", e});
  }
  {
    std::vector<uint8_t> e;
    Put32(e, 14); Put32(e, kObject); Put32(e, 0x7FFFFFFF); Put32(e, kWidgetClass);
    cases.push_back({"object length", e});
  }
  {
    std::vector<uint8_t> e;
    Put32(e, 10); Put32(e, kText); Put32(e, 1000); e.push_back('a');
    cases.push_back({"text count", e});
  }
  for (const Case& c : cases) {
    Widget w;
    Load(Section(c.entries), w);
    EXPECT_EQ(nullptr, w.child) << c.what;
    EXPECT_STREQ("hello", w.heapText.get()) << c.what;
  }
  // A section length larger than the data: clamped, entries still found.
  std::vector<uint8_t> e;
  Put32(e, 3); Put32(e, kInt32); Put32(e, 5);
  std::vector<uint8_t> bytes = Section(e);
  bytes[0] = 0xFF; bytes[1] = 0xFF; bytes[2] = 0xFF; bytes[3] = 0x7F;
  Widget w;
  Load(bytes, w);
  EXPECT_EQ(5, w.i32);
}

TEST(PropSetFormatTest, DisplayAttrAndDataTypeRoundTrip) {
  DBDisplayAttr attrs;
  attrs.thousandsSep = '\'';
  attrs.decimalChar = '.';
  attrs.realNotation = 0;  // differs from the exchanged default 1
  attrs.decimals = 5;
  attrs.dateOrder = 9;
  attrs.timeParts = 6;
  DBDisplayAttr::SetText(attrs.amText, "vorm.");
  DBDisplayAttr::SetText(attrs.dateTexts[1], "of");
  DBDisplayAttr::SetText(attrs.zeroText, "nil");
  DBDisplayAttr back;
  back.realNotation = 4;
  Load(Save(attrs), back);
  EXPECT_EQ('\'', back.thousandsSep);
  EXPECT_EQ('.', back.decimalChar);
  EXPECT_EQ(0, back.realNotation);
  EXPECT_EQ(5, back.decimals);
  EXPECT_EQ(9, back.dateOrder);
  EXPECT_EQ(6, back.timeParts);
  EXPECT_STREQ("vorm.", back.amText);
  EXPECT_STREQ("of", back.dateTexts[1]);
  EXPECT_STREQ(" ", back.dateTexts[0]);
  EXPECT_STREQ("nil", back.zeroText);

  // Missing settings take the exchanged defaults, realNotation 1 among them.
  DBDisplayAttr fromNothing;
  Load(Section({}), fromNothing);
  EXPECT_EQ(1, fromNothing.realNotation);
  EXPECT_EQ(' ', fromNothing.thousandsSep);

  std::unique_ptr<DBDataType> type;
  ASSERT_EQ(0, CreateDataType(nullptr, kKindVarString, 300, &type));
  type->SetDisplayAttr(&attrs);
  DBDataTypeVarString loaded(nullptr, 0);
  Load(Save(*type), loaded);
  EXPECT_EQ(kKindVarString, loaded.KindIndex());
  EXPECT_EQ(300u, loaded.ValueSize());
  EXPECT_EQ(304u, loaded.SlotSize());
  ASSERT_NE(nullptr, loaded.GetDisplayAttr());
  EXPECT_EQ(5, loaded.GetDisplayAttr()->decimals);
  EXPECT_STREQ("vorm.", loaded.GetDisplayAttr()->amText);
}
