// zvctl's output layer: every command builds a Table (named, typed columns and
// rows of cells) and hands it to Print, which writes it in the chosen format:
//   table  aligned columns for a reader, sizes as "1.5 GiB" (--bytes: exact);
//          a record (show) as "Field: value" lines
//   json   one JSON document: an array of objects keyed by the columns' keys, a
//          record as one object; sizes in bytes, percentages as numbers
//   csv    RFC 4180 (report/csv_field.h): a header line of keys, then one line per row, CRLF line
//          ends, fields holding a comma, a double quote, CR or LF in double
//          quotes with inner quotes doubled
// A column may be left out of the readable table (in_table false) and still be
// in the JSON and CSV forms, so that machines see every field.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarvel::zvctl {

enum class Format { kTable, kJson, kCsv };

struct OutputOptions {
  Format format = Format::kTable;
  bool exact_bytes = false;  // --bytes
};

enum class ColumnKind {
  kText,     // a string (null: "-")
  kSize,     // bytes (a number)
  kPercent,  // a number of percent
  kCount,    // a whole number
  kFlag,     // true/false, "yes"/"no" in the table
};

struct Column {
  std::string key;     // JSON key and CSV header: "used_bytes"
  std::string header;  // table header: "USED"
  ColumnKind kind = ColumnKind::kText;
  bool in_table = true;
};

// A cell is null (no value: "-" in the table, null in JSON, empty in CSV), a
// boolean, a number or a string.
using Cell = nlohmann::json;

class Table {
 public:
  explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}

  const std::vector<Column>& columns() const { return columns_; }
  const std::vector<std::vector<Cell>>& rows() const { return rows_; }

  // Appends a row with one cell per column (missing cells are null).
  void AddRow(std::vector<Cell> cells);

  // The rows as JSON: an array of objects with the columns' keys.
  nlohmann::json ToJson() const;
  void ClearRows();

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<Cell>> rows_;
};

// Prints a table whose rows come in parts, the same text Print writes of all
// of them, without holding them all: JSON and CSV rows are written at each
// Flush; the readable table, which aligns its columns over every row, waits for
// Finish.
class TablePrinter {
 public:
  TablePrinter(const OutputOptions& options, std::FILE* out, bool header = true);
  // Writes TABLE's rows (JSON, CSV) and removes them from it.
  void Flush(Table* table);
  // Writes the rows left in TABLE and the end of the document.
  void Finish(const Table& table);

 private:
  void WriteRows(const Table& table);

  OutputOptions options_;
  std::FILE* out_;
  bool header_;
  bool started_ = false;
  size_t rows_written_ = 0;
  std::vector<size_t> json_order_;      // column indices in key order
  std::vector<std::string> json_keys_;  // "    \"key\": " in that order
};

// Writes TABLE to OUT in OPTIONS' format. Without HEADER the readable table and
// CSV leave out their header line (rows that continue an earlier print).
void Print(const Table& table, const OutputOptions& options, std::FILE* out, bool header = true);
// Writes the one row of RECORD as a record: "Header: value" lines, one JSON
// object, or a CSV header and line.
void PrintRecord(const Table& record, const OutputOptions& options, std::FILE* out);
// Writes DOCUMENT as JSON (indented, one trailing newline).
void PrintJson(const nlohmann::json& document, std::FILE* out);

// A cell as the readable table shows it under COLUMN.
std::string CellText(const Cell& cell, const Column& column, const OutputOptions& options);

}  // namespace zarvel::zvctl
