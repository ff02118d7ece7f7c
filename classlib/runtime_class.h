// Run-time class records of the class library.
//
// Every library class has one constant record: its class name, the record of its
// base class, the one-line description text of its objects and, for the
// concrete classes, a function that creates a default-constructed object. The
// records are constant-initialised (no start-up code), so they may be used from
// the constructors of other static objects.
//
// Thread safety: records are immutable; any thread may use them.
#pragma once

#include <memory>
#include <span>

class CCBaseObject;

struct CCRuntimeClass {
  const char* className;
  const CCRuntimeClass* base;       // null only for the root of the tree
  const char* description;          // the description text of the class's objects
  CCBaseObject* (*create)();        // null for a class that cannot be created alone

  // True when this class is CLASS or derives from it.
  bool IsDerivedFrom(const CCRuntimeClass* cls) const;
  // A new default-constructed object of this class, or null when the class
  // cannot be created from its record. The caller owns the object.
  std::unique_ptr<CCBaseObject> CreateObject() const;
};

// The framework base at the top of the class tree: it only names the root.
extern const CCRuntimeClass kCommandTargetClass;

// Every record of the library, parents before children (the class tree).
std::span<const CCRuntimeClass* const> AllRuntimeClasses();
// The record named NAME (exact comparison), or null.
const CCRuntimeClass* FindRuntimeClass(const char* name);

// Declares the record of a class inside its definition.
#define CC_DECLARE_CLASS(Class)              \
 public:                                     \
  static const CCRuntimeClass kClass;        \
  const CCRuntimeClass* GetRuntimeClass() const override { return &kClass; }

// Defines the record of a class that can be created from it (in one .cpp).
#define CC_IMPLEMENT_DYNCREATE(Class, Base, Description)                 \
  static CCBaseObject* Create##Class() { return new Class(); }           \
  const CCRuntimeClass Class::kClass = {#Class, &Base::kClass, Description, &Create##Class}

// Defines the record of a class that cannot be created alone.
#define CC_IMPLEMENT_CLASS(Class, Base, Description) \
  const CCRuntimeClass Class::kClass = {#Class, &Base::kClass, Description, nullptr}
