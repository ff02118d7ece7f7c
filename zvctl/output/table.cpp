/*
 * Turns a Table into aligned text, JSON or CSV. JSON and CSV go through TablePrinter::WriteRows,
 * which builds rows in a buffer and writes it out in blocks, so the caller may drop rows between
 * calls; aligned text needs the width of every row first and goes through PrintAligned. A
 * TablePrinter carries its state from call to call: Flush as often as wanted, then Finish once,
 * which closes the JSON array. Cells become text through CellText for a reader and through
 * PlainText or AppendJson for a machine.
 */
#include "zvctl/output/table.h"

#include <algorithm>
#include <cmath>

#include "platform/text/text.h"
#include "report/csv_field.h"
#include "zvctl/units.h"

namespace zarvel::zvctl {
namespace {

// A cell as CSV holds it: the exact value, no units.
std::string PlainText(const Cell& cell) {
  // A null and an empty string give the same text, so CSV does not tell them apart.
  if (cell.is_null()) return "";
  if (cell.is_string()) return cell.get<std::string>();
  if (cell.is_boolean()) return cell.get<bool>() ? "true" : "false";
  return cell.dump();
}

// Display width of TEXT: one column a character.
size_t Width(const std::string& text) { return host::CharCount(text); }

// The length comes from the string, so a NUL inside a cell is written and does not end the text.
void Write(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

// JSON with invalid UTF-8 (a Windows-1252 name) replaced rather than thrown on.
std::string Dump(const nlohmann::json& document) {
  return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Appends CELL as JSON. Null, flags, integers, whole numbers below 10^15 and
// strings that need no escape are written directly, as nlohmann's serializer
// writes them ("75.0" for a double of 75); the rest by that serializer.
void AppendJson(std::string* text, const Cell& cell) {
  if (cell.is_null()) {
    *text += "null";
    return;
  }
  if (cell.is_boolean()) {
    *text += cell.get<bool>() ? "true" : "false";
    return;
  }
  if (cell.is_number_float()) {
    double value = cell.get<double>();
    // The signbit test is needed because -0.0 >= 0 holds, yet the serializer writes "-0.0". NaN
    // fails the comparisons and also goes to the serializer.
    if (value >= 0 && value < 1e15 && value == std::floor(value) && !std::signbit(value)) {
      *text += std::to_string(static_cast<uint64_t>(value));
      *text += ".0";
      return;
    }
  }
  // Must come before the is_number_integer test, which is true for unsigned numbers too:
  // 18446744073709551615 read as int64_t would print as -1.
  if (cell.is_number_unsigned()) {
    *text += std::to_string(cell.get<uint64_t>());
    return;
  }
  if (cell.is_number_integer()) {
    *text += std::to_string(cell.get<int64_t>());
    return;
  }
  if (cell.is_string()) {
    const std::string& value = cell.get_ref<const std::string&>();
    bool plain = std::all_of(value.begin(), value.end(), [](char c) {
      // Bytes from 0x80 up fail this whether char is signed (below 0x20) or unsigned (above 0x7E),
      // so non-ASCII text reaches the serializer, which checks its UTF-8.
      return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
    });
    if (plain) {
      *text += '"';
      *text += value;
      *text += '"';
      return;
    }
  }
  *text += Dump(cell);
}

std::string CsvHeader(const Table& table) {
  std::string text;
  for (size_t i = 0; i < table.columns().size(); ++i) {
    if (i) text += ',';
    text += report::CsvField(table.columns()[i].key);
  }
  return text + "\r\n";
}

// Declared here because TablePrinter::Finish calls it before its definition in the second unnamed
// namespace, which is the same namespace as this one.
void PrintAligned(const Table& table, const OutputOptions& options, std::FILE* out, bool header);

// The columns' indices in the order a JSON object lists its keys (sorted).
std::vector<size_t> KeyOrder(const std::vector<Column>& columns) {
  std::vector<size_t> order(columns.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // nlohmann::json keeps object keys sorted, and the rows written by hand must match that. Columns
  // object, used, on, note give the order 3, 0, 2, 1.
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return columns[a].key < columns[b].key; });
  return order;
}

}  // namespace

void Table::AddRow(std::vector<Cell> cells) {
  // Fills a short row with nulls and cuts a long one, so the printing code can index any row by
  // column without a check.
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

void Table::ClearRows() { rows_.clear(); }

// JSON: "[\n", the row objects separated by ",\n", "\n]\n" (ToJson().dump(2)
// and a newline; no rows: "[]\n"). CSV: the header line, then the rows.
TablePrinter::TablePrinter(const OutputOptions& options, std::FILE* out, bool header)
    : options_(options), out_(out), header_(header) {}

void TablePrinter::Flush(Table* table) {
  // The rows stay in the caller's table here, so the same table has to go on collecting them and
  // be handed to Finish.
  if (options_.format == Format::kTable) return;  // aligned over every row: at Finish
  WriteRows(*table);
  table->ClearRows();
}

void TablePrinter::Finish(const Table& table) {
  if (options_.format == Format::kTable) {
    PrintAligned(table, options_, out_, header_);
    return;
  }
  WriteRows(table);
  // The opening bracket is written with the first row, so it is missing when no row came. The
  // count spans all Flush calls: an empty last part still closes the array.
  if (options_.format == Format::kJson) Write(out_, rows_written_ ? "\n]\n" : "[]\n");
}

void TablePrinter::WriteRows(const Table& table) {
  const std::vector<Column>& columns = table.columns();
  std::string text;
  // The header and the key order are taken from the first table only; later parts must have the
  // same columns in the same order.
  if (!started_) {
    started_ = true;
    if (options_.format == Format::kCsv && header_) text = CsvHeader(table);
    if (options_.format == Format::kJson) {
      for (size_t i : KeyOrder(columns)) {
        // The key is quoted and escaped once here instead of again for each row.
        json_keys_.push_back("    " + Dump(columns[i].key) + ": ");
        json_order_.push_back(i);
      }
    }
  }
  for (const std::vector<Cell>& row : table.rows()) {
    if (options_.format == Format::kJson) {
      // The separator goes before a row, not after it, since whether another row follows is not
      // known until a later Flush or Finish.
      text += rows_written_ ? ",\n  {\n" : "[\n  {\n";
      for (size_t k = 0; k < json_order_.size(); ++k) {
        text += json_keys_[k];
        AppendJson(&text, row[json_order_[k]]);
        text += k + 1 < json_order_.size() ? ",\n" : "\n";
      }
      text += "  }";
    } else {
      for (size_t i = 0; i < columns.size(); ++i) {
        if (i) text += ',';
        text += report::CsvField(PlainText(row[i]));
      }
      text += "\r\n";
    }
    ++rows_written_;
    // Writing at 64 KiB keeps the buffer small however many rows the table has; what is left goes
    // out after the loop.
    if (text.size() >= 1 << 16) {
      Write(out_, text);
      text.clear();
    }
  }
  Write(out_, text);
}

std::string CellText(const Cell& cell, const Column& column, const OutputOptions& options) {
  if (cell.is_null()) return "-";
  // A cell whose type does not fit the column's kind leaves the switch and prints as plain text;
  // get on the wrong type could throw. A string in a size column shows as it is.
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
  if (options.format == Format::kTable) {
    PrintAligned(table, options, out, header);
    return;
  }
  TablePrinter(options, out, header).Finish(table);
}

namespace {

void PrintAligned(const Table& table, const OutputOptions& options, std::FILE* out, bool header) {
  const std::vector<Column>& columns = table.columns();
  // Maps a position among the shown columns (k below) to the index in the table, as widths and
  // texts hold entries for shown columns only.
  std::vector<size_t> shown;
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].in_table) shown.push_back(i);
  std::vector<std::vector<std::string>> texts;
  std::vector<size_t> widths;
  // Header widths count even when the header line is left out.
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
      // Each width is the maximum over the header and all cells, so this unsigned subtraction
      // cannot wrap. "USED" over "1.5 KiB" gets 7 - 4 = 3 spaces.
      std::string pad(widths[k] - Width(line[k]), ' ');
      // Numbers are padded on the left so their digits line up. A last column of text gets no
      // padding, which would only leave blanks at the end of the line.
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

}  // namespace

void PrintRecord(const Table& record, const OutputOptions& options, std::FILE* out) {
  // Without a row nothing is written, not even an empty JSON object.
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
  // A record shows the columns with in_table false as well. The padding lets all values start in
  // the same place: with OBJECT the longest header, ON gets 6 - 2 + 1 = 5 spaces after its colon.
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
