// CCPropSetFormat: the engine through which objects write and read property sets.
//
// One format either saves or loads (fixed at construction). An object describes
// its properties once, in ExchangeProperties, by calling an exchange operation
// per property with a section cursor, a property identifier, the field and the
// field's default; saving appends an entry, loading looks the entry up by
// identifier and type code and stores its value, or the default when the
// section lacks it. Saving leaves out values equal to their defaults unless
// the format writes defaults. Layout: classlib/prop_set_layout.h.
//
// Loading never reads past the bytes of the buffer, whatever the set holds:
// lengths and counts larger than the bytes left end the walk, an entry of an
// unknown type code ends the walk of its section, nesting deeper than
// kMaxDepth is not followed, and texts are cut at the caller's buffer.
//
// Thread safety: none.
#pragma once

#include <cstdint>
#include <memory>

#include "classlib/collection.h"
#include "classlib/persistent.h"
#include "classlib/prop_set_buffer.h"
#include "platform/kernel/global_memory.h"

// The cursor of one section: its length field (reading; 0 writing), its
// identifier and the buffer offset of its length field.
struct PropSetSection {
  uint32_t length = 0;
  uint32_t identifier = 0;
  uint32_t offset = 0;
};

class CCPropSetFormat : public CCPersistent {
  CC_DECLARE_CLASS(CCPropSetFormat)

 public:
  // Nested objects deeper than this are not loaded (their sections are skipped).
  static constexpr int kMaxDepth = 32;
  // ExchangeName moves at most this many characters.
  static constexpr uint32_t kNameBufferSize = 33;

  explicit CCPropSetFormat(bool loading = true, bool writeDefaults = false);
  ~CCPropSetFormat() override;

  bool IsLoading() const { return loading_; }
  bool WritesDefaults() const { return writeDefaults_; }
  CCPropSetBuffer& Buffer() { return buffer_; }
  const CCPropSetBuffer& Buffer() const { return buffer_; }

  // Typed exchanges. Saving returns 1 when an entry was written; loading 1 when
  // the entry was found (0: the default was stored).
  int32_t ExchangeInt8(PropSetSection* section, uint32_t id, int8_t* value, int8_t def);
  int32_t ExchangeInt16(PropSetSection* section, uint32_t id, int16_t* value, int16_t def);
  int32_t ExchangeInt32(PropSetSection* section, uint32_t id, int32_t* value, int32_t def);
  int32_t ExchangeInt32B(PropSetSection* section, uint32_t id, int32_t* value, int32_t def);
  int32_t ExchangeFloat(PropSetSection* section, uint32_t id, float* value, float def);
  int32_t ExchangeDouble(PropSetSection* section, uint32_t id, double* value, double def);
  int32_t ExchangeBlock8(PropSetSection* section, uint32_t id, void* value, const void* def);
  int32_t ExchangeBlock8B(PropSetSection* section, uint32_t id, void* value, const void* def);
  int32_t ExchangeBlock16(PropSetSection* section, uint32_t id, void* value, const void* def);

  // A heap text: loading replaces *TEXT by a new text (the entry's, else DEF;
  // null DEF means empty). Saving writes it unless it is null or equals DEF.
  int32_t ExchangeString(PropSetSection* section, uint32_t id, std::unique_ptr<char[]>* text,
                         const char* def);
  // A caller's text buffer of BUFFERSIZE bytes: loading copies at most
  // BUFFERSIZE - 1 characters and terminates.
  int32_t ExchangeText(PropSetSection* section, uint32_t id, char* buffer, uint32_t bufferSize,
                       const char* def);
  // A 12-byte identifier block: saving writes it when *BLOCK is not null;
  // loading, when the entry exists, creates the block if needed and fills it.
  int32_t ExchangeIdBlock(PropSetSection* section, uint32_t id, std::unique_ptr<CCIdentifier>* block);
  // The object's identifier (a zero record is attached first when it has none).
  int32_t ExchangeIdentifier(PropSetSection* section, uint32_t id, CCBaseObject* object);
  // The object's name, at most 31 characters written and 32 read; an empty name
  // read back leaves the object unnamed.
  int32_t ExchangeName(PropSetSection* section, uint32_t id, CCBaseObject* object);

  // A nested object in a section of its own, class identifier CLASSID. Saving:
  // nothing when *OBJECT is null. Loading (when the entry is there): the old
  // object is destroyed and FACTORY->CreateSubobject(CLASSID) made anew; a
  // factory that makes no object (or one of another class) leaves *OBJECT null
  // and the section is skipped. SEQUENTIAL: the entry is the one at the
  // cursor's offset (collection elements) rather than looked up by identifier.
  // Returns the bytes written, or the nested section's length + 4 read; 0 when
  // nothing was done.
  template <class T>
  uint32_t ExchangeObject(PropSetSection* section, uint32_t id, std::unique_ptr<T>* object,
                          uint32_t classId, CCPersistent* factory, bool sequential);

  // A collection of objects of class ELEMENTCLASSID. Saving writes the
  // persistent items in order (an empty collection only when defaults are
  // written). Loading replaces *COLLECTION by a new one holding the elements
  // made by FACTORY (elements the factory does not make are skipped); the
  // collection never owns them: they belong to the caller, who destroys them
  // (DestroyItems, classlib/collection.h) before dropping the collection, and an
  // item the caller removes stays alive. Before loading the caller destroys the
  // items of the collection being replaced.
  uint32_t ExchangeCollection(PropSetSection* section, uint32_t id,
                              std::unique_ptr<CCCollection>* collection, uint32_t elementClassId,
                              CCPersistent* factory);

