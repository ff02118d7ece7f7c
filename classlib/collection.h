// CCCollection: an ordered, doubly linked list of object pointers.
//
// Items are never owned: removing an item or destroying the collection never
// destroys an item. Whoever puts items in destroys them; the items of a
// collection loaded from a property set belong to the caller of the load
// (CCPropSetFormat::ExchangeCollection), who destroys them with DestroyItems or
// after removing them one by one. Nodes are
// allocated in blocks of ten and reused. A position is an opaque handle to a
// node, valid until that node is removed. Operations report failure by
// returning 0 (a null position or item); the index lookups return -1.
//
// Thread safety: none; callers serialise access.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "classlib/persistent.h"

struct CCCollectionNode;
typedef CCCollectionNode* CCPosition;

class CCCollection : public CCPersistent {
  CC_DECLARE_CLASS(CCCollection)

 public:
  static constexpr int kBlockSize = 10;

  CCCollection();
  ~CCCollection() override;

  int32_t GetCount() const { return count_; }

  // Appends ITEM; 1 on success.
  int32_t Add(CCBaseObject* item);
  // Inserts ITEM before POSITION (null: appends); the new position.
  CCPosition InsertAt(CCPosition position, CCBaseObject* item);
  // Inserts ITEM before the item at INDEX (-1 or not below the count: appends).
  CCPosition InsertAtIndex(int32_t index, CCBaseObject* item);
  // Replaces the item at POSITION; 0 for a null position.
  int32_t SetAt(CCPosition position, CCBaseObject* item);

  // Unlinks the node at POSITION; with CONFIRM and a non-null item asks
  // ConfirmRemove first and keeps the item when it answers 0. 1 when removed.
  int32_t RemoveAt(CCPosition position, bool confirm);
  // Removes the first node holding ITEM as RemoveAt.
  int32_t Remove(CCBaseObject* item, bool confirm);
  // Removes from the tail until empty or a removal is refused; 1 when empty.
  int32_t RemoveAll(bool confirm);

  CCBaseObject* GetAt(CCPosition position) const;
  CCBaseObject* GetAtIndex(int32_t index) const;
  CCPosition Find(const CCBaseObject* item) const;
  int32_t IndexOf(const CCBaseObject* item) const;
  // The first item whose name equals NAME exactly; unnamed items are skipped.
  CCBaseObject* FindByName(const char* name) const;
  CCPosition FindPositionByName(const char* name) const;
  int32_t IndexOfName(const char* name) const;

  // First or last position (null when empty) and, through ITEM, its item.
  CCPosition GetHead(CCBaseObject** item = nullptr) const;
  CCPosition GetTail(CCBaseObject** item = nullptr) const;
  // The item at POSITION; POSITION moves to the next / previous node (null past
  // the end).
  CCBaseObject* GetNext(CCPosition& position) const;
  CCBaseObject* GetPrev(CCPosition& position) const;
  CCPosition FindIndex(int32_t index) const;

  // Non-zero when ITEM may be removed; the default always allows it.
  virtual int32_t ConfirmRemove(CCBaseObject* item);

  // Calls AfterLoad on every persistent item in order.
  void AfterLoad() override;
  // "A Collection object with N items."
  void GetDescription(std::string& text) const override;

 private:
  CCCollectionNode* NewNode();
  void FreeNode(CCCollectionNode* node);
  void Unlink(CCCollectionNode* node);

  CCCollectionNode* head_ = nullptr;
  CCCollectionNode* tail_ = nullptr;
  CCCollectionNode* free_ = nullptr;
  int32_t count_ = 0;
  std::vector<std::unique_ptr<CCCollectionNode[]>> blocks_;
};

// Removes every item of COLLECTION (null: nothing) without asking ConfirmRemove
// and destroys each: for items that belong to the caller, such as those a
// property set loaded.
void DestroyItems(CCCollection* collection);
