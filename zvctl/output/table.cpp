#include "zvctl/output/table.h"

#include <algorithm>

#include "platform/text/text.h"
#include "report/csv_field.h"
#include "zvctl/units.h"

namespace zarvel::zvctl {
namespace {

// A cell as CSV holds it: the exact value, no units.
std::string PlainText(const Cell& cell) {
  if (cell.is_null()) return "";
  if (cell.is_string()) return cell.get<std::string>();
  if (cell.is_boolean()) return cell.get<bool>() ? "true" : "false";
  return cell.dump();
}

// Display width of TEXT: one column a character.
size_t Width(const std::string& text) { return host::CharCount(text); }

void Write(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

// JSON with invalid UTF-8 (a Windows-1252 name) replaced rather than thrown on.
std::string Dump(const nlohmann::json& document) {
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void Table::AddRow(std::vector<Cell> cells) {
  cells.resize(columns_.size());
  rows_.push_back(std::move(cells));
}

nlohmann::json Table::ToJson() const {
  nlohmann::json rows = nlohmann::json::array();
  for (const std::vector<Cell>& row : rows_) {
    nlohmann::json object = nlohmann::json::object();
    for (size_t i = 0; i < columns_.size(); ++i) object[columns_[i].key] = row[i];
    rows.push_back(std::move(object));
  }
  return rows;
}

std::string CellText(const Cell& cell, const Column& column, const OutputOptions& options) {
  if (cell.is_null()) return "-";
  switch (column.kind) {
    case ColumnKind::kSize:
      if (cell.is_number_unsigned() || cell.is_number_integer()) {
        uint64_t bytes = cell.get<uint64_t>();
        return options.exact_bytes ? std::to_string(bytes) : FormatSize(bytes);
      }
      break;
    case ColumnKind::kPercent:
      if (cell.is_number()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f%%", cell.get<double>());
        return text;
      }
      break;
    case ColumnKind::kFlag:
      if (cell.is_boolean()) return cell.get<bool>() ? "yes" : "no";
      break;
    default:
      break;
  }
  return PlainText(cell);
}

void Print(const Table& table, const OutputOptions& options, std::FILE* out, bool header) {
  const std::vector<Column>& columns = table.columns();
  if (options.format == Format::kJson) {
    Write(out, Dump(table.ToJson()) + "\n");
    return;
  }
  if (options.format == Format::kCsv) {
    std::string text;
    if (header) {
      for (size_t i = 0; i < columns.size(); ++i) {
        if (i) text += ',';
        text += report::CsvField(columns[i].key);
      }
      text += "\r\n";
    }
    for (const std::vector<Cell>& row : table.rows()) {
      for (size_t i = 0; i < columns.size(); ++i) {
        if (i) text += ',';
        text += report::CsvField(PlainText(row[i]));
      }
      text += "\r\n";
    }
    Write(out, text);
    return;
  }
  std::vector<size_t> shown;
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].in_table) shown.push_back(i);
  std::vector<std::vector<std::string>> texts;
  std::vector<size_t> widths;
  for (size_t i : shown) widths.push_back(Width(columns[i].header));
  for (const std::vector<Cell>& row : table.rows()) {
    std::vector<std::string> line;
    for (size_t k = 0; k < shown.size(); ++k) {
      line.push_back(CellText(row[shown[k]], columns[shown[k]], options));
      widths[k] = std::max(widths[k], Width(line.back()));
    }
    texts.push_back(std::move(line));
  }
  auto emit = [&](const std::vector<std::string>& line) {
    std::string text;
    for (size_t k = 0; k < line.size(); ++k) {
      bool last = k + 1 == line.size();
      ColumnKind kind = columns[shown[k]].kind;
      bool right = kind == ColumnKind::kSize || kind == ColumnKind::kPercent ||
                   kind == ColumnKind::kCount;
      std::string pad(widths[k] - Width(line[k]), ' ');
      text += right ? pad + line[k] : (last ? line[k] : line[k] + pad);
      if (!last) text += "  ";
    }
    Write(out, text + "\n");
  };
  std::vector<std::string> headers;
  for (size_t i : shown) headers.push_back(columns[i].header);
  if (header) emit(headers);
  for (const std::vector<std::string>& line : texts) emit(line);
}

void PrintRecord(const Table& record, const OutputOptions& options, std::FILE* out) {
  if (record.rows().empty()) return;
  const std::vector<Column>& columns = record.columns();
  const std::vector<Cell>& row = record.rows().front();
  if (options.format == Format::kJson) {
    Write(out, Dump(record.ToJson().front()) + "\n");
    return;
  }
  if (options.format == Format::kCsv) {
    Print(record, options, out);
    return;
  }
  size_t width = 0;
  for (const Column& column : columns) width = std::max(width, Width(column.header));
  std::string text;
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string& header = columns[i].header;
    text += header + ":" + std::string(width - Width(header) + 1, ' ') +
            CellText(row[i], columns[i], options) + "\n";
  }
  Write(out, text);
}

void PrintJson(const nlohmann::json& document, std::FILE* out) {
  Write(out, Dump(document) + "\n");
}

}  // namespace zarvel::zvctl
