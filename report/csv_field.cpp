#include "report/csv_field.h"

#include <algorithm>

namespace zarvel::report {

std::string CsvField(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string quoted;
  quoted.reserve(field.size() + 2);
  quoted.push_back('"');
  for (char c : field) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

void CutCsvLine(std::string* line, size_t max_length) {
  if (line->size() < max_length) return;
  line->resize(max_length - 2);
  // Quotes come only as a quoted field's delimiters and as doubled pairs inside
  // it, so an odd count means the cut is inside a quoted field.
  if (std::count(line->begin(), line->end(), '"') % 2 != 0) {
    // The last character becomes the closing quote; when it is a quote itself
    // (the first of a doubled pair), dropping it closes the field.
    if (line->back() == '"')
      line->pop_back();
    else
      line->back() = '"';
  }
  line->push_back('\n');
}

}  // namespace zarvel::report
