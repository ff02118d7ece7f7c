#include "api/descriptor_field_texts.h"

#include "classlib/data_type.h"
#include "classlib/shared_descriptors.h"

namespace zarvel::api {
namespace {

// The base descriptor's answer for a text it cannot make.
constexpr int32_t kNoDescriptor = -40402;

}  // namespace

int32_t DescriptorFieldTexts::ToText(const QuotaField& field, const QuotaRecord& record,
                                     char* out, uint32_t out_len) const {
  // A kind whose descriptor could not be made has no text: an empty cell.
  if (types_[field.kind] == nullptr) return kNoDescriptor;
  return types_[field.kind]->ToText(FieldAddress(&record, field), field.size, out, out_len,
                                    nullptr);
}

void DescriptorFieldTexts::FromText(const QuotaField& field, const char* text, uint32_t length,
                                    QuotaRecord* record) const {
  if (types_[field.kind] == nullptr) return;
  types_[field.kind]->FromText(text, length + 1, FieldAddress(record, field), field.size, nullptr,
                               nullptr);
}

const FieldTextCodec& RegionalFieldTexts() {
  static const DescriptorFieldTexts* texts = [] {
    std::array<const DBDataType*, kDescriptorKinds> types{};
    for (size_t kind = 0; kind < kDescriptorKinds; ++kind) {
      types[kind] = SharedDescriptor(static_cast<int>(kind));
    }
    return new DescriptorFieldTexts(types);  // lives as long as the process
  }();
  return *texts;
}

}  // namespace zarvel::api
