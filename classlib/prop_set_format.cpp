/*
 * Turns an object's ExchangeProperties calls into entries of a byte buffer, or answers them from
 * such entries. Saving appends: a section opens with a zero length that is patched once its
 * contents are written, so nested objects simply write in between. Loading searches: each lookup
 * walks the section from its first entry, so the order of the calls need not match the order of
 * the entries. Collection elements are the exception, being taken one after another by moving the
 * section cursor. SaveSet and BeginSetLoad wrap this in a set header, an outer section and a
 * length-prefixed global memory block.
 */
#include "classlib/prop_set_format.h"

#include <cstring>
#include <new>

#include "classlib/prop_set_layout.h"
#include "platform/kernel/version.h"

using namespace zarvel::propset;

CC_IMPLEMENT_DYNCREATE(CCPropSetFormat, CCPersistent, "A PropSetFormat object.");

CCPropSetFormat::CCPropSetFormat(bool loading, bool writeDefaults)
    : loading_(loading), writeDefaults_(writeDefaults) {}

CCPropSetFormat::~CCPropSetFormat() = default;

// ---- layout primitives -------------------------------------------------------

uint32_t CCPropSetFormat::EntrySize(uint32_t offset) const {
  // The size covers the entry header and everything after it. A text with count 5 takes the
  // header, 4 bytes of count and 5 bytes of text; an object is measured the same way, with its
  // section length as the count.
  uint32_t code = 0;
  if (!buffer_.ReadU32(offset + 4, &code)) return 0;
  uint64_t size = 0;
  const int32_t fixed = FixedValueSize(code);
  if (fixed >= 0) {
    size = kEntryHeaderSize + static_cast<uint32_t>(fixed);
  } else if (code == kText || code == kObject) {
    // A text count or a nested section's length, each after its own 4 bytes.
    uint32_t n = 0;
    if (!buffer_.ReadU32(offset + kEntryHeaderSize, &n)) return 0;
    size = uint64_t{kEntryHeaderSize} + 4 + n;
  } else if (code == kCollection) {
    // A collection stores no total size, so its elements are walked. Each has an entry header, a
    // 4-byte section length and that many bytes, and the distance covered is the size.
    uint32_t count = 0;
    if (!buffer_.ReadU32(offset + kEntryHeaderSize, &count)) return 0;
    uint64_t element = uint64_t{offset} + kEntryHeaderSize + kCountSize;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t length = 0;
      // Checked in 64 bits before the offset is narrowed for ReadU32. It also stops a huge count
      // early, since each round moves the element forward until it passes the data.
      if (element + kEntryHeaderSize + 4 > buffer_.Length() ||
          !buffer_.ReadU32(static_cast<uint32_t>(element + kEntryHeaderSize), &length))
        return 0;
      element += uint64_t{kEntryHeaderSize} + 4 + length;
    }
    size = element - offset;
  } else {
    return 0;  // no size is defined for this code
  }
  if (uint64_t{offset} + size > buffer_.Length()) return 0;
  return static_cast<uint32_t>(size);
}

bool CCPropSetFormat::FindEntry(const PropSetSection& section, uint32_t id, uint32_t code,
                                uint32_t* offset, const uint8_t** value) const {
  // The stored length leaves out its own 4 bytes, hence the + 4: a section at offset 100 with
  // length 20 ends at 124.
  uint64_t end = uint64_t{section.offset} + 4 + section.length;
  if (end > buffer_.Length()) end = buffer_.Length();
  uint64_t pos = uint64_t{section.offset} + kSectionHeaderSize;
  while (pos + kEntryHeaderSize <= end) {
    const uint32_t at = static_cast<uint32_t>(pos);
    uint32_t entryId = 0;
    uint32_t entryCode = 0;
    buffer_.ReadU32(at, &entryId);
    buffer_.ReadU32(at + 4, &entryCode);
    const uint32_t size = EntrySize(at);
    // A size of 0 must end the walk, because pos would otherwise never advance.
    if (size == 0 || pos + size > end) return false;  // the rest of the section is unreadable
    // Both identifier and code must match, so an entry with the right identifier but another type
    // is passed over and the caller falls back to its default.
    if (entryId == id && entryCode == code) {
      // For an object the offset skips the entry header and lands on the nested section's length
      // field, which is what BeginSection expects.
      if (offset) *offset = code == kObject ? at + kEntryHeaderSize : at;
      if (value) *value = buffer_.At(at + kEntryHeaderSize, size - kEntryHeaderSize);
      return true;
    }
    pos += size;
  }
  return false;
}

