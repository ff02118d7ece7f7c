// Reads an import text (api/transfer_format.h): the column map of its header and
// one record per definition line.
//
// The reader never reads past the text it is given, whether or not a NUL ends it
// (a mapped file has none), and never writes outside the record and the name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/field_text_codec.h"
#include "api/quota_fields.h"
#include "api/transfer_format.h"
#include "zvapi.h"

namespace zarvel::api {

// What one column of an import text holds.
struct ImportColumn {
  enum Role : uint8_t {
    kIgnored,
    kNameTrimmed,  // "QuotaName": one trailing slash or backslash is dropped
    kNameKept,     // "TemplateName": the name as it stands
    kField,
  };
  Role role = kIgnored;
  const QuotaField* field = nullptr;  // for kField
};

// Columns 0..kMaxColumns-1 of a header line.
class ImportColumnMap {
 public:
  // Maps the titles of HEADER (the header line without its LF).
  static ImportColumnMap FromHeader(std::string_view header);

  const ImportColumn& column(size_t i) const { return columns_[i]; }

 private:
  std::array<ImportColumn, transfer_format::kMaxColumns> columns_{};
};

// Walks the definition lines of an import text.
class ImportReader {
 public:
  // TEXT holds LENGTH bytes; the text ends at its first NUL or there. A null
  // TEXT is the empty text.
  ImportReader(const char* text, size_t length);

  // True when at least one byte follows the header line.
  bool HasLines() const { return position_ < end_; }
  const ImportColumnMap& columns() const { return columns_; }

  // Applies the next line's cells to RECORD (fields the line lacks keep what is
  // there) and sets *NAME to its name, empty when it has none. False at the end
  // of the text.
  bool Next(const FieldTextCodec& fields, QuotaRecord* record, std::string* name);

 private:
  const char* position_;
  const char* end_;
  ImportColumnMap columns_;
  std::string cell_;  // one cell with its NUL, for the data types' parsers
};

}  // namespace zarvel::api
