// Text forms of record fields for the registry store: each field rendered and
// parsed by its kind's shared descriptor under the library's shared display
// attributes ("." as decimal character, no digit grouping), so that the "Data"
// value does not depend on anyone's regional settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/quota_fields.h"

namespace zarvel::api {

// The text of FIELD of RECORD, whole (a long text is not cut to the 1023
// characters of a field text buffer). A field whose text cannot be produced
// gives the empty text, never another field's.
std::string FieldText(const QuotaRecord& record, const QuotaField& field);

// Parses TEXT into FIELD of RECORD. The parse result is not examined: a text
// that does not parse leaves what the descriptor stores (0 for a number, the
// old content for a text too long for its slot).
void ParseFieldText(QuotaRecord* record, const QuotaField& field, const char* text);

}  // namespace zarvel::api
