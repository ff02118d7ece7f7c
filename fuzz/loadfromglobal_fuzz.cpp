// LoadFromGlobal reads nothing past the block, whatever it holds: lengths past
// the data, counts larger than the bytes left, unknown type codes and nesting
// of any depth. The input is the block's bytes after N, which is set to the
// input's size (the first byte, when odd, claims one byte more than there is).
#include <cstdint>
#include <cstring>
#include <memory>

#include "classlib/collection.h"
#include "classlib/data_type_kinds.h"
#include "classlib/prop_set_format.h"

namespace {

constexpr uint32_t kSetId = 0x5E7;
constexpr uint32_t kNodeClass = 0x7000;
constexpr uint32_t kDataTypeClass = 0x8410000;

class Factory : public CCPersistent {
 public:
  std::unique_ptr<CCPersistent> CreateSubobject(uint32_t classId) override;
};

// A node that nests itself, holds a collection of nodes and a descriptor, and
// exchanges a property of every type.
class Node : public CCPersistent {
 public:
  void ExchangeProperties(CCPropSetFormat* f, PropSetSection* s) override {
    int8_t i8 = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    float r4 = 0;
    double r8 = 0;
    uint8_t block[16] = {};
    char text[10];
    f->ExchangeInt8(s, 1, &i8, 0);
    f->ExchangeInt16(s, 2, &i16, 0);
    f->ExchangeInt32(s, 3, &i32, 0);
    f->ExchangeInt32B(s, 4, &i32, 0);
    f->ExchangeFloat(s, 5, &r4, 0);
    f->ExchangeDouble(s, 6, &r8, 0);
    f->ExchangeBlock8(s, 7, block, block);
    f->ExchangeBlock8B(s, 8, block, block);
    f->ExchangeBlock16(s, 9, block, block);
    f->ExchangeString(s, 10, &heap, "");
    f->ExchangeText(s, 11, text, sizeof text, "");
    f->ExchangeIdentifier(s, 12, this);
    f->ExchangeName(s, 13, this);
    f->ExchangeObject(s, 14, &child, kNodeClass, &factory, false);
    f->ExchangeCollection(s, 15, &children, kNodeClass, &factory);
    f->ExchangeObject(s, 16, &type, kDataTypeClass, &factory, false);
  }
  ~Node() override { DestroyItems(children.get()); }
  Factory factory;
  std::unique_ptr<char[]> heap;
  std::unique_ptr<Node> child;
  std::unique_ptr<CCCollection> children;
  std::unique_ptr<DBDataType> type;
};

std::unique_ptr<CCPersistent> Factory::CreateSubobject(uint32_t classId) {
  if (classId == kNodeClass) return std::make_unique<Node>();
  // The base descriptor: no regional settings are read for each one made.
  if (classId == kDataTypeClass) return std::make_unique<DBDataType>();
  if (classId == DBDisplayAttr::kClassId) return std::make_unique<DBDisplayAttr>();
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size + 4);
  auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
  const uint32_t n = static_cast<uint32_t>(size) + (data[0] & 1);
  std::memcpy(bytes, &n, 4);
  std::memcpy(bytes + 4, data, size);
  GlobalUnlock(block);
  for (uint32_t rootClass : {kNodeClass, kDataTypeClass, DBDisplayAttr::kClassId}) {
    CCPropSetFormat format(true, false);
    Factory factory;
    std::unique_ptr<CCPersistent> root;
    format.LoadFromGlobal(block, kSetId, &root, rootClass, &factory);
  }
  GlobalFree(block);
  return 0;
}
