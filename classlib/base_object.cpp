/*
 * Implements the root object's state as three parts allocated on demand: a name, an identifier and
 * a listener array, each null until first needed. Events go out through Notify, which walks the
 * array that AddListener and RemoveListener maintain. The identifier is filled from the clock, a
 * record or a text, and its text form is written and read back in groups of eight hexadecimal
 * digits. Allocation failures in these methods leave the part unset, and those returning a status
 * report them as a code.
 */
#include "classlib/base_object.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <new>

#include "classlib/classlib_codes.h"

using namespace zarvel;

namespace {
CCBaseObject* CreateBaseObject() { return new CCBaseObject(); }
}  // namespace

const CCRuntimeClass CCBaseObject::kClass = {"CCBaseObject", &kCommandTargetClass,
                                             "A BaseObject object", &CreateBaseObject};

CCBaseObject::CCBaseObject() = default;
// Listeners are not owned, so they survive this object. Nor is this object withdrawn from arrays
// it was registered in, so it must be removed from those before it is destroyed.
CCBaseObject::~CCBaseObject() = default;

void CCBaseObject::GetDescription(std::string& text) const {
  // Compares record addresses, so a derived class that does not override GetRuntimeClass gets the
  // root's text with the name.
  if (GetRuntimeClass() != &kClass) {
    text = GetRuntimeClass()->description;
    return;
  }
  text = "A BaseObject object named '";
  if (name_) text += name_.get();
  text += "'.";
}

void CCBaseObject::SetName(const char* name) {
  // The old name goes first, so a failed allocation leaves the object without a name.
  name_.reset();
  if (name == nullptr) return;
  size_t length = std::strlen(name);
  name_.reset(new (std::nothrow) char[length + 1]);
  if (name_) std::memcpy(name_.get(), name, length + 1);
}

void CCBaseObject::GetName(char* buffer, uint32_t length) const {
  if (buffer == nullptr || length == 0) return;
  if (!name_) {
    buffer[0] = '\0';
    return;
  }
  // One byte stays reserved for the terminator: with LENGTH 4, "Quota" gives n = 3 and the buffer
  // holds "Quo".
  size_t n = strnlen(name_.get(), length - 1);
  std::memcpy(buffer, name_.get(), n);
  buffer[n] = '\0';
}

int32_t CCBaseObject::Notify(CCBaseObject* source, uint32_t event, intptr_t first, intptr_t second,
                             intptr_t third) {
  // An event whose source is another object ends here with 0; a listener class has to override
  // Notify to react to it.
  if (source != this || !listeners_ || listeners_->empty()) return 0;
  // A listener may unregister itself (or others) while being notified, so walk
  // by index over the array as it stands at each step.
  for (size_t i = 0; i < listeners_->size(); ++i) {
    // The entry is copied because the callback may add or remove listeners, which can move or
    // erase the array's elements.
    CCListenerEntry entry = (*listeners_)[i];
    if (entry.mask & event) entry.listener->Notify(source, event, first, second, third);
  }
  return 1;
}

int32_t CCBaseObject::AddListener(CCBaseObject* listener, uint32_t mask) {
  if (listener == nullptr) return kErrListener;
  if (!listeners_) {
    listeners_.reset(new (std::nothrow) std::vector<CCListenerEntry>());
    if (!listeners_) return kErrListenerArray;
  }
  // One entry per listener means one call per event, however often it registered.
  for (CCListenerEntry& entry : *listeners_) {
    if (entry.listener == listener) {
      ++entry.count;
      entry.mask |= mask;
      return 0;
    }
  }
  try {
    listeners_->push_back(CCListenerEntry{1, listener, mask});
  } catch (const std::bad_alloc&) {
    return kErrListenerArray;
  }
  return 0;
}

int32_t CCBaseObject::RemoveListener(CCBaseObject* listener) {
  if (listener == nullptr) return kErrListener;
  if (!listeners_) return kErrNoListeners;
  for (size_t i = 0; i < listeners_->size(); ++i) {
    CCListenerEntry& entry = (*listeners_)[i];
    if (entry.listener != listener) continue;
    // The mask does not shrink with the count: after registering with 1 and then 2, one removal
    // leaves count 1 and mask 3. Removing the last entry keeps the empty array, so a further call
    // returns kErrListener, not kErrNoListeners.
    if (--entry.count == 0) listeners_->erase(listeners_->begin() + static_cast<std::ptrdiff_t>(i));
    return 0;
  }
  return kErrListener;
}

