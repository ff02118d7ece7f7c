// Comparison, arithmetic, clearing and conversion of values, for every kind.
//
// The kinds' virtual operations forward here with their own descriptor; the
// rules go by kind family (raw, text, integer, real, boolean, calendar), so one
// table-like routine per operation serves all seventeen kinds.
#pragma once

#include <cstddef>
#include <cstdint>

class DBDataType;
class DBDisplayAttr;

namespace zarvel::value_ops {

int32_t Compare(const DBDataType& kind, const void* a, const void* b, int32_t optionA,
                int32_t optionB);
int32_t CompareWithReal(const DBDataType& kind, double real, const void* value);
void Clear(const DBDataType& kind, void* value);

enum class Arithmetic { kAdd, kSubtract, kMultiply, kDivide };
int32_t RealOperation(const DBDataType& kind, Arithmetic op, double real, const void* value,
                      double* result);
int32_t MakeAbsolute(const DBDataType& kind, void* value);
int32_t ConvertFrom(const DBDataType& target, const void* source, const DBDataType* sourceKind,
                    void* dest, const DBDisplayAttr* attrs);

// Pattern match of TEXT (LENGTH characters) against PATTERN: "?" matches any
// one character; a "*" at the start, the end or both anchors the rest at the
// end, the start or nowhere; a "*" inside is an ordinary character.
bool MatchesPattern(const char* text, size_t length, const char* pattern, bool caseSensitive);

}  // namespace zarvel::value_ops