// A null value writes the header alone; SaveObject uses this because the section that follows
// serves as the value.
void CCPropSetFormat::WriteEntry(uint32_t id, uint32_t code, const void* value, uint32_t size) {
  const uint32_t header[2] = {id, code};
  buffer_.WriteBytes(header, sizeof header);
  if (value != nullptr) buffer_.WriteBytes(value, size);
}

void CCPropSetFormat::BeginSection(uint32_t identifier, uint32_t offset, PropSetSection* cursor) {
  // Saving ignores the offset argument and opens the section at the buffer position. The zero
  // length holds the place until EndSection patches it, and the cursor remembers where it is.
  if (!loading_) {
    *cursor = PropSetSection{0, identifier, buffer_.Position()};
    const uint32_t header[2] = {0, identifier};
    buffer_.WriteBytes(header, sizeof header);
    return;
  }
  *cursor = PropSetSection{0, 0, offset};
  uint32_t length = 0;
  // An unreadable length leaves the cursor with length 0, so lookups in that section find nothing.
  if (!buffer_.ReadU32(offset, &length)) return;
  buffer_.ReadU32(offset + 4, &cursor->identifier);
  // A section cannot hold more than the bytes after its length field.
  const uint64_t room = buffer_.Length() - uint64_t{offset} - 4;
  cursor->length = length > room ? static_cast<uint32_t>(room) : length;
}

uint32_t CCPropSetFormat::EndSection(PropSetSection* cursor) {
  if (!loading_) {
    // With the section at 100 and the position at 140, the stored length is 36 and the return
    // value 40, the full size including the length field.
    cursor->length = buffer_.Position() - cursor->offset - 4;
    buffer_.PatchU32(cursor->offset, cursor->length);
  } else {
    // The position goes to the end of the section however much of it was read, which is how unread
    // or unwanted contents are skipped.
    buffer_.SetPosition(cursor->offset + 4 + cursor->length);
  }
  return cursor->length + 4;
}

// ---- typed exchanges -----------------------------------------------------------

int32_t CCPropSetFormat::ExchangeFixed(PropSetSection* section, uint32_t id, uint32_t code,
                                       void* value, const void* def, uint32_t size) {
  if (section == nullptr || value == nullptr) return 0;
  if (!loading_) {
    // The comparison is by bytes, not by value: a float of -0.0 with a default of 0.0 differs and
    // is written.
    if (!writeDefaults_ && def != nullptr && std::memcmp(value, def, size) == 0) return 0;
    WriteEntry(id, code, value, size);
    return 1;
  }
  const uint8_t* stored = nullptr;
  if (FindEntry(*section, id, code, nullptr, &stored) && stored != nullptr) {
    std::memcpy(value, stored, size);
    return 1;
  }
  // Reached when the entry is missing. A null default leaves the field as it was, and memmove
  // allows the default to overlap the field.
  if (def != nullptr) std::memmove(value, def, size);
  return 0;
}

// The scalar exchanges take the default by value, so ExchangeFixed gets a non-null pointer to it
// and a missing entry resets the field.
int32_t CCPropSetFormat::ExchangeInt8(PropSetSection* s, uint32_t id, int8_t* v, int8_t def) {
  return ExchangeFixed(s, id, kInt8, v, &def, 1);
}
int32_t CCPropSetFormat::ExchangeInt16(PropSetSection* s, uint32_t id, int16_t* v, int16_t def) {
  return ExchangeFixed(s, id, kInt16, v, &def, 2);
}
int32_t CCPropSetFormat::ExchangeInt32(PropSetSection* s, uint32_t id, int32_t* v, int32_t def) {
  return ExchangeFixed(s, id, kInt32, v, &def, 4);
}
// Same size as ExchangeInt32 but a different type code, so an entry saved by one is not found by
// the other.
int32_t CCPropSetFormat::ExchangeInt32B(PropSetSection* s, uint32_t id, int32_t* v, int32_t def) {
  return ExchangeFixed(s, id, kInt32B, v, &def, 4);
}
int32_t CCPropSetFormat::ExchangeFloat(PropSetSection* s, uint32_t id, float* v, float def) {
  return ExchangeFixed(s, id, kFloat, v, &def, 4);
}
int32_t CCPropSetFormat::ExchangeDouble(PropSetSection* s, uint32_t id, double* v, double def) {
  return ExchangeFixed(s, id, kDouble, v, &def, 8);
}
// The block exchanges pass the default pointer through: with null, saving writes the block
// whatever it holds, and loading without an entry keeps the old contents.
int32_t CCPropSetFormat::ExchangeBlock8(PropSetSection* s, uint32_t id, void* v, const void* def) {
  return ExchangeFixed(s, id, kBlock8, v, def, 8);
}
int32_t CCPropSetFormat::ExchangeBlock8B(PropSetSection* s, uint32_t id, void* v, const void* def) {
  return ExchangeFixed(s, id, kBlock8B, v, def, 8);
}
int32_t CCPropSetFormat::ExchangeBlock16(PropSetSection* s, uint32_t id, void* v, const void* def) {
  return ExchangeFixed(s, id, kBlock16, v, def, 16);
}

