/*
 * Builds export text at the end of a growable area, with length_ marking how much of it is used.
 * AppendHeader and AppendDefinition each add one line through Append and AppendField, and when
 * memory runs out they set length_ back to the line's start, so no partial line remains.
 */
#include "api/export_writer.h"

#include <cstring>

#include "api/transfer_format.h"

namespace zarvel::api {
namespace {

constexpr int32_t kTextDoesNotFit = -40301;

}  // namespace

int32_t ExportWriter::Reserve(size_t count) {
  if (out_->capacity() - length_ >= count) return ZV_OK;
  // Room for the next line as well, so that one long field does not grow the
  // area once per following field.
  return out_->Grow(length_ + count + transfer_format::kRoomPerLine);
}

int32_t ExportWriter::Append(const char* bytes, size_t count) {
  int32_t rc = Reserve(count);
  if (rc != ZV_OK) return rc;
  std::memcpy(out_->data() + length_, bytes, count);
  length_ += count;
  return ZV_OK;
}

int32_t ExportWriter::AppendField(const QuotaField& field, const QuotaRecord& record) {
  // The first attempt writes straight into the free room. Only when the text does not fit is it
  // measured with a null buffer, the area grown and the attempt repeated once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    size_t room = out_->capacity() - length_;
    // Capped, because a plain cast of exactly 4 GiB of room would give 0.
    uint32_t out_len = room > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(room);
    int32_t written = fields_.ToText(field, record, out_->data() + length_, out_len);
    if (written > 0) {
      // The count includes the NUL, which the next append overwrites: "80 000" gives 7 and
      // advances length_ by 6.
      length_ += static_cast<size_t>(written) - 1;
      return ZV_OK;
    }
    if (written != kTextDoesNotFit || attempt > 0) break;
    int32_t needed = fields_.ToText(field, record, nullptr, 0);
    if (needed <= 0) break;
    int32_t rc = Reserve(static_cast<size_t>(needed));
    if (rc != ZV_OK) return rc;
  }
  // A value without a text form (none of the record's kinds fails otherwise) is
  // an empty cell; the line keeps its columns.
  return ZV_OK;
}

int32_t ExportWriter::AppendHeader(const char* name_title) {
  size_t start = length_;
  int32_t rc = Append(name_title, std::strlen(name_title));
  for (size_t row = 0; rc == ZV_OK && row < kQuotaFieldCount; ++row) {
    rc = Append(&transfer_format::kCellSeparator, 1);
    if (rc == ZV_OK) rc = Append(QuotaFieldTable[row].name, std::strlen(QuotaFieldTable[row].name));
  }
  // The last title needs its tab too, since the import drops a column whose title has none.
  if (rc == ZV_OK) rc = Append(&transfer_format::kCellSeparator, 1);
  if (rc == ZV_OK) rc = Append(transfer_format::kLineEnd, transfer_format::kLineEndLength);
  if (rc != ZV_OK) length_ = start;
  return rc;
}

int32_t ExportWriter::AppendDefinition(const char* name, const QuotaRecord& record) {
  size_t start = length_;
  int32_t rc = Append(name, std::strlen(name));
  if (rc == ZV_OK) rc = Append(&transfer_format::kCellSeparator, 1);
  for (size_t row = 0; rc == ZV_OK && row < kQuotaFieldCount; ++row) {
    rc = AppendField(QuotaFieldTable[row], record);
    if (rc == ZV_OK) rc = Append(&transfer_format::kCellSeparator, 1);
  }
  if (rc == ZV_OK) rc = Append(transfer_format::kLineEnd, transfer_format::kLineEndLength);
  if (rc != ZV_OK) length_ = start;
  return rc;
}

}  // namespace zarvel::api
