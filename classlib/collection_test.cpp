/*
 * Runs the collection through its public calls: insertion and walks in both directions, lookups,
 * removal with and without confirmation, the after-load pass and the destruction of items in bulk.
 * The fixtures own the items through unique pointers or on the stack while the collection holds
 * bare pointers, so an item can still be checked after its removal. The last test differs: it puts
 * in items that nothing else owns and has to destroy them itself.
 */
#include "classlib/collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Refuses the removal of one chosen item.
class GuardedCollection : public CCCollection {
 public:
  // With KEEP left null no item is refused, because a null item is removed without this being
  // asked.
  int32_t ConfirmRemove(CCBaseObject* item) override { return item == keep ? 0 : 1; }
  CCBaseObject* keep = nullptr;
};

class Loaded : public CCPersistent {
 public:
  void AfterLoad() override { ++afterLoads; }
  int afterLoads = 0;
};

// Declared ahead of the collection in each test that uses it, so the items are destroyed after the
// list that points to them. Each name carries its index, which lets lookups by name and by index
// be checked against each other.
struct Items {
  Items() {
    for (int i = 0; i < 25; ++i) {
      all.emplace_back(new CCBaseObject());
      all.back()->SetName(("item" + std::to_string(i)).c_str());
    }
  }
  CCBaseObject* operator[](int i) { return all[static_cast<size_t>(i)].get(); }
  std::vector<std::unique_ptr<CCBaseObject>> all;
};

std::vector<CCBaseObject*> Contents(const CCCollection& c) {
  std::vector<CCBaseObject*> out;
  // The loop has no step of its own: GetNext answers the item at P and moves P on, to null after
  // the last node.
  for (CCPosition p = c.GetHead(); p != nullptr;) out.push_back(c.GetNext(p));
  return out;
}

}  // namespace

TEST(CollectionTest, AddInsertAndWalkBothWays) {
  Items items;
  CCCollection c;
  EXPECT_EQ(1, c.Add(items[1]));
  EXPECT_EQ(1, c.Add(items[3]));
  CCPosition three = c.Find(items[3]);
  ASSERT_NE(nullptr, c.InsertAt(three, items[2]));
  ASSERT_NE(nullptr, c.InsertAtIndex(0, items[0]));
  // The list is 0, 1, 2, 3 by now. Index -1, index 99 and a null position each append, which adds
  // 4, 5 and 6 in that order.
  ASSERT_NE(nullptr, c.InsertAtIndex(-1, items[4]));
  ASSERT_NE(nullptr, c.InsertAtIndex(99, items[5]));
  ASSERT_NE(nullptr, c.InsertAt(nullptr, items[6]));
  EXPECT_EQ(7, c.GetCount());
  EXPECT_EQ((std::vector<CCBaseObject*>{items[0], items[1], items[2], items[3], items[4],
                                        items[5], items[6]}),
            Contents(c));
  std::vector<CCBaseObject*> backwards;
  for (CCPosition p = c.GetTail(); p != nullptr;) backwards.push_back(c.GetPrev(p));
  EXPECT_EQ(items[6], backwards.front());
  EXPECT_EQ(items[0], backwards.back());
  CCBaseObject* head = nullptr;
  CCBaseObject* tail = nullptr;
  c.GetHead(&head);
  c.GetTail(&tail);
  EXPECT_EQ(items[0], head);
  EXPECT_EQ(items[6], tail);
}

