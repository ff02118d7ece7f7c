/*
 * Provides the empty persistence hooks that derived classes override, and the owner link through
 * which requests and locking travel. An object passes OwnerRequest and GetLock to its owner, and
 * so on up the chain until an override answers or an object has no owner.
 */
#include "classlib/persistent.h"

#include "classlib/classlib_codes.h"
#include "classlib/lock.h"

using namespace zarvel;

CC_IMPLEMENT_DYNCREATE(CCPersistent, CCBaseObject, "A Persistent object.");
CC_IMPLEMENT_DYNCREATE(DBBase, CCPersistent, "A Base object.");

CCPersistent::CCPersistent() = default;
CCPersistent::~CCPersistent() = default;

void CCPersistent::ExchangeProperties(CCPropSetFormat* /*format*/, PropSetSection* /*section*/) {}
void CCPersistent::AfterLoad() {}
std::unique_ptr<CCPersistent> CCPersistent::CreateSubobject(uint32_t /*classId*/) { return nullptr; }

DBBase::DBBase(DBBase* owner) : owner_(owner) {}
DBBase::~DBBase() = default;

// Having no owner is not an error here: the result is 0 and OUT receives null.
int32_t DBBase::GetOwner(DBBase** out) const {
  if (out == nullptr) return kErrOwnerArgument;
  *out = owner_;
  return 0;
}

// A missing owner is reported before a null argument.
int32_t DBBase::OwnerRequest(void* argument) {
  if (owner_ == nullptr) return kErrNoOwner;
  if (argument == nullptr) return kErrOwnerArgument;
  return owner_->OwnerRequest(argument);
}

int32_t DBBase::GetLock(CCLock** out) {
  if (owner_ == nullptr) return kErrNoOwner;
  if (out == nullptr) return kErrOwnerArgument;
  return owner_->GetLock(out);
}

// When no lock can be obtained this returns silently, and the caller proceeds unlocked.
void DBBase::Lock(int32_t mode) {
  CCLock* lock = nullptr;
  if (owner_ != nullptr && GetLock(&lock) == 0 && lock != nullptr) lock->Enter(mode);
}

// Looks the lock up again, so the owner must hand out the same one as for the matching Lock.
void DBBase::Unlock(int32_t mode) {
  CCLock* lock = nullptr;
  if (owner_ != nullptr && GetLock(&lock) == 0 && lock != nullptr) lock->Leave(mode);
}
