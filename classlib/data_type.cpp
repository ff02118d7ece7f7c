/*
 * Builds value descriptors and supplies the behaviour they share. CreateDataType checks the kind,
 * picks a maker from a table and hands the new descriptor to the caller; the constructor of the
 * kind calls Initialise, which sets the sizes and the display attributes. The base class answers
 * each value operation with an error or a neutral result, and the concrete kinds override these.
 * ConvertWithStatus adds the handling of status words around the virtual ConvertFrom.
 */
#include "classlib/data_type.h"

#include <cstring>
#include <new>

#include "classlib/classlib_codes.h"
#include "classlib/data_type_kinds.h"
#include "classlib/prop_set_format.h"

using namespace zarvel;

CC_IMPLEMENT_CLASS(DBDataType, DBBase, "A DataType object.");

namespace {

// Fixed value sizes by kind; 0 for the kinds whose size the creator gives.
constexpr uint32_t kFixedSizes[kKindCount] = {0, 0, 1, 2, 4, 1, 2, 4, 4, 8, 4, 4, 3, 10, 8, 8, 0};

// Gives all constructors one signature so that a table can hold them. A failed allocation yields
// null, which CreateDataType turns into its error code.
template <class Kind>
DBDataType* MakeKind(DBBase* owner, uint32_t size) {
  return new (std::nothrow) Kind(owner, size);
}

typedef DBDataType* (*KindMaker)(DBBase*, uint32_t);
// The kind is the index, so the order must match DataKind and kFixedSizes: entry 13 is the
// date-time kind here and 10 bytes there.
constexpr KindMaker kMakers[kKindCount] = {
    &MakeKind<DBDataTypeBinary>,   &MakeKind<DBDataTypeString>,   &MakeKind<DBDataTypeChar>,
    &MakeKind<DBDataTypeInt>,      &MakeKind<DBDataTypeLong>,     &MakeKind<DBDataTypeByte>,
    &MakeKind<DBDataTypeWord>,     &MakeKind<DBDataTypeDWord>,    &MakeKind<DBDataTypeFloat>,
    &MakeKind<DBDataTypeDouble>,   &MakeKind<DBDataTypeBool>,     &MakeKind<DBDataTypeDate>,
    &MakeKind<DBDataTypeTime>,     &MakeKind<DBDataTypeDateTime>, &MakeKind<DBDataTypeLargeInt>,
    &MakeKind<DBDataTypeULargeInt>, &MakeKind<DBDataTypeVarString>,
};

}  // namespace

uint32_t FixedValueSize(int kind) {
  // An index out of range gives 0 as well, so 0 alone does not tell a caller-sized kind from an
  // unknown one.
  return kind >= 0 && kind < kKindCount ? kFixedSizes[kind] : 0;
}

int32_t CreateDataType(DBBase* owner, int32_t kindIndex, uint32_t size,
                       std::unique_ptr<DBDataType>* out) {
  if (out == nullptr) return kErrCreateDataType;
  // The low half is read as a signed number: 0x10003 selects kind 3, while 0xFFFF becomes -1 and
  // is refused.
  const int kind = static_cast<int16_t>(kindIndex & 0xFFFF);
  if (kind < 0 || kind >= kKindCount) {
    out->reset();
    return kErrCreateDataType;
  }
  out->reset(kMakers[kind](owner, size));
  // Initialise returns nothing, so missing display attributes are the sign that their allocation
  // failed. The half-made descriptor is dropped.
  if (!*out || (*out)->GetDisplayAttr() == nullptr) {
    out->reset();
    return kErrCreateDataType;
  }
  return 0;
}

DBDataType::DBDataType(DBBase* owner) : DBBase(owner) {}
DBDataType::~DBDataType() = default;

void DBDataType::Initialise(int16_t kindIndex, uint32_t valueSize, const DBDisplayAttr* attrs) {
  kindIndex_ = kindIndex;
  valueSize_ = valueSize;
  slotSize_ = valueSize + 4;
  if (attrs != nullptr) {
    displayAttr_ = attrs->Clone();
  } else {
    displayAttr_.reset(new (std::nothrow) DBDisplayAttr(Owner(), true));
  }
}

const DBDisplayAttr& DBDataType::AttrsFor(const DBDisplayAttr* attrs) const {
  if (attrs != nullptr) return *attrs;
  if (displayAttr_) return *displayAttr_;
  // Made once, at the first call that needs it, and not destroyed, so references to it stay valid
  // until the process ends.
  static const DBDisplayAttr* const builtIn = new DBDisplayAttr(nullptr, false);
  return *builtIn;
}

