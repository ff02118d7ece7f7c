// The text of one record field in an export or import text.
//
// Export and import convert fields through the data types' own display
// attributes, which follow the regional settings of the user (unlike the
// registry "Data" value, which uses the library's fixed attributes). This
// interface is that conversion; RegionalFieldTexts() is the library's, tests give
// simpler ones.
#pragma once

#include <cstdint>

#include "api/quota_fields.h"
#include "zvapi.h"

namespace zarvel::api {

class FieldTextCodec {
 public:
  virtual ~FieldTextCodec() = default;

  // Renders FIELD of RECORD. When the text and a NUL fit OUT_LEN bytes, writes them
  // into OUT and returns the length + 1; when they do not, -40301 and nothing is
  // written. With a null OUT, returns the length + 1 the text needs.
  virtual int32_t ToText(const QuotaField& field, const QuotaRecord& record, char* out,
                         uint32_t out_len) const = 0;

  // Parses TEXT (LENGTH characters, NUL-terminated) into FIELD of RECORD. A text
  // the field's type cannot read leaves what the type leaves (0, or the field
  // unchanged); nothing outside the field is written.
  virtual void FromText(const QuotaField& field, const char* text, uint32_t length,
                        QuotaRecord* record) const = 0;
};

// The conversion through the library's data types under the user's regional
// settings (classlib display attributes with LoadInternational). Lives as long
// as the library.
const FieldTextCodec& RegionalFieldTexts();

}  // namespace zarvel::api
