// CCBaseObject: the root class of every object of the class library.
//
// An object has an optional name, an optional unique identifier with a fixed
// 26-character text form, a list of listeners that receive its event
// notifications, a description text and a run-time class record.
//
// Thread safety: none; callers serialise access to one object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/runtime_class.h"

// The identifier record: calendar time of creation (seconds since 1970 UTC), the
// milliseconds since system start at creation, and the address of its creator.
struct CCIdentifier {
  uint32_t creationTime;
  uint32_t tickCount;
  uint32_t creator;
};

// One registered listener: how often it registered, the listener (not owned) and
// the union of the event masks it registered with.
struct CCListenerEntry {
  uint32_t count;
  CCBaseObject* listener;
  uint32_t mask;
};

class CCBaseObject {
 public:
  static const CCRuntimeClass kClass;
  // Text form of an identifier: "%08lX-%08lX-%08lX", 26 characters.
  static constexpr uint32_t kIdentifierTextLength = 26;

  CCBaseObject();
  virtual ~CCBaseObject();
  CCBaseObject(const CCBaseObject&) = delete;
  CCBaseObject& operator=(const CCBaseObject&) = delete;

  virtual const CCRuntimeClass* GetRuntimeClass() const { return &kClass; }
  bool IsKindOf(const CCRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

  // Sets TEXT to the description of this object. The root's text is
  // "A BaseObject object named '<name>'."; other classes give the description
  // text of their run-time class record.
  virtual void GetDescription(std::string& text) const;
  // Keeps a copy of NAME (null: no name).
  virtual void SetName(const char* name);
  // Copies at most LENGTH - 1 characters of the name into BUFFER and terminates
  // it (the empty text without a name); nothing when BUFFER is null or LENGTH 0.
  virtual void GetName(char* buffer, uint32_t length) const;
  // When this object is SOURCE and has listeners, calls Notify with the same
  // arguments on every listener whose mask shares a bit with EVENT, in
  // registration order, and returns 1; otherwise returns 0 and calls nobody.
  virtual int32_t Notify(CCBaseObject* source, uint32_t event, intptr_t first, intptr_t second,
                         intptr_t third);

  // The name, or null when there is none.
  const char* Name() const { return name_ ? name_.get() : nullptr; }

  // Registers LISTENER for the events of MASK (a second registration counts up
  // and adds MASK). 0, or -30003 for a null listener, -30002 without memory.
  int32_t AddListener(CCBaseObject* listener, uint32_t mask);
  // Counts a registration down and removes the entry at zero. 0, or -30003
  // (null or unregistered listener), -30004 (no listeners at all).
  int32_t RemoveListener(CCBaseObject* listener);
  // The entry of LISTENER and its index (through INDEX when not null), or null.
  const CCListenerEntry* FindListener(const CCBaseObject* listener, int32_t* index) const;
  // The listener array (null before the first registration); -30001 for a null OUT.
  int32_t GetListeners(const std::vector<CCListenerEntry>** out) const;

  // Creates the identifier from the clock and this object's address, unless the
  // object already has one.
  void CreateIdentifier();
  // Copies RECORD into the object's identifier. 0, or -30007 for a null record.
  int32_t SetIdentifier(const CCIdentifier* record);
  // The identifier record or null through OUT; -30001 for a null OUT.
  int32_t GetIdentifier(const CCIdentifier** out) const;
  // Writes the 26-character text form (or the empty text without identifier)
  // into BUFFER, which must hold 27 bytes. 0, or -30001 for a null buffer.
  int32_t IdentifierToText(char* buffer) const;
  // Reads the three groups of eight hexadecimal digits at offsets 0, 9 and 18
  // of TEXT (other characters count as 0). 0, or -30007 for a null text.
  int32_t IdentifierFromText(const char* text);

 private:
  std::unique_ptr<std::vector<CCListenerEntry>> listeners_;
  std::unique_ptr<char[]> name_;
  std::unique_ptr<CCIdentifier> identifier_;
};
