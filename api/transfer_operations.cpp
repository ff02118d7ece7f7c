#include "api/transfer_operations.h"

#include <cstring>
#include <memory>
#include <string>

#include "api/export_writer.h"
#include "api/import_text_reader.h"
#include "api/mapped_file.h"
#include "api/quota_fields.h"
#include "api/transfer_format.h"

namespace zarvel::api {
namespace {

// A record the library owns for one operation. PollInterval and Editor, which
// the initialiser leaves alone, start as 0 and empty so that nothing undefined is
// ever rendered or stored.
std::unique_ptr<QuotaRecord> NewRecord() {
  auto record = std::make_unique<QuotaRecord>();
  std::memset(record.get(), 0, sizeof(QuotaRecord));
  InitQuotaRecord(record.get());
  return record;
}

// Walks the enumeration of KIND on SESSION and calls VISIT(name) for each name,
// copied first: the pointer delivered stays valid only until the next call on the
// session, and VISIT makes calls. 0 at the end code, else the first other error.
template <class Visit>
int32_t ForEachName(ZVSession* session, const DefinitionKind& kind, Visit visit) {
  std::string name;
  const char* delivered = nullptr;
  int32_t rc = kind.first(session, &delivered);
  while (rc == ZV_OK) {
    name.assign(delivered != nullptr ? delivered : "");
    visit(name.c_str());
    delivered = nullptr;
    rc = kind.next(session, &delivered);
  }
  return rc == kind.end_code ? ZV_OK : rc;
}

void Count(TransferCounts* counts, uint32_t TransferCounts::*what) {
  if (counts != nullptr) ++(counts->*what);
}

}  // namespace

int32_t ExportDefinitions(ZVSession* session, const char* file_name, const DefinitionKind& kind,
                          const FieldTextCodec& fields, TransferCounts* counts) {
  uint32_t count = 0;
  int32_t rc = kind.count(session, &count);
  if (rc != ZV_OK) return rc;
  if (count == 0) return ZV_NOTHING_TO_EXPORT;

  MappedFile file;
  rc = file.Create(file_name, (static_cast<uint64_t>(count) + 1) * transfer_format::kRoomPerLine);
  if (rc != ZV_OK) return rc;

  ExportWriter writer(&file, fields);
  rc = writer.AppendHeader(kind.name_title);
  if (rc == ZV_OK) {
    std::unique_ptr<QuotaRecord> record = NewRecord();
    int32_t write_error = ZV_OK;
    rc = ForEachName(session, kind, [&](const char* name) {
      if (write_error != ZV_OK) return;
      // A definition that cannot be read is left out: its line would hold the
      // previous definition's values, or none.
      if (kind.get(session, name, record.get()) != ZV_OK) {
        Count(counts, &TransferCounts::failed);
        return;
      }
      write_error = writer.AppendDefinition(name, *record);
      if (write_error == ZV_OK) Count(counts, &TransferCounts::written);
    });
    if (rc == ZV_OK) rc = write_error;
  }
  if (rc != ZV_OK) {
    file.Discard();
    return rc;
  }
  return file.Finish(writer.length());
}

int32_t ImportText(ZVSession* session, const char* text, size_t text_length,
                   const DefinitionKind& kind, const FieldTextCodec& fields, TransferCounts* counts) {
  ImportReader reader(text, text_length);
  if (!reader.HasLines()) return ZV_EMPTY_IMPORT;
  std::unique_ptr<QuotaRecord> record = NewRecord();
  std::string name;
  while (reader.Next(fields, record.get(), &name)) {
    if (name.empty()) {
      Count(counts, &TransferCounts::skipped);
    } else if (kind.set(session, name.c_str(), record.get()) == ZV_OK) {
      Count(counts, &TransferCounts::written);
    } else {
      Count(counts, &TransferCounts::failed);
    }
  }
  return ZV_OK;
}

int32_t ImportFile(ZVSession* session, const char* file_name, const DefinitionKind& kind,
                   const FieldTextCodec& fields, TransferCounts* counts) {
  MappedFile file;
  int32_t rc = file.Open(file_name);
  if (rc != ZV_OK) return rc;
  return ImportText(session, file.view(), file.size(), kind, fields, counts);
}

int32_t CopyDefinitions(ZVSession* source, ZVSession* destination, const DefinitionKind& kind,
                        TransferCounts* counts) {
  uint32_t destination_count = 0;
  kind.count(destination, &destination_count);
  uint32_t source_count = 0;
  int32_t rc = kind.count(source, &source_count);
  if (rc != ZV_OK) return rc;
  if (source_count == 0) return ZV_OK;

  std::unique_ptr<QuotaRecord> record = NewRecord();
  rc = ForEachName(source, kind, [&](const char* name) {
    if (kind.get(source, name, record.get()) != ZV_OK) {
      Count(counts, &TransferCounts::failed);
    } else if (kind.set(destination, name, record.get()) != ZV_OK) {
      Count(counts, &TransferCounts::failed);
    } else {
      Count(counts, &TransferCounts::written);
    }
  });
  if (rc != ZV_OK) return rc;
  return kind.count(destination, &destination_count);
}

}  // namespace zarvel::api
