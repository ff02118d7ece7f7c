/*
 * Holds an ordered, doubly linked list of object pointers without owning the objects. Nodes are
 * cut from blocks kept in blocks_ and recycled through a free list, and a CCPosition is simply a
 * pointer to such a node. Insertion goes through InsertAt, while removal runs from RemoveAt
 * through ConfirmRemove to Unlink and FreeNode, which keeps head_, tail_ and count_ in step. A
 * position is valid only until its node is removed.
 */
#include "classlib/collection.h"

#include <cstdio>
#include <cstring>
#include <new>

CC_IMPLEMENT_DYNCREATE(CCCollection, CCPersistent, "A Collection object.");

struct CCCollectionNode {
  CCCollectionNode* next;
  CCCollectionNode* prev;
  CCBaseObject* item;
};

CCCollection::CCCollection() = default;

// Frees the node blocks with the members and leaves the items alone; a caller that wants them
// deleted uses DestroyItems first.
CCCollection::~CCCollection() = default;

// The item is fetched before removal frees its node and deleted after it, so the list holds no
// dead pointer while the destructor runs. Passing false bypasses ConfirmRemove, which could
// otherwise stall the loop. Items must come from new and be listed once only.
void DestroyItems(CCCollection* collection) {
  if (collection == nullptr) return;
  while (collection->GetCount() > 0) {
    CCBaseObject* item = collection->GetAt(collection->GetTail());
    collection->RemoveAt(collection->GetTail(), false);
    delete item;
  }
}