// ---- texts -------------------------------------------------------------------------

bool CCPropSetFormat::FindText(const PropSetSection& section, uint32_t id, const char** text,
                               size_t* length) const {
  const uint8_t* value = nullptr;
  if (!FindEntry(section, id, kText, nullptr, &value) || value == nullptr) return false;
  // The entry lies inside the buffer (FindEntry checked its count), and the
  // text ends at its first NUL or at the count, whichever comes first.
  uint32_t count = 0;
  std::memcpy(&count, value, 4);
  *text = reinterpret_cast<const char*>(value + 4);
  *length = strnlen(*text, count);
  return true;
}

int32_t CCPropSetFormat::ExchangeString(PropSetSection* section, uint32_t id,
                                        std::unique_ptr<char[]>* text, const char* def) {
  if (section == nullptr || text == nullptr) return 0;
  if (def == nullptr) def = "";
  if (!loading_) {
    // A null text is skipped even when the default is not empty, so loading then yields the
    // default. When defaults are written, null is stored as an empty text.
    if (!writeDefaults_ && (!*text || std::strcmp(text->get(), def) == 0)) return 0;
    const char* s = *text ? text->get() : "";
    // The count includes the terminating NUL: "abc" is stored with count 4.
    const uint32_t count = static_cast<uint32_t>(std::strlen(s) + 1);
    WriteEntry(id, kText, &count, 4);
    buffer_.WriteBytes(s, count);
    return 1;
  }
  // Source and length start as the default, and FindText changes them only when it succeeds, so
  // the copy below serves both cases.
  const char* source = def;
  size_t length = std::strlen(def);
  const bool found = FindText(*section, id, &source, &length);
  // The old text is freed before the copy, so the default must not point into it. If memory runs
  // out the text becomes null, while the result still tells whether the entry was found.
  text->reset(new (std::nothrow) char[length + 1]);
  if (*text) {
    std::memcpy(text->get(), source, length);
    (*text)[length] = '\0';
  }
  return found ? 1 : 0;
}

int32_t CCPropSetFormat::ExchangeText(PropSetSection* section, uint32_t id, char* buffer,
                                      uint32_t bufferSize, const char* def) {
  if (section == nullptr || buffer == nullptr || bufferSize == 0) return 0;
  if (def == nullptr) def = "";
  if (!loading_) {
    const size_t length = strnlen(buffer, bufferSize);
    // Equal prefixes are not enough: "ab" matches the first two characters of "abc", but def[2] is
    // 'c' and not NUL, so the text is written. def[length] is read only after those characters
    // matched, so it stays within the default.
    if (!writeDefaults_ && std::strncmp(buffer, def, length) == 0 && def[length] == '\0') return 0;
    const uint32_t count = static_cast<uint32_t>(length + 1);
    WriteEntry(id, kText, &count, 4);
    // The terminator is written separately because a completely filled buffer may have none.
    buffer_.WriteBytes(buffer, static_cast<uint32_t>(length));
    buffer_.WriteBytes(nullptr, 1);
    return 1;
  }
  const char* source = def;
  size_t length = std::strlen(def);
  const bool found = FindText(*section, id, &source, &length);
  if (length > bufferSize - 1) length = bufferSize - 1;  // cut at the caller's buffer
  std::memmove(buffer, source, length);
  buffer[length] = '\0';
  return found ? 1 : 0;
}

