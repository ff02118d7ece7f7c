// Fuzz target: an import text, header (column map) and definition lines, read
// through the library's regional field parsers. The reader must never read past
// the text (the input has no NUL at its end) and must leave every text field of
// the record terminated within its slot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/field_text_codec.h"
#include "api/import_text_reader.h"
#include "api/quota_fields.h"

namespace {

void CheckTerminated(const QuotaRecord& record) {
  for (const zarvel::api::QuotaField* row = zarvel::api::QuotaFieldTable; row->name != nullptr;
       ++row) {
    if (row->kind != zarvel::api::kKindString && row->kind != zarvel::api::kKindVarString) continue;
    const void* at = zarvel::api::FieldAddress(&record, *row);
    if (std::memchr(at, '\0', row->size) == nullptr) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  zarvel::api::ImportReader reader(text, size);
  QuotaRecord record;
  std::memset(&record, 0, sizeof record);
  zarvel::api::InitQuotaRecord(&record);
  std::string name;
  while (reader.Next(zarvel::api::RegionalFieldTexts(), &record, &name)) {
    if (name.size() > size || name.find('\n') != std::string::npos) std::abort();
    CheckTerminated(record);
  }
  return 0;
}