  // ----- whole sets in memory blocks (layout: classlib/prop_set_layout.h)

  // On a saving format: *OUT receives a new block (GMEM_MOVEABLE |
  // GMEM_DDESHARE) holding N and the set of *ROOT under SETID (not 0) and
  // ROOTCLASSID; null when an argument is missing or memory runs out. The block
  // holds only the bytes of this save, whatever the buffer held before.
  template <class T>
  void SaveToGlobal(HGLOBAL* out, uint32_t setId, std::unique_ptr<T>* root, uint32_t rootClassId,
                    CCPersistent* factory);
  // On a loading format: when BLOCK holds a set of SETID, replaces *ROOT by an
  // object made by FACTORY for ROOTCLASSID, loads it and calls its AfterLoad.
  // Otherwise (N of 0 or past the block, another signature or set identifier,
  // no root entry) *ROOT stays as it was. The caller sees success by *ROOT.
  template <class T>
  void LoadFromGlobal(HGLOBAL block, uint32_t setId, std::unique_ptr<T>* root,
                      uint32_t rootClassId, CCPersistent* factory);
  // Appends the 24 header bytes (nothing for SETID 0).
  void WriteSetHeader(uint32_t setId);
  // True when the buffer starts with the signature and SETID.
  bool ReadSetHeader(uint32_t setId) const;

  // ----- the layout primitives

  // The first entry of SECTION with ID and CODE: *OFFSET is the nested section
  // for objects and the entry otherwise, *VALUE the bytes after the entry header.
  bool FindEntry(const PropSetSection& section, uint32_t id, uint32_t code, uint32_t* offset,
                 const uint8_t** value) const;
  // The size of the entry at OFFSET, or 0 when its code is outside the table or
  // it does not fit the bytes held.
  uint32_t EntrySize(uint32_t offset) const;
  void WriteEntry(uint32_t id, uint32_t code, const void* value, uint32_t size);
  void BeginSection(uint32_t identifier, uint32_t offset, PropSetSection* cursor);
  uint32_t EndSection(PropSetSection* cursor);
  // Saving: writes the collection entry header and count (0 when there is
  // nothing to write). Loading: finds it, replaces the collection and moves the
  // cursor to the first element. Returns 1 and *COUNT, or 0.
  int32_t BeginCollection(PropSetSection* section, uint32_t id,
                          std::unique_ptr<CCCollection>* collection, uint32_t* count);

 private:
  // The text of entry ID in SECTION and its length; false when there is none.
  bool FindText(const PropSetSection& section, uint32_t id, const char** text, size_t* length) const;
  int32_t ExchangeFixed(PropSetSection* section, uint32_t id, uint32_t code, void* value,
                        const void* def, uint32_t size);
  // Saving half of ExchangeObject.
  uint32_t SaveObject(PropSetSection* section, uint32_t id, CCPersistent* object, uint32_t classId);
  // Loading halves: where the nested section is, then reading it into OBJECT
  // (null: skipped).
  bool FindNested(PropSetSection* section, uint32_t id, bool sequential, uint32_t* nestedOffset);
  uint32_t LoadNested(uint32_t nestedOffset, uint32_t classId, CCPersistent* object);

  HGLOBAL SaveSet(uint32_t setId, CCPersistent* root, uint32_t rootClassId);
  // Copies the set of BLOCK in, checks its header and opens the outer section.
  bool BeginSetLoad(HGLOBAL block, uint32_t setId, PropSetSection* outer);

  bool loading_;
  bool writeDefaults_;
  int depth_ = 0;
  CCPropSetBuffer buffer_;
};

template <class T>
uint32_t CCPropSetFormat::ExchangeObject(PropSetSection* section, uint32_t id,
                                         std::unique_ptr<T>* object, uint32_t classId,
                                         CCPersistent* factory, bool sequential) {
  if (section == nullptr || object == nullptr || factory == nullptr) return 0;
  if (!loading_) return SaveObject(section, id, object->get(), classId);
  uint32_t nested = 0;
  if (!FindNested(section, id, sequential, &nested)) return 0;
  object->reset();
  std::unique_ptr<CCPersistent> made = factory->CreateSubobject(classId);
  if (T* typed = dynamic_cast<T*>(made.get())) {
    made.release();
    object->reset(typed);
  }
  return LoadNested(nested, classId, object->get());
}

template <class T>
void CCPropSetFormat::SaveToGlobal(HGLOBAL* out, uint32_t setId, std::unique_ptr<T>* root,
                                   uint32_t rootClassId, CCPersistent* factory) {
  if (out == nullptr) return;
  *out = nullptr;
  if (loading_ || root == nullptr || !*root || factory == nullptr || setId == 0) return;
  *out = SaveSet(setId, root->get(), rootClassId);
}

template <class T>
void CCPropSetFormat::LoadFromGlobal(HGLOBAL block, uint32_t setId, std::unique_ptr<T>* root,
                                     uint32_t rootClassId, CCPersistent* factory) {
  if (!loading_ || block == nullptr || root == nullptr || factory == nullptr) return;
  PropSetSection outer;
  if (!BeginSetLoad(block, setId, &outer)) return;
  if (ExchangeObject(&outer, setId, root, rootClassId, factory, false) != 0 && *root)
    (*root)->AfterLoad();
}