int32_t CCPropSetFormat::ExchangeIdBlock(PropSetSection* section, uint32_t id,
                                         std::unique_ptr<CCIdentifier>* block) {
  if (section == nullptr || block == nullptr) return 0;
  static_assert(sizeof(CCIdentifier) == kIdBlockSize);
  if (!loading_) {
    // There is no default to compare with, so a null block is left out even when the format writes
    // defaults.
    if (!*block) return 0;
    WriteEntry(id, kIdBlock, block->get(), kIdBlockSize);
    return 1;
  }
  const uint8_t* value = nullptr;
  if (!FindEntry(*section, id, kIdBlock, nullptr, &value) || value == nullptr) return 0;
  // An existing block is filled in place and not replaced, so pointers to it stay valid. Without
  // an entry it keeps its contents.
  if (!*block) block->reset(new (std::nothrow) CCIdentifier());
  if (!*block) return 0;
  std::memcpy(block->get(), value, kIdBlockSize);
  return 1;
}

int32_t CCPropSetFormat::ExchangeIdentifier(PropSetSection* section, uint32_t id,
                                            CCBaseObject* object) {
  if (section == nullptr || object == nullptr) return 0;
  const CCIdentifier* current = nullptr;
  object->GetIdentifier(&current);
  // An object without an identifier gets a zero record in both directions, so even saving can
  // change the object.
  if (current == nullptr) {
    const CCIdentifier zero{0, 0, 0};
    object->SetIdentifier(&zero);
    object->GetIdentifier(&current);
  }
  if (current == nullptr) return 0;
  // ExchangeIdBlock works on an owning pointer, so it is given a copy; the object's own record
  // must not end up owned by the block. The copy goes back only after an entry was really read.
  auto block = std::make_unique<CCIdentifier>(*current);
  const int32_t result = ExchangeIdBlock(section, id, &block);
  if (loading_ && result == 1) object->SetIdentifier(block.get());
  return result;
}

int32_t CCPropSetFormat::ExchangeName(PropSetSection* section, uint32_t id, CCBaseObject* object) {
  if (section == nullptr || object == nullptr) return 0;
  char name[kNameBufferSize] = {};
  if (!loading_) {
    object->GetName(name, kNameBufferSize - 1);
    return ExchangeText(section, id, name, kNameBufferSize, "");
  }
  const int32_t result = ExchangeText(section, id, name, kNameBufferSize, "");
  // A missing entry reads as the empty default, so it clears a name the object already had.
  object->SetName(name[0] != '\0' ? name : nullptr);
  return result;
}

// ---- nested objects and collections ----------------------------------------------

uint32_t CCPropSetFormat::SaveObject(PropSetSection* /*section*/, uint32_t id, CCPersistent* object,
                                     uint32_t classId) {
  if (object == nullptr) return 0;
  const uint32_t start = buffer_.Position();
  // With identifier 0 the section is written without an entry header, and FindEntry could not
  // locate it as an object entry.
  if (id != 0) WriteEntry(id, kObject, nullptr, 0);
  PropSetSection nested;
  BeginSection(classId, buffer_.Position(), &nested);
  // The state surrounds the exchange so that the object can ask which direction is running; it
  // returns to idle before the section is closed.
  object->SetExchangeState(CCPersistent::kWriting);
  object->ExchangeProperties(this, &nested);
  object->SetExchangeState(CCPersistent::kIdle);
  EndSection(&nested);
  return buffer_.Position() - start;
}

bool CCPropSetFormat::FindNested(PropSetSection* section, uint32_t id, bool sequential,
                                 uint32_t* nestedOffset) {
  if (!sequential) return FindEntry(*section, id, kObject, nestedOffset, nullptr);
  // Sequential mode trusts the cursor's place and checks only the type code, not the identifier.
  uint32_t code = 0;
  uint32_t length = 0;
  // The element's entry header, then at least the length of its section.
  if (!buffer_.ReadU32(section->offset + 4, &code) || code != kObject ||
      !buffer_.ReadU32(section->offset + kEntryHeaderSize, &length))
    return false;
  *nestedOffset = section->offset + kEntryHeaderSize;
  return true;
}