void DBDataType::SetDisplayAttr(const DBDisplayAttr* attrs) {
  displayAttr_.reset();
  if (attrs != nullptr) displayAttr_ = attrs->Clone();
}

void DBDataType::ExchangeProperties(CCPropSetFormat* format, PropSetSection* section) {
  format->ExchangeInt16(section, kPropKindIndex, &kindIndex_, -1);
  // The format exchanges a signed number, so the size passes through a local. After loading it is
  // copied back and the slot size, which is not stored, is worked out again.
  int32_t size = static_cast<int32_t>(valueSize_);
  format->ExchangeInt32(section, kPropValueSize, &size, 0);
  if (format->IsLoading()) {
    valueSize_ = static_cast<uint32_t>(size);
    slotSize_ = valueSize_ + 4;
  }
  format->ExchangeObject(section, kPropDisplayAttr, &displayAttr_, DBDisplayAttr::kClassId, this,
                         false);
}

void DBDataType::AfterLoad() {
  if (displayAttr_) displayAttr_->AfterLoad();
}

std::unique_ptr<CCPersistent> DBDataType::CreateSubobject(uint32_t classId) {
  if (classId != DBDisplayAttr::kClassId) return nullptr;
  return std::unique_ptr<CCPersistent>(new (std::nothrow) DBDisplayAttr(Owner(), false));
}

int32_t DBDataType::HasCallerSize() const { return 0; }
int32_t DBDataType::IsVariableLength() const { return 0; }
int32_t DBDataType::GetValueLength(const void* /*value*/) const {
  return static_cast<int32_t>(valueSize_);
}

int32_t DBDataType::ToText(const void*, uint32_t, char*, uint32_t, const DBDisplayAttr*) const {
  return kErrNoTextRoutine;
}

int32_t DBDataType::FromText(const char*, uint32_t, void*, uint32_t, uint32_t*,
                             const DBDisplayAttr*) const {
  return kErrNoTextRoutine;
}

// Without an override values compare as equal and Clear leaves the bytes as they are, while
// arithmetic and conversion report an error.
int32_t DBDataType::Compare(const void*, const void*, int32_t, int32_t) const { return 0; }
int32_t DBDataType::CompareWithReal(double, const void*) const { return 0; }
void DBDataType::Clear(void*) const {}
int32_t DBDataType::AddToReal(double, const void*, double*) const { return kErrArithmetic; }
int32_t DBDataType::SubtractFromReal(double, const void*, double*) const { return kErrArithmetic; }
int32_t DBDataType::MultiplyReal(double, const void*, double*) const { return kErrArithmetic; }
int32_t DBDataType::DivideReal(double, const void*, double*) const { return kErrArithmetic; }
int32_t DBDataType::MakeAbsolute(void*) const { return kErrArithmetic; }
int32_t DBDataType::ConvertFrom(const void*, const DBDataType*, void*, const DBDisplayAttr*) const {
  return kErrConvertKind;
}

int32_t DBDataType::ConvertWithStatus(const void* source, const DBDataType* sourceKind, void* dest,
                                      uint32_t flags, const DBDisplayAttr* attrs) const {
  if (source == nullptr || sourceKind == nullptr) return kErrConvertNoSource;
  // The size answered is that of the value alone; the status word is not counted even when the
  // flags announce one.
  if (dest == nullptr) return static_cast<int32_t>(valueSize_);
  const unsigned char* src = static_cast<const unsigned char*>(source);
  unsigned char* dst = static_cast<unsigned char*>(dest);
  const unsigned char* sourceValue = (flags & kSourceHasStatus) ? src + 4 : src;
  unsigned char* destValue = (flags & kDestHasStatus) ? dst + 4 : dst;
  const int32_t result = ConvertFrom(sourceValue, sourceKind, destValue, attrs);
  if (flags & kDestHasStatus) {
    // A result of 0 or less counts as no value. Bit 0 is added to the status already in the slot
    // and its other bits stay. After a success the status is left as it was unless the flags ask
    // for the copy. The copies go through memcpy because a slot need not be aligned.
    if (result <= 0) {
      uint32_t status;
      std::memcpy(&status, dst, 4);
      status |= 1u;  // value missing
      std::memcpy(dst, &status, 4);
    } else if ((flags & kSourceHasStatus) && (flags & kCopyStatus)) {
      std::memcpy(dst, src, 4);
    }
  }
  return result;
}
