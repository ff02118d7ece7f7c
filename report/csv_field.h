// Fields of the comma-separated text that zvreport writes and zvquery /C
// prints, quoted as RFC 4180 asks so that a CSV reader reads back the field
// that was written.
#pragma once

#include <string>
#include <string_view>

namespace zarvel::report {

// FIELD as it is when it holds no comma, double quote, CR or LF; otherwise in
// double quotes with every double quote inside it doubled ("a,b" -> "\"a,b\"").
std::string CsvField(std::string_view field);

// Cuts LINE (a line of CSV fields ending in a line feed) to at most
// MAX_LENGTH - 1 characters ending in a line feed, as a buffer of MAX_LENGTH
// characters holds it; a quoted field that the cut opens is closed, so that the
// cut line never runs on into the next. LINE is left alone when it fits.
// MAX_LENGTH is at least 3.
void CutCsvLine(std::string* line, size_t max_length);

}  // namespace zarvel::report
