/*
 * Turns a record field into text and back through the descriptor of the field's kind. Rendering
 * tries a stack buffer first and allocates only when that fails; parsing writes straight into the
 * record. A kind without a descriptor gives an empty text, or leaves the record alone.
 */
#include "api/field_text.h"

#include <cstring>

#include "api/data_value_format.h"
#include "classlib/shared_descriptors.h"

namespace zarvel::api {

std::string FieldText(const QuotaRecord& record, const QuotaField& field) {
  const DBDataType* type = SharedDescriptor(static_cast<int>(field.kind));
  if (type == nullptr) return std::string();
  const DBDisplayAttr* attrs = &SharedDisplayAttr();
  const unsigned char* value = FieldAddress(&record, field);
  char text[kFieldTextBufferSize];
  int32_t length = type->ToText(value, field.size, text, sizeof text, attrs);
  // The returned length counts the NUL, so an empty text comes back as 1.
  if (length > 0) return std::string(text, static_cast<size_t>(length - 1));
  // Only a long text can outgrow the buffer: measure it and render it whole.
  int32_t needed = type->ToText(value, field.size, nullptr, 0, attrs);
  if (needed <= 0) return std::string();
  std::string whole(static_cast<size_t>(needed), '\0');
  length = type->ToText(value, field.size, whole.data(), static_cast<uint32_t>(needed), attrs);
  if (length <= 0) return std::string();
  whole.resize(static_cast<size_t>(length - 1));
  return whole;
}

void ParseFieldText(QuotaRecord* record, const QuotaField& field, const char* text) {
  const DBDataType* type = SharedDescriptor(static_cast<int>(field.kind));
  if (type == nullptr) return;
  // The length handed over counts the NUL as well: "75" is passed as 3.
  type->FromText(text, static_cast<uint32_t>(std::strlen(text) + 1), FieldAddress(record, field),
                 field.size, nullptr, &SharedDisplayAttr());
}

}  // namespace zarvel::api
