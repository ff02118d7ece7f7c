// Field texts through data-type descriptors, without display attributes: each
// descriptor then uses its own, which were loaded from the user's regional
// settings when it was created. RegionalFieldTexts() (api/field_text_codec.h)
// is one of these over the library's shared descriptors.
#pragma once

#include <array>
#include <cstdint>

#include "api/field_text_codec.h"

class DBDataType;

namespace zarvel::api {

inline constexpr size_t kDescriptorKinds = 17;

class DescriptorFieldTexts : public FieldTextCodec {
 public:
  // TYPES[k] renders and parses kind k; not owned, must outlive this object.
  explicit DescriptorFieldTexts(const std::array<const DBDataType*, kDescriptorKinds>& types)
      : types_(types) {}

  int32_t ToText(const QuotaField& field, const QuotaRecord& record, char* out,
                 uint32_t out_len) const override;
  void FromText(const QuotaField& field, const char* text, uint32_t length,
                QuotaRecord* record) const override;

 private:
  std::array<const DBDataType*, kDescriptorKinds> types_;
};

}  // namespace zarvel::api
