// FromText of every kind reads no character past textLen and writes nothing
// past destSize; rendering the parsed value writes nothing past outLen.
//
// Input: byte 0 the kind (mod 17), byte 1 the mode (bit 0: textLen bound
// instead of a terminator; bits 1-2: which attributes; bits 3-7: destination
// room for the sized kinds), bytes 2-5 separators and styles for the custom
// attributes, the rest the text.
#include <cstdint>
#include <cstring>
#include <memory>

#include "classlib/data_type.h"
#include "classlib/shared_descriptors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int kind = data[0] % kKindCount;
  const uint8_t mode = data[1];
  const DBDataType* type = zarvel::SharedDescriptor(kind);
  if (type == nullptr) return 0;

  DBDisplayAttr custom;
  custom.thousandsSep = static_cast<char>(data[2]);
  custom.decimalChar = static_cast<char>(data[3]);
  custom.exponentChar = static_cast<char>(data[4]);
  custom.realNotation = static_cast<int16_t>(data[5] % 6);
  custom.signMode = static_cast<int16_t>((data[5] >> 3) % 4);
  custom.boolStyle = static_cast<int16_t>(data[5] >> 6);
  custom.decimals = static_cast<int16_t>(data[2] % 12);
  const DBDisplayAttr* attrs[] = {nullptr, &zarvel::SharedDisplayAttr(), &custom, &custom};
  const DBDisplayAttr* a = attrs[(mode >> 1) & 3];

  const size_t textSize = size - 6;
  const bool bounded = (mode & 1) != 0;
  // An exact-size copy: a bounded text has no terminator, so any read past
  // textLen - 1 leaves the allocation.
  std::unique_ptr<char[]> text(new char[textSize + (bounded ? 0 : 1)]);
  if (textSize != 0) std::memcpy(text.get(), data + 6, textSize);
  if (!bounded) text[textSize] = '\0';
  const uint32_t textLen = bounded ? static_cast<uint32_t>(textSize + 1) : 0;

  uint32_t destSize = type->ValueSize();
  if (type->HasCallerSize()) destSize = (mode >> 3) + 1u;
  std::unique_ptr<unsigned char[]> dest(new unsigned char[destSize]());
  uint32_t consumed = 0;
  if (!bounded && textSize == 0) return 0;
  int32_t r = type->FromText(text.get(), textLen, dest.get(), destSize, &consumed, a);
  if (r < 0 && kind != 0 && kind != 1 && kind != 16) return 0;

  // Render what was stored, measured first, into a buffer of exactly that size;
  // text kinds read at most destSize - 1 characters of the stored text.
  const int32_t need = type->ToText(dest.get(), destSize, nullptr, 0, a);
  if (need <= 0) return 0;
  std::unique_ptr<char[]> out(new char[static_cast<size_t>(need)]);
  type->ToText(dest.get(), destSize, out.get(), static_cast<uint32_t>(need), a);
  if (need > 1) type->ToText(dest.get(), destSize, out.get(), static_cast<uint32_t>(need - 1), a);
  return 0;
}
