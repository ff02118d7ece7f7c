// Reading zvimport's input (admin/zvimport/import_format.h) one definition at a
// time, and turning a definition into the fields of a quota record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "admin/zvimport/import_format.h"
#include "zvapi.h"

namespace zarvel::admin {

// The values of one definition as read, before conversion.
struct ImportLine {
  std::string values[kImportValueCount];  // values 1 to 15
  std::string rest;                       // values 16 to 30, unparsed
};

// Reads definitions from a stream. A CR before a LF is dropped, so CR LF files
// read like LF files. Not thread-safe; the stream stays the caller's.
class ImportReader {
 public:
  ImportReader(std::FILE* in, char delimiter) : in_(in), delimiter_(delimiter) {}

  // Discards the header line.
  void SkipHeaderLine();

  enum class Result {
    kDefinition,  // *LINE holds the next definition
    kEnd,         // no further definition: the input is used up, or a line
                  // begins with an empty object name
    kTooLong,     // value too_long_value() is longer than its read limit; the
                  // rest of that input line has been skipped
  };
  // Reads the next definition into *LINE. Blank lines (nothing but blanks) are
  // skipped first.
  Result Next(ImportLine* line);

  // Whether reading the input failed (an I/O error, an input that is a
  // directory): what Next gave last may then be cut short, and the end it
  // reported is no end of the input.
  bool failed() const { return read_error_ != 0; }
  // The errno of that failure (0 while none).
  int read_error() const { return read_error_; }

  // The input line (1 = the header line) on which the last definition began.
  unsigned definition_line() const { return definition_line_; }
  // After kTooLong: the value (1 to 15, or 16 for the rest of the line) that was
  // too long.
  size_t too_long_value() const { return too_long_value_; }

 private:
  int Get();
  void Unget(int c);
  // Reads up to the next delimiter (consumed) or the end of the input; false when
  // more than LIMIT characters come first.
  bool ReadValue(size_t limit, std::string* value);
  // Reads up to the line end (consumed) or the end of the input.
  bool ReadRestOfLine(size_t limit, std::string* rest);
  void SkipRestOfLine();

  std::FILE* in_;
  char delimiter_;
  std::string pending_;    // characters given back, the next one last
  unsigned line_ = 1;      // the input line being read
  unsigned definition_line_ = 0;
  size_t too_long_value_ = 0;
  int read_error_ = 0;
};

// What zvimport keeps from line to line: values 16 to 30 as last converted.
struct LevelValues {
  int32_t enabled = 0;
  double threshold = 0.0;
  int32_t action = 0;
  int32_t user_notify = 0;
  int32_t admin_notify = 0;
};
struct ImportCarry {
  LevelValues levels[kLevelCount];
};

// Every double-quote character of TEXT removed.
std::string WithoutDoubleQuotes(const std::string& text);

// Scans the rest of a line (values 16 to 30) into CARRY->levels with the format
// "%d;%le;%d;%d;%d" three times over, each ";" standing for DELIMITER; a blank
// DELIMITER (tab or space) matches any run of white space, as in a scan format.
// The scan stops at the first value that does not convert: the values from there
// on keep what CARRY held. Returns the number of values converted.
int ScanLevelValues(const std::string& rest, char delimiter, ImportCarry* carry);

// Whether value 2 of LINE may be applied: a number with nothing after it, or no
// number at all (the previous line's quota then stays). "5G" or "5,000,000"
// (with another delimiter) is refused rather than read as 5 bytes.
bool QuotaSizeAccepted(const ImportLine& line);

// Fills RECORD from LINE: values 2 to 15 and, through CARRY, 16 to 30 (see the
// format); "Status" 0 and "Editor" empty. RECORD is not cleared first: what a
// line does not set keeps the previous line's value ("Quota" when value 2 does
// not convert).
void ApplyImportLine(const ImportLine& line, char delimiter, ImportCarry* carry,
                     QuotaRecord* record);

}  // namespace zarvel::admin