uint32_t CCPropSetFormat::LoadNested(uint32_t nestedOffset, uint32_t classId,
                                     CCPersistent* object) {
  PropSetSection nested;
  // When loading, the class identifier passed here is not used: the cursor receives the one stored
  // in the section.
  BeginSection(classId, nestedOffset, &nested);
  // The depth is counted per format, so nested calls made from within ExchangeProperties add up.
  // Past the limit the object exists but its properties are not exchanged, and EndSection still
  // steps over its section.
  if (object != nullptr && depth_ < kMaxDepth) {
    ++depth_;
    object->SetExchangeState(CCPersistent::kReading);
    object->ExchangeProperties(this, &nested);
    object->SetExchangeState(CCPersistent::kIdle);
    --depth_;
  }
  return EndSection(&nested);
}

int32_t CCPropSetFormat::BeginCollection(PropSetSection* section, uint32_t id,
                                         std::unique_ptr<CCCollection>* collection,
                                         uint32_t* count) {
  if (!loading_) {
    // The count precedes the elements, so they are counted first, with the same test that
    // ExchangeCollection applies when writing them. Five items of which two are not persistent
    // give a count of 3; the tests must stay alike, or the count would not match the elements.
    uint32_t n = 0;
    if (*collection) {
      for (CCPosition p = (*collection)->GetHead(); p != nullptr;) {
        CCBaseObject* item = (*collection)->GetNext(p);
        if (item != nullptr && item->IsKindOf(&CCPersistent::kClass)) ++n;
      }
    }
    if (!*collection || (n == 0 && !writeDefaults_)) return 0;
    WriteEntry(id, kCollection, &n, 4);
    *count = n;
    return 1;
  }
  uint32_t entry = 0;
  const uint8_t* value = nullptr;
  if (!FindEntry(*section, id, kCollection, &entry, &value) || value == nullptr) return 0;
  std::memcpy(count, value, 4);
  // The cursor now points at the first element's entry header instead of a section length field.
  // FindNested in sequential mode relies on this, and ExchangeCollection puts the old offset back
  // after its loop.
  section->offset = entry + kEntryHeaderSize + kCountSize;
  buffer_.SetPosition(section->offset);
  collection->reset(new (std::nothrow) CCCollection());
  if (!*collection) return 0;
  return 1;
}

uint32_t CCPropSetFormat::ExchangeCollection(PropSetSection* section, uint32_t id,
                                             std::unique_ptr<CCCollection>* collection,
                                             uint32_t elementClassId, CCPersistent* factory) {
  if (section == nullptr || collection == nullptr || factory == nullptr) return 0;
  const uint32_t savedOffset = section->offset;
  const uint32_t start = buffer_.Position();
  uint32_t count = 0;
  if (BeginCollection(section, id, collection, &count) == 0) return 0;
  if (!loading_) {
    for (CCPosition p = (*collection)->GetHead(); p != nullptr;) {
      CCBaseObject* item = (*collection)->GetNext(p);
      // The element class identifier serves both as the entry's identifier and as the identifier
      // of its section.
      if (item != nullptr && item->IsKindOf(&CCPersistent::kClass))
        SaveObject(section, elementClassId, static_cast<CCPersistent*>(item), elementClassId);
    }
    return buffer_.Position() - start;
  }
  // Every element takes at least its header and section length, so a count
  // larger than the bytes left ends the loop at the end of the data.
  for (uint32_t i = 0; i < count; ++i) {
    std::unique_ptr<CCPersistent> element;
    const uint32_t used =
        ExchangeObject(section, elementClassId, &element, elementClassId, factory, true);
    // Nothing was read, so the cursor cannot be advanced; the elements loaded so far are kept.
    if (used == 0) break;
    if (element) {
      // If Add fails, the element is still owned here and is destroyed on leaving the loop.
      if ((*collection)->Add(element.get()) == 0) break;
      element.release();  // the caller's now, reached through the collection
    }
    // The amount used is the section length + 4 and leaves out the entry header. An element at 200
    // with section length 30 reports 34, and with the 8 header bytes the next one starts at 242.
    section->offset += used + kEntryHeaderSize;
    buffer_.SetPosition(section->offset);
  }
  const uint32_t read = section->offset - savedOffset;
  // The cursor must point at the section's length field again, or later lookups in this section
  // would start in the wrong place.
  section->offset = savedOffset;
  return read;
}

