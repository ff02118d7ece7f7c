/*
 * Converts float, double and calendar values to and from registry text through the process-wide
 * shared descriptors. Both functions first turn the kind into a descriptor, which also supplies
 * the value size, and pass null attributes so that the descriptor's own settings apply. Writing
 * takes two ToText calls, one to measure and one to fill.
 */
#include "classlib/registry_typed_text.h"

#include <cstring>
#include <optional>
#include <string>

#include "classlib/shared_descriptors.h"

namespace zarvel {

namespace {

const DBDataType* TypedKind(int kind) {
  switch (kind) {
    case kKindFloat:
    case kKindDouble:
    case kKindDate:
    case kKindTime:
    case kKindDateTime:
      return SharedDescriptor(kind);
    default:
      return nullptr;
  }
}

}  // namespace

LONG ReadTypedText(transport::RegistryKey& key, const char* name, int kind, void* dest,
                   const void* defaultValue) {
  const DBDataType* type = TypedKind(kind);
  if (type == nullptr || dest == nullptr) return ERROR_INVALID_PARAMETER;
  std::optional<std::string> text;
  key.ReadText(name, &text);
  if (!text) {
    // memmove, so DEFAULTVALUE may overlap DEST or be DEST itself.
    if (defaultValue != nullptr) std::memmove(dest, defaultValue, type->ValueSize());
    return ERROR_SUCCESS;
  }
  type->FromText(text->c_str(), static_cast<uint32_t>(text->size() + 1), dest, type->ValueSize(),
                 nullptr, nullptr);
  return ERROR_SUCCESS;
}

LONG WriteTypedText(transport::RegistryKey& key, const char* name, int kind, const void* value) {
  const DBDataType* type = TypedKind(kind);
  if (type == nullptr || value == nullptr) return ERROR_INVALID_PARAMETER;
  const int32_t needed = type->ToText(value, type->ValueSize(), nullptr, 0, nullptr);
  if (needed <= 0) return ERROR_INVALID_PARAMETER;
  std::string text(static_cast<size_t>(needed), '\0');
  const int32_t written = type->ToText(value, type->ValueSize(), text.data(),
                                       static_cast<uint32_t>(needed), nullptr);
  if (written <= 0) return ERROR_INVALID_PARAMETER;
  // The measured size can exceed what is written (EmitNumber counts trailing fraction zeros that
  // it then drops), so the string is cut at its first NUL.
  text.resize(std::strlen(text.c_str()));
  return key.WriteText(name, text.c_str());
}

}  // namespace zarvel
