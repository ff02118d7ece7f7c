/*
 * Holds the table of class records and the lookups over it. Ancestry tests follow the base
 * pointers from record to record, name lookup scans the table, and objects are made through the
 * function stored in a record.
 */
#include "classlib/runtime_class.h"

#include <cstring>

#include "classlib/base_object.h"
#include "classlib/collection.h"
#include "classlib/data_type_kinds.h"
#include "classlib/display_attr.h"
#include "classlib/lock.h"
#include "classlib/persistent.h"
#include "classlib/prop_set_format.h"

const CCRuntimeClass kCommandTargetClass = {"CCommandTarget", nullptr, "", nullptr};

// Compares record addresses, not names. A class counts as derived from itself, and a null CLS
// gives false because the walk stops before comparing null.
bool CCRuntimeClass::IsDerivedFrom(const CCRuntimeClass* cls) const {
  for (const CCRuntimeClass* c = this; c != nullptr; c = c->base)
    if (c == cls) return true;
  return false;
}

std::unique_ptr<CCBaseObject> CCRuntimeClass::CreateObject() const {
  return std::unique_ptr<CCBaseObject>(create != nullptr ? create() : nullptr);
}

namespace {

// Parents must stay ahead of their children, which the class-tree test checks. A record left out
// here cannot be found by name.
const CCRuntimeClass* const kAllClasses[] = {
    &kCommandTargetClass,
    &CCBaseObject::kClass,
    &CCPersistent::kClass,
    &CCLock::kClass,
    &CCCollection::kClass,
    &CCPropSetFormat::kClass,
    &CCPropSetBuffer::kClass,
    &DBBase::kClass,
    &DBDisplayAttr::kClass,
    &DBDataType::kClass,
    &DBDataTypeBinary::kClass,
    &DBDataTypeString::kClass,
    &DBDataTypeChar::kClass,
    &DBDataTypeInt::kClass,
    &DBDataTypeLong::kClass,
    &DBDataTypeByte::kClass,
    &DBDataTypeWord::kClass,
    &DBDataTypeDWord::kClass,
    &DBDataTypeFloat::kClass,
    &DBDataTypeDouble::kClass,
    &DBDataTypeBool::kClass,
    &DBDataTypeDate::kClass,
    &DBDataTypeTime::kClass,
    &DBDataTypeDateTime::kClass,
    &DBDataTypeLargeInt::kClass,
    &DBDataTypeULargeInt::kClass,
    &DBDataTypeVarString::kClass,
};

}  // namespace

std::span<const CCRuntimeClass* const> AllRuntimeClasses() { return kAllClasses; }

const CCRuntimeClass* FindRuntimeClass(const char* name) {
  if (name == nullptr) return nullptr;
  for (const CCRuntimeClass* c : kAllClasses)
    if (std::strcmp(c->className, name) == 0) return c;
  return nullptr;
}
