// Fuzz target: the reader of "Data" values (any bytes, as a registry value may
// hold them) into a quota record, and the record rendered back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "api/definition_store.h"
#include "api/name_value_list.h"
#include "api/quota_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarvel::api;
  auto record = std::make_unique<QuotaRecord>();
  std::memset(record.get(), 0, sizeof(QuotaRecord));
  InitQuotaRecord(record.get());
  RecordValueList list(record.get());
  if (list.ReadEntries(reinterpret_cast<const char*>(data), size) != ZV_OK) return 0;
  // Every text slot still ends inside itself: nothing was copied past a field.
  for (const QuotaField* row = QuotaFieldTable; row->name != nullptr; ++row) {
    if (row->kind == kKindString || row->kind == kKindVarString) {
      if (std::memchr(FieldAddress(record.get(), *row), '\0', row->size) == nullptr) std::abort();
    }
  }
  // And what was read can be written again.
  std::string rendered = RenderDefinition(*record, "FUZZ");
  if (rendered.size() < 2 || rendered.back() != '\0') std::abort();
  return 0;
}
