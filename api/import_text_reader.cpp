#include "api/import_text_reader.h"

#include <cstring>

#include "platform/text/text.h"

namespace zarvel::api {
namespace {

using transfer_format::kCellSeparator;
using transfer_format::kMaxColumns;

// The longest title that can name anything (longer ones are ignored unread).
constexpr size_t kLongestTitle = 64;

// The line at POSITION: up to the LF or END.
std::string_view LineAt(const char* position, const char* end) {
  const void* lf = std::memchr(position, '\n', static_cast<size_t>(end - position));
  const char* line_end = lf != nullptr ? static_cast<const char*>(lf) : end;
  return {position, static_cast<size_t>(line_end - position)};
}

// Calls CELL(index, text) for each cell of LINE; the last cell runs to the end.
template <class Cell>
void ForEachCell(std::string_view line, Cell cell) {
  size_t index = 0;
  size_t start = 0;
  while (true) {
    size_t tab = line.find(kCellSeparator, start);
    std::string_view text = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
    cell(index, text, tab != std::string_view::npos);
    if (tab == std::string_view::npos) return;
    start = tab + 1;
    ++index;
  }
}

std::string_view WithoutTrailingCr(std::string_view cell) {
  if (!cell.empty() && cell.back() == '\r') cell.remove_suffix(1);
  return cell;
}

ImportColumn MapTitle(std::string_view title) {
  ImportColumn column;
  if (host::EqualNoCase(title, transfer_format::kQuotaNameTitle)) {
    column.role = ImportColumn::kNameTrimmed;
  } else if (host::EqualNoCase(title, transfer_format::kTemplateNameTitle)) {
    column.role = ImportColumn::kNameKept;
  } else if (title.size() <= kLongestTitle) {
    char name[kLongestTitle + 1];
    std::memcpy(name, title.data(), title.size());
    name[title.size()] = '\0';
    const QuotaField* field = FindFieldByHeader(name);
    if (field != nullptr) {
      column.role = ImportColumn::kField;
      column.field = field;
    }
  }
  return column;
}

}  // namespace

ImportColumnMap ImportColumnMap::FromHeader(std::string_view header) {
  ImportColumnMap map;
  ForEachCell(header, [&map](size_t index, std::string_view title, bool has_tab) {
    // Only a title followed by a tab is a column: what follows the last tab
    // (the CR of CR LF, or a title without its tab) is not.
    if (has_tab && index < kMaxColumns) map.columns_[index] = MapTitle(title);
  });
  return map;
}

ImportReader::ImportReader(const char* text, size_t length) {
  static const char kEmpty = '\0';
  if (text == nullptr || length == 0) {
    text = &kEmpty;
    length = 0;
  }
  const void* nul = std::memchr(text, '\0', length);
  end_ = nul != nullptr ? static_cast<const char*>(nul) : text + length;
  std::string_view header = LineAt(text, end_);
  columns_ = ImportColumnMap::FromHeader(header);
  position_ = header.data() + header.size();
  if (position_ < end_) ++position_;  // past the LF
}

bool ImportReader::Next(const FieldTextCodec& fields, QuotaRecord* record, std::string* name) {
  if (position_ >= end_) return false;
  std::string_view line = LineAt(position_, end_);
  position_ = line.data() + line.size();
  if (position_ < end_) ++position_;
  name->clear();
  ForEachCell(line, [&](size_t index, std::string_view raw, bool) {
    if (index >= kMaxColumns) return;
    const ImportColumn& column = columns_.column(index);
    if (column.role == ImportColumn::kIgnored) return;
    std::string_view text = WithoutTrailingCr(raw);
    switch (column.role) {
      case ImportColumn::kNameTrimmed:
        if (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
        name->assign(text);
        break;
      case ImportColumn::kNameKept:
        name->assign(text);
        break;
      case ImportColumn::kField:
        cell_.assign(text);
        fields.FromText(*column.field, cell_.c_str(), static_cast<uint32_t>(cell_.size()), record);
        break;
      case ImportColumn::kIgnored:
        break;
    }
  });
  return true;
}

}  // namespace zarvel::api