CCCollectionNode* CCCollection::NewNode() {
  if (free_ == nullptr) {
    std::unique_ptr<CCCollectionNode[]> block(new (std::nothrow) CCCollectionNode[kBlockSize]);
    if (!block) return nullptr;
    try {
      // The slot is made before any node is chained: if this throws, the block is released while
      // the free list does not yet point into it.
      blocks_.push_back(nullptr);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    // Chain the new nodes into the free list, first node first.
    for (int i = kBlockSize - 1; i >= 0; --i) {
      // Walking from the last node to the first leaves block[0] at the front of the free list.
      block[i].next = free_;
      free_ = &block[i];
    }
    blocks_.back() = std::move(block);
  }
  CCCollectionNode* node = free_;
  free_ = node->next;
  node->next = node->prev = nullptr;
  node->item = nullptr;
  return node;
}

// The node goes to the front and is the next one handed out, so a stale position may soon refer to
// another item.
void CCCollection::FreeNode(CCCollectionNode* node) {
  node->item = nullptr;
  node->prev = nullptr;
  node->next = free_;
  free_ = node;
}

void CCCollection::Unlink(CCCollectionNode* node) {
  if (node->prev) node->prev->next = node->next;
  else head_ = node->next;
  if (node->next) node->next->prev = node->prev;
  else tail_ = node->prev;
  --count_;
  // Must come last, because FreeNode overwrites the links that the steps above read.
  FreeNode(node);
}

int32_t CCCollection::Add(CCBaseObject* item) { return InsertAt(nullptr, item) != nullptr ? 1 : 0; }

// A null position appends; otherwise the new node goes in front of the given one, so inserting B
// at C in A, C gives A, B, C. Null and repeated items are accepted. Null comes back only when no
// node could be allocated.
CCPosition CCCollection::InsertAt(CCPosition position, CCBaseObject* item) {
  CCCollectionNode* node = NewNode();
  if (node == nullptr) return nullptr;
  node->item = item;
  if (position == nullptr) {
    node->prev = tail_;
    if (tail_) tail_->next = node;
    else head_ = node;
    tail_ = node;
  } else {
    node->next = position;
    node->prev = position->prev;
    if (position->prev) position->prev->next = node;
    else head_ = node;
    position->prev = node;
  }
  ++count_;
  return node;
}

CCPosition CCCollection::InsertAtIndex(int32_t index, CCBaseObject* item) {
  // An index outside 0..count_-1, count_ itself included, appends.
  return InsertAt(index < 0 || index >= count_ ? nullptr : FindIndex(index), item);
}

// The old item is neither confirmed nor deleted, only replaced.
int32_t CCCollection::SetAt(CCPosition position, CCBaseObject* item) {
  if (position == nullptr) return 0;
  position->item = item;
  return 1;
}

int32_t CCCollection::RemoveAt(CCPosition position, bool confirm) {
  if (position == nullptr) return 0;
  // A null item is removed without asking; a refusal leaves the list untouched.
  if (confirm && position->item != nullptr && ConfirmRemove(position->item) == 0) return 0;
  Unlink(position);
  return 1;
}

int32_t CCCollection::Remove(CCBaseObject* item, bool confirm) {
  // Takes out the first occurrence only; an item not in the list gives a null position and so 0.
  return RemoveAt(Find(item), confirm);
}

// Stops at the first refusal, working from the tail: items already removed stay out, and the
// refused one and those before it remain.
int32_t CCCollection::RemoveAll(bool confirm) {
  while (tail_ != nullptr) {
    if (RemoveAt(tail_, confirm) == 0) return 0;
  }
  return 1;
}

CCBaseObject* CCCollection::GetAt(CCPosition position) const {
  return position != nullptr ? position->item : nullptr;
}

CCBaseObject* CCCollection::GetAtIndex(int32_t index) const { return GetAt(FindIndex(index)); }

CCPosition CCCollection::Find(const CCBaseObject* item) const {
  for (CCCollectionNode* n = head_; n != nullptr; n = n->next)
    if (n->item == item) return n;
  return nullptr;
}

int32_t CCCollection::IndexOf(const CCBaseObject* item) const {
  int32_t i = 0;
  for (CCCollectionNode* n = head_; n != nullptr; n = n->next, ++i)
    if (n->item == item) return i;
  return -1;
}

CCPosition CCCollection::FindPositionByName(const char* name) const {
  if (name == nullptr) return nullptr;
  for (CCCollectionNode* n = head_; n != nullptr; n = n->next) {
    // Null items and items without a name are passed over; the comparison is case-sensitive.
    const char* itemName = n->item != nullptr ? n->item->Name() : nullptr;
    if (itemName != nullptr && std::strcmp(itemName, name) == 0) return n;
  }
  return nullptr;
}

CCBaseObject* CCCollection::FindByName(const char* name) const {
  return GetAt(FindPositionByName(name));
}

int32_t CCCollection::IndexOfName(const char* name) const {
  CCPosition position = FindPositionByName(name);
  if (position == nullptr) return -1;
  int32_t i = 0;
  // Ends because the position was just found in this same list.
  for (CCCollectionNode* n = head_; n != position; n = n->next) ++i;
  return i;
}

CCPosition CCCollection::GetHead(CCBaseObject** item) const {
  if (item) *item = GetAt(head_);
  return head_;
}

CCPosition CCCollection::GetTail(CCBaseObject** item) const {
  if (item) *item = GetAt(tail_);
  return tail_;
}

CCBaseObject* CCCollection::GetNext(CCPosition& position) const {
  if (position == nullptr) return nullptr;
  CCBaseObject* item = position->item;
  // The position moves on before the item is returned, so a caller may remove that item and
  // continue. Test the position for the end, since a null item also returns null.
  position = position->next;
  return item;
}

CCBaseObject* CCCollection::GetPrev(CCPosition& position) const {
  if (position == nullptr) return nullptr;
  CCBaseObject* item = position->item;
  position = position->prev;
  return item;
}

CCPosition CCCollection::FindIndex(int32_t index) const {
  if (index < 0 || index >= count_) return nullptr;
  CCCollectionNode* n = head_;
  while (index-- > 0) n = n->next;
  return n;
}

// Agrees to each removal; an answer of 0 would make RemoveAt keep the item.
int32_t CCCollection::ConfirmRemove(CCBaseObject* /*item*/) { return 1; }

void CCCollection::AfterLoad() {
  for (CCCollectionNode* n = head_; n != nullptr; n = n->next) {
    // Items are held as CCBaseObject, so the kind test must come before the cast; items of other
    // kinds are skipped.
    if (n->item != nullptr && n->item->IsKindOf(&CCPersistent::kClass))
      static_cast<CCPersistent*>(n->item)->AfterLoad();
  }
}

void CCCollection::GetDescription(std::string& text) const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "A Collection object with %i items.", static_cast<int>(count_));
  text = buf;
}
