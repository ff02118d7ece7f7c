// The seventeen concrete value kinds. Each derives directly from DBDataType,
// adds no fields and overrides the kind-specific operations; the description
// text of each is in its run-time class record ("A DataType object for long
// data." ...). Default construction gives no owner, the kind's fixed size (the
// SIZE argument for Binary, String and VarString) and own display attributes
// with the regional settings loaded.
#pragma once

#include "classlib/data_type.h"

#define DB_DECLARE_KIND(Class)                                                               \
  class Class : public DBDataType {                                                          \
    CC_DECLARE_CLASS(Class)                                                                  \
                                                                                             \
   public:                                                                                   \
    explicit Class(DBBase* owner = nullptr, uint32_t size = 0);                              \
    int32_t HasCallerSize() const override;                                                  \
    int32_t IsVariableLength() const override;                                               \
    int32_t GetValueLength(const void* value) const override;                                \
    int32_t ToText(const void* value, uint32_t valueSize, char* out, uint32_t outLen,        \
                   const DBDisplayAttr* attrs) const override;                               \
    int32_t FromText(const char* text, uint32_t textLen, void* dest, uint32_t destSize,      \
                     uint32_t* consumed, const DBDisplayAttr* attrs) const override;         \
    int32_t Compare(const void* a, const void* b, int32_t optionA, int32_t optionB)          \
        const override;                                                                      \
    int32_t CompareWithReal(double real, const void* value) const override;                  \
    void Clear(void* value) const override;                                                  \
    int32_t AddToReal(double real, const void* value, double* result) const override;        \
    int32_t SubtractFromReal(double real, const void* value, double* result) const override; \
    int32_t MultiplyReal(double real, const void* value, double* result) const override;     \
    int32_t DivideReal(double real, const void* value, double* result) const override;       \
    int32_t MakeAbsolute(void* value) const override;                                        \
    int32_t ConvertFrom(const void* source, const DBDataType* sourceKind, void* dest,        \
                        const DBDisplayAttr* attrs) const override;                          \
  };

DB_DECLARE_KIND(DBDataTypeBinary)
DB_DECLARE_KIND(DBDataTypeString)
DB_DECLARE_KIND(DBDataTypeChar)
DB_DECLARE_KIND(DBDataTypeInt)
DB_DECLARE_KIND(DBDataTypeLong)
DB_DECLARE_KIND(DBDataTypeByte)
DB_DECLARE_KIND(DBDataTypeWord)
DB_DECLARE_KIND(DBDataTypeDWord)
DB_DECLARE_KIND(DBDataTypeFloat)
DB_DECLARE_KIND(DBDataTypeDouble)
DB_DECLARE_KIND(DBDataTypeBool)
DB_DECLARE_KIND(DBDataTypeDate)
DB_DECLARE_KIND(DBDataTypeTime)
DB_DECLARE_KIND(DBDataTypeDateTime)
DB_DECLARE_KIND(DBDataTypeLargeInt)
DB_DECLARE_KIND(DBDataTypeULargeInt)
DB_DECLARE_KIND(DBDataTypeVarString)

#undef DB_DECLARE_KIND