const CCListenerEntry* CCBaseObject::FindListener(const CCBaseObject* listener,
                                                  int32_t* index) const {
  if (listeners_) {
    for (size_t i = 0; i < listeners_->size(); ++i) {
      if ((*listeners_)[i].listener == listener) {
        if (index) *index = static_cast<int32_t>(i);
        // Points into the array, so it is valid only until a listener is next added or removed.
        return &(*listeners_)[i];
      }
    }
  }
  if (index) *index = -1;
  return nullptr;
}

int32_t CCBaseObject::GetListeners(const std::vector<CCListenerEntry>** out) const {
  if (out == nullptr) return kErrNullOutput;
  *out = listeners_.get();
  return 0;
}

void CCBaseObject::CreateIdentifier() {
  if (identifier_) return;
  identifier_.reset(new (std::nothrow) CCIdentifier());
  if (!identifier_) return;
  // steady_clock is the monotonic clock of the system: milliseconds since start.
  auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  identifier_->creationTime = static_cast<uint32_t>(std::time(nullptr));
  // Keeps the low 32 bits, so the value wraps after about 49.7 days.
  identifier_->tickCount = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
  identifier_->creator = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
}

int32_t CCBaseObject::SetIdentifier(const CCIdentifier* record) {
  if (record == nullptr) return kErrNullIdentifier;
  if (!identifier_) {
    identifier_.reset(new (std::nothrow) CCIdentifier());
    if (!identifier_) return kErrIdentifierAlloc;
  }
  *identifier_ = *record;
  return 0;
}

int32_t CCBaseObject::GetIdentifier(const CCIdentifier** out) const {
  if (out == nullptr) return kErrNullOutput;
  *out = identifier_.get();
  return 0;
}

namespace {

// Fills exactly eight characters from the right, without a terminator: 0x1F becomes "0000001F".
void WriteHexGroup(uint32_t value, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; --i) {
    out[i] = kDigits[value & 0xF];
    value >>= 4;
  }
}

// Eight characters read as hexadecimal digits, the eighth the least significant;
// a character that is no hexadecimal digit counts as 0. Reading stops at a NUL so
// a short text is never read past its end.
uint32_t ReadHexGroup(const char* text) {
  uint32_t value = 0;
  for (int i = 0; i < 8; ++i) {
    char c = text[i];
    if (c == '\0') {
      // The missing characters count as 0 digits.
      for (; i < 8; ++i) value <<= 4;
      // "12" therefore reads as 0x12000000, not 0x12.
      return value;
    }
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    value = (value << 4) | digit;
  }
  return value;
}

}  // namespace

int32_t CCBaseObject::IdentifierToText(char* buffer) const {
  if (buffer == nullptr) return kErrNullOutput;
  if (!identifier_) {
    buffer[0] = '\0';
    return 0;
  }
  WriteHexGroup(identifier_->creationTime, buffer);
  buffer[8] = '-';
  WriteHexGroup(identifier_->tickCount, buffer + 9);
  buffer[17] = '-';
  WriteHexGroup(identifier_->creator, buffer + 18);
  buffer[26] = '\0';
  return 0;
}

int32_t CCBaseObject::IdentifierFromText(const char* text) {
  if (!identifier_) {
    identifier_.reset(new (std::nothrow) CCIdentifier());
    if (!identifier_) return kErrNullOutput;
  }
  if (text == nullptr) return kErrNullIdentifier;
  // The cap lets a 26-character text come without a terminator, and the length tests below keep
  // each group's start inside the text.
  size_t length = strnlen(text, kIdentifierTextLength);
  // Groups beyond the end of a short text read as zeros.
  identifier_->creationTime = length > 0 ? ReadHexGroup(text) : 0;
  identifier_->tickCount = length > 9 ? ReadHexGroup(text + 9) : 0;
  identifier_->creator = length > 18 ? ReadHexGroup(text + 18) : 0;
  return 0;
}