// ---- whole sets ------------------------------------------------------------------

void CCPropSetFormat::WriteSetHeader(uint32_t setId) {
  if (setId == 0) return;
  uint8_t header[kSetHeaderSize] = {};
  std::memcpy(header, kSignature, kSignatureSize);
  // The low word of GetVersion holds the Windows major version in its low byte and the minor
  // version in the next, so 10.0 gives 0x000A before the mark is added.
  const uint32_t version = (GetVersion() & 0xFFFF) | kVersionMark;
  std::memcpy(header + kVersionOffset, &version, 4);
  std::memcpy(header + kSetIdOffset, &setId, 4);
  const uint16_t mark = kByteOrderMark;
  std::memcpy(header + kByteOrderOffset, &mark, 2);
  // The two reserved bytes stay 0.
  buffer_.WriteBytes(header, sizeof header);
}

bool CCPropSetFormat::ReadSetHeader(uint32_t setId) const {
  const uint8_t* header = buffer_.At(0, kSetHeaderSize);
  if (header == nullptr) return false;
  // Only the signature and the set identifier decide; the version and byte order fields are not
  // compared.
  if (std::strncmp(reinterpret_cast<const char*>(header), kSignature, kSignatureSize) != 0) return false;
  uint32_t stored = 0;
  std::memcpy(&stored, header + kSetIdOffset, 4);
  return stored == setId;
}

HGLOBAL CCPropSetFormat::SaveSet(uint32_t setId, CCPersistent* root, uint32_t rootClassId) {
  // Offsets are taken relative to this start, so bytes already in the buffer stay out of the
  // block.
  const uint32_t start = buffer_.Position();
  WriteSetHeader(setId);
  // The outer section is written by hand with length 0 and patched below, since its size is known
  // only after the root is saved.
  const uint32_t outerHeader[2] = {0, rootClassId};
  buffer_.WriteBytes(outerHeader, sizeof outerHeader);
  PropSetSection outer{0, rootClassId, start + kOuterSectionOffset};
  // The set identifier is also the entry identifier of the root, and LoadFromGlobal looks the root
  // up by it.
  SaveObject(&outer, setId, root, rootClassId);
  const uint32_t n = buffer_.Position() - start;
  // The outer length leaves out the set header and its own field: a set of 124 bytes with the
  // 24-byte header stores 96.
  buffer_.PatchU32(start + kOuterSectionOffset, n - kSetHeaderSize - 4);
  const uint8_t* bytes = buffer_.At(start, n);
  if (buffer_.Failed() || bytes == nullptr) return nullptr;
  // The length goes in front because GlobalSize may report more than was asked for, so a reader
  // could not tell where the set ends. The caller owns the returned block.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size_t{n} + kBlockLengthSize);
  if (block == nullptr) return nullptr;
  auto* out = static_cast<uint8_t*>(GlobalLock(block));
  std::memcpy(out, &n, kBlockLengthSize);
  std::memcpy(out + kBlockLengthSize, bytes, n);
  GlobalUnlock(block);
  return block;
}

bool CCPropSetFormat::BeginSetLoad(HGLOBAL block, uint32_t setId, PropSetSection* outer) {
  const size_t size = GlobalSize(block);
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  if (bytes == nullptr) return false;
  uint32_t n = 0;
  // The block must be able to hold the length prefix before that prefix is read.
  bool ok = size >= kBlockLengthSize;
  if (ok) {
    std::memcpy(&n, bytes, kBlockLengthSize);
    // A set longer than the block is refused rather than read past its end.
    ok = n > 0 && n <= size - kBlockLengthSize;
  }
  // Working on a copy lets the block be unlocked before parsing. If the copy cannot be allocated
  // the buffer holds nothing, and ReadSetHeader then refuses the set.
  if (ok) buffer_.CopyIn(bytes + kBlockLengthSize, n);
  GlobalUnlock(block);
  if (!ok || !ReadSetHeader(setId)) return false;
  BeginSection(0, kOuterSectionOffset, outer);
  // The outer section's length and identifier are not checked: the root entry
  // is looked for up to the end of the set, so a set whose outer length is
  // smaller than its root entry still loads, and nothing is read past the set.
  outer->length = n >= kOuterSectionOffset + 4 ? n - kOuterSectionOffset - 4 : 0;
  return true;
}
