// Builds an export text (api/transfer_format.h) in a growable output area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/field_text_codec.h"
#include "zvapi.h"

namespace zarvel::api {

// A contiguous output area that can grow: the export's mapped file, or memory.
class GrowableText {
 public:
  virtual ~GrowableText() = default;
  virtual char* data() = 0;
  virtual size_t capacity() const = 0;
  // Makes capacity() at least MIN_CAPACITY, keeping the bytes written so far.
  // 0, or an API code (the area then keeps its old bytes or is unusable, as the
  // implementation says).
  virtual int32_t Grow(size_t min_capacity) = 0;
};

// Appends lines to OUT from its start. No line is ever cut: a name or field text
// longer than the room left grows OUT first.
class ExportWriter {
 public:
  ExportWriter(GrowableText* out, const FieldTextCodec& fields) : out_(out), fields_(fields) {}

  // The header line: NAME_TITLE, then every field name, each with its tab, then
  // CR LF. 0, or the error of growing OUT.
  int32_t AppendHeader(const char* name_title);

  // The line of the definition NAME held in RECORD. All or nothing: on an error
  // of growing OUT the text is as it was before the call.
  int32_t AppendDefinition(const char* name, const QuotaRecord& record);

  // Bytes of text written so far (no NUL is counted or kept).
  size_t length() const { return length_; }

 private:
  int32_t Append(const char* bytes, size_t count);
  int32_t AppendField(const QuotaField& field, const QuotaRecord& record);
  int32_t Reserve(size_t count);

  GrowableText* out_;
  const FieldTextCodec& fields_;
  size_t length_ = 0;
};

}  // namespace zarvel::api
