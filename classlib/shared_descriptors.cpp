#include "classlib/shared_descriptors.h"

#include <memory>

namespace zarvel {

namespace {

// Built by the constructor of its one static instance; torn down by its
// destructor at unload. Every descriptor is created with the size argument 20;
// callers pass their own field sizes on each conversion.
class DescriptorTable {
 public:
  DescriptorTable() {
    attrs_.thousandsSep = 0;
    attrs_.decimalChar = '.';
    for (int kind = 0; kind < kKindCount; ++kind) CreateDataType(nullptr, kind, 20, &kinds_[kind]);
  }

  const DBDataType* Kind(int kind) const {
    return kind >= 0 && kind < kKindCount ? kinds_[kind].get() : nullptr;
  }
  const DBDisplayAttr& Attrs() const { return attrs_; }

 private:
  DBDisplayAttr attrs_{nullptr, false};
  std::unique_ptr<DBDataType> kinds_[kKindCount];
};

// Made on first use (thread-safe, as every function-local static), so that a
// process that loads the library but converts nothing never reads the user's
// regional settings, and opens no store for them; destroyed at unload.
const DescriptorTable& Table() {
  static const DescriptorTable table;
  return table;
}

}  // namespace

const DBDataType* SharedDescriptor(int kind) { return Table().Kind(kind); }
const DBDisplayAttr& SharedDisplayAttr() { return Table().Attrs(); }

}  // namespace zarvel