TEST(CollectionTest, LookupsByPositionIndexAndName) {
  Items items;
  CCCollection c;
  for (int i = 0; i < 25; ++i) c.Add(items[i]);  // three blocks of nodes
  CCBaseObject unnamed;
  c.Add(&unnamed);
  EXPECT_EQ(items[13], c.GetAtIndex(13));
  // With the unnamed item there are 26 items, so 25 is the last valid index and 26 the first one
  // past the end.
  EXPECT_EQ(nullptr, c.GetAtIndex(26));
  EXPECT_EQ(nullptr, c.GetAtIndex(-1));
  EXPECT_EQ(nullptr, c.GetAt(nullptr));
  EXPECT_EQ(13, c.IndexOf(items[13]));
  EXPECT_EQ(-1, c.IndexOf(nullptr));
  EXPECT_EQ(items[20], c.FindByName("item20"));
  EXPECT_EQ(nullptr, c.FindByName("ITEM20"));  // exact comparison
  EXPECT_EQ(nullptr, c.FindByName(nullptr));
  EXPECT_EQ(20, c.IndexOfName("item20"));
  EXPECT_EQ(-1, c.IndexOfName("nothing"));
  EXPECT_EQ(c.FindIndex(20), c.FindPositionByName("item20"));
  EXPECT_EQ(nullptr, c.FindIndex(26));
  EXPECT_EQ(1, c.SetAt(c.FindIndex(0), items[24]));
  EXPECT_EQ(items[24], c.GetAtIndex(0));
  EXPECT_EQ(0, c.SetAt(nullptr, items[0]));
}

TEST(CollectionTest, RemovalNeverDestroysItemsAndReusesNodes) {
  Items items;
  CCCollection c;
  // Rounds two and three start from an emptied list, so they run on nodes that an earlier round
  // gave back.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 25; ++i) c.Add(items[i]);
    EXPECT_EQ(1, c.Remove(items[7], false));
    EXPECT_EQ(0, c.Remove(items[7], false));
    EXPECT_EQ(0, c.RemoveAt(nullptr, false));
    EXPECT_EQ(24, c.GetCount());
    EXPECT_EQ(1, c.RemoveAll(false));
    EXPECT_EQ(0, c.GetCount());
    EXPECT_EQ(nullptr, c.GetHead());
  }
  EXPECT_STREQ("item7", items[7]->Name());  // still alive
}

TEST(CollectionTest, RemoveAllStopsAtARefusal) {
  Items items;
  GuardedCollection c;
  for (int i = 0; i < 5; ++i) c.Add(items[i]);
  c.keep = items[2];
  // Removal runs from the tail: items 4 and 3 go, item 2 is refused, and items 1 and 0 are not
  // reached.
  EXPECT_EQ(0, c.RemoveAll(true));
  EXPECT_EQ((std::vector<CCBaseObject*>{items[0], items[1], items[2]}), Contents(c));
  EXPECT_EQ(0, c.Remove(items[2], true));
  EXPECT_EQ(1, c.Remove(items[2], false));  // without confirmation it goes
  c.Add(nullptr);
  EXPECT_EQ(1, c.RemoveAt(c.GetTail(), true));  // a null item is not asked about
}

TEST(CollectionTest, DescriptionAndAfterLoad) {
  CCCollection c;
  Loaded a;
  Loaded b;
  // Not a persistent object, so the after-load pass has to step over it and still reach B behind
  // it.
  CCBaseObject plain;
  c.Add(&a);
  c.Add(&plain);
  c.Add(&b);
  std::string text;
  c.GetDescription(text);
  EXPECT_EQ("A Collection object with 3 items.", text);
  c.AfterLoad();
  EXPECT_EQ(1, a.afterLoads);
  EXPECT_EQ(1, b.afterLoads);
}

TEST(CollectionTest, DestroyItemsDestroysWhatTheCallerPutIn) {
  auto c = std::make_unique<CCCollection>();
  for (int i = 0; i < 12; ++i) c->Add(new CCBaseObject());
  // The item is fetched first, since its position is no longer valid once the node is removed.
  CCBaseObject* removed = c->GetAt(c->GetHead());
  c->RemoveAt(c->GetHead(), false);
  EXPECT_EQ(11, c->GetCount());
  delete removed;  // removing never destroys: the item is the caller's
  DestroyItems(c.get());
  EXPECT_EQ(0, c->GetCount());
  DestroyItems(nullptr);
  c.reset();  // the sanitizer build sees a leak if DestroyItems destroyed nothing
}
