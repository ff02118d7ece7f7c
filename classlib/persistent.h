// CCPersistent and DBBase: objects that a property-set format can write and read.
//
// A format drives an object so: SetExchangeState(1) to read or 2 to write, then
// ExchangeProperties(format, section), then SetExchangeState(0). An override of
// ExchangeProperties calls, for each of its properties in a fixed order, the
// format's exchange operation for the property's type; one routine serves both
// directions. DBBase adds an owner (not owned) that hands out a lock.
//
// Thread safety: none beyond Lock/Unlock, which use the owner's lock.
#pragma once

#include <cstdint>
#include <memory>

#include "classlib/base_object.h"

class CCLock;
class CCPropSetFormat;
struct PropSetSection;

class CCPersistent : public CCBaseObject {
  CC_DECLARE_CLASS(CCPersistent)

 public:
  enum ExchangeState : uint32_t { kIdle = 0, kReading = 1, kWriting = 2 };

  CCPersistent();
  ~CCPersistent() override;

  uint32_t GetExchangeState() const { return exchangeState_; }
  void SetExchangeState(uint32_t state) { exchangeState_ = state; }

  // Exchanges this object's properties with FORMAT in SECTION; the root class
  // exchanges nothing.
  virtual void ExchangeProperties(CCPropSetFormat* format, PropSetSection* section);
  // Called after the object's properties have been read.
  virtual void AfterLoad();
  // A new object of the class that CLASSID names, for a nested object met while
  // reading; null when this factory makes no such object.
  virtual std::unique_ptr<CCPersistent> CreateSubobject(uint32_t classId);

 private:
  uint32_t exchangeState_ = kIdle;
};

class DBBase : public CCPersistent {
  CC_DECLARE_CLASS(DBBase)

 public:
  explicit DBBase(DBBase* owner = nullptr);
  ~DBBase() override;

  void SetOwner(DBBase* owner) { owner_ = owner; }
  DBBase* Owner() const { return owner_; }
  // The owner through OUT (null when the object stands alone); -40001 for a null OUT.
  int32_t GetOwner(DBBase** out) const;

  // Forward to the owner: -40002 without owner, -40001 for a null argument,
  // otherwise the owner's answer. GetLock stores the owner's lock through OUT.
  virtual int32_t OwnerRequest(void* argument);
  virtual int32_t GetLock(CCLock** out);

  // Enter or leave the owner's lock with MODE; nothing without an owner or lock.
  void Lock(int32_t mode = 0);
  void Unlock(int32_t mode = 0);

 private:
  DBBase* owner_;
};
