// DBDataType: the descriptor of one value kind, and the factory of descriptors.
//
// A kind is named by its index 0..16 (DataKind). A descriptor knows how wide a
// value of its kind is, renders a value as text (ToText), parses it back
// (FromText), compares, clears and converts values and does simple arithmetic
// with them. It never owns the values it works on: every operation takes
// pointers to values held by the caller. Multi-byte values are little-endian.
//
// Text routines, common rules:
//  - ToText(value, valueSize, out, outLen, attrs) writes a NUL-terminated text
//    and returns its length + 1; with a null OUT it writes nothing and returns
//    the length + 1 needed; -40301 (nothing written) when the text and its
//    terminator do not fit OUTLEN bytes; -40402 for a null VALUE.
//  - FromText(text, textLen, dest, destSize, consumed, attrs) stores a value
//    into DEST and returns a positive count; with a null DEST it returns the
//    room a value needs; CONSUMED (when not null) gets the characters read;
//    -40402 for a null TEXT. TEXTLEN is the text's length + 1 (0: up to the
//    terminator); no character at or past index TEXTLEN - 1 is read.
//  - ATTRS null: the descriptor's own display attributes apply.
//  - No routine allocates, and none writes past OUTLEN or DESTSIZE.
//
// Thread safety: the operations are const; any number of threads may convert
// through one descriptor while nobody replaces its display attributes.
#pragma once

#include <cstdint>
#include <memory>

#include "classlib/display_attr.h"
#include "classlib/persistent.h"

enum DataKind : int16_t {
  kKindBinary = 0,
  kKindString = 1,
  kKindChar = 2,
  kKindInt = 3,
  kKindLong = 4,
  kKindByte = 5,
  kKindWord = 6,
  kKindDWord = 7,
  kKindFloat = 8,
  kKindDouble = 9,
  kKindBool = 10,
  kKindDate = 11,
  kKindTime = 12,
  kKindDateTime = 13,
  kKindLargeInt = 14,
  kKindULargeInt = 15,
  kKindVarString = 16,
};
constexpr int kKindCount = 17;

class DBDataType : public DBBase {
  CC_DECLARE_CLASS(DBDataType)

 public:
  // Property identifiers of ExchangeProperties.
  static constexpr uint32_t kPropKindIndex = 0x841000;
  static constexpr uint32_t kPropValueSize = 0x841001;
  static constexpr uint32_t kPropDisplayAttr = 0x841002;
  // ConvertWithStatus flags.
  static constexpr uint32_t kSourceHasStatus = 0x1;
  static constexpr uint32_t kDestHasStatus = 0x2;
  static constexpr uint32_t kCopyStatus = 0x4;

  explicit DBDataType(DBBase* owner = nullptr);
  ~DBDataType() override;

  // Sets the kind and value size (slot size = value size + 4) and gives the
  // descriptor a copy of ATTRS, or, when ATTRS is null, new attributes of the
  // same owner with the regional settings loaded.
  void Initialise(int16_t kindIndex, uint32_t valueSize, const DBDisplayAttr* attrs);
  // Replaces the descriptor's attributes by a copy of ATTRS (none when null).
  void SetDisplayAttr(const DBDisplayAttr* attrs);
  const DBDisplayAttr* GetDisplayAttr() const { return displayAttr_.get(); }

  int16_t KindIndex() const { return kindIndex_; }
  uint32_t ValueSize() const { return valueSize_; }
  uint32_t SlotSize() const { return slotSize_; }

  // kindIndex (Int16, default -1), valueSize (Int32, default 0) and the display
  // attributes as a nested object (class DBDisplayAttr::kClassId, this
  // descriptor as factory).
  void ExchangeProperties(CCPropSetFormat* format, PropSetSection* section) override;
  void AfterLoad() override;
  // New display attributes (same owner, not loaded) for DBDisplayAttr::kClassId.
  std::unique_ptr<CCPersistent> CreateSubobject(uint32_t classId) override;

  // 1 when the value size is given by the creator (Binary, String, VarString).
  virtual int32_t HasCallerSize() const;
  // 1 for VarString.
  virtual int32_t IsVariableLength() const;
  // The value size; VarString: the text length + 5 (5 for a null value).
  virtual int32_t GetValueLength(const void* value) const;
  virtual int32_t ToText(const void* value, uint32_t valueSize, char* out, uint32_t outLen,
                         const DBDisplayAttr* attrs) const;
  virtual int32_t FromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize,
                           uint32_t* consumed, const DBDisplayAttr* attrs) const;
  // -1, 0 or 1.
  virtual int32_t Compare(const void* a, const void* b, int32_t optionA, int32_t optionB) const;
  // The sign of REAL - value for numeric kinds; 0 otherwise.
  virtual int32_t CompareWithReal(double real, const void* value) const;
  // Sets the value's bytes to 0.
  virtual void Clear(void* value) const;
  virtual int32_t AddToReal(double real, const void* value, double* result) const;
  virtual int32_t SubtractFromReal(double real, const void* value, double* result) const;
  virtual int32_t MultiplyReal(double real, const void* value, double* result) const;
  virtual int32_t DivideReal(double real, const void* value, double* result) const;
  virtual int32_t MakeAbsolute(void* value) const;
  virtual int32_t ConvertFrom(const void* source, const DBDataType* sourceKind, void* dest,
                              const DBDisplayAttr* attrs) const;

  // The attributes an operation uses: ATTRS, else the descriptor's own, else
  // (after SetDisplayAttr(nullptr)) the built-in defaults.
  const DBDisplayAttr& AttrsFor(const DBDisplayAttr* attrs) const;

  // ConvertFrom on row-buffer slots whose values may follow a 4-byte status word.
  int32_t ConvertWithStatus(const void* source, const DBDataType* sourceKind, void* dest,
                            uint32_t flags, const DBDisplayAttr* attrs) const;


 private:
  int16_t kindIndex_ = -1;
  uint32_t valueSize_ = 0;
  uint32_t slotSize_ = 0;
  std::unique_ptr<DBDisplayAttr> displayAttr_;
};

// Creates the descriptor of kind KINDINDEX (low 16 bits) into OUT, with OWNER as
// its owner and its own display attributes with the regional settings loaded.
// SIZE counts only for Binary, String and VarString. 0, or -40406 when OUT is
// null, the kind is above 16 (OUT is then reset) or the object cannot be made.
int32_t CreateDataType(DBBase* owner, int32_t kindIndex, uint32_t size,
                       std::unique_ptr<DBDataType>* out);

// The fixed value size of KIND, or 0 for the kinds whose size the creator gives.
uint32_t FixedValueSize(int kind);
