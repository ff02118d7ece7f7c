// The tab-separated text of exported and imported definitions.
//
// A text is a header line followed by one line per definition:
//
//   header:      +-----------+-----+-------+-----+-------------+-----+   +---------+-----+----+----+
//                | QuotaName | TAB | Quota | TAB | IncludeSubs | TAB |...| Enabled | TAB | CR | LF |
//                +-----------+-----+-------+-----+-------------+-----+   +---------+-----+----+----+
//                 (or TemplateName)  then the 31 field names in field-table order
//
//   definition:  +------+-----+------------+-----+   +--------------+-----+----+----+
//                | name | TAB | field text | TAB |...| field 31 text| TAB | CR | LF |
//                +------+-----+------------+-----+   +--------------+-----+----+----+
//
// Every cell, the last one too, is followed by a tab. Export ends each line with
// CR LF; import takes LF alone and drops a CR at the end of a cell. Field texts
// are the data types' own text forms under the user's regional settings (digit
// grouping and decimal character may differ between users), without quoting or
// escaping: a string holding a tab, CR or LF breaks the line structure.
//
// Reading: the header is split at tabs; each title followed by a tab is a column
// (the characters after the last tab are not). Titles compare without regard to
// case: "QuotaName" is the name column and loses one trailing slash or backslash
// from each name, "TemplateName" is the name column kept as is, a field name maps
// to that field, anything else is ignored; columns beyond kMaxColumns are not
// mapped. A line with an empty name is skipped. The text ends at its first NUL or
// at its end; a last line without LF counts.
#pragma once

#include <cstddef>

namespace zarvel::api::transfer_format {

inline constexpr char kCellSeparator = '\t';
inline constexpr char kLineEnd[] = "\r\n";
inline constexpr size_t kLineEndLength = 2;

inline constexpr char kQuotaNameTitle[] = "QuotaName";
inline constexpr char kTemplateNameTitle[] = "TemplateName";

// Columns of the import column map: the name and the 31 fields.
inline constexpr size_t kMaxColumns = 32;

// An export file is created with room for the header and each counted definition;
// it grows when a definition needs more and is cut to its text at the end.
inline constexpr size_t kRoomPerLine = 8192;

}  // namespace zarvel::api::transfer_format
