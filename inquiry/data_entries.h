// A bounded walk over the entries of a definition's "Data" value.
//
// The value is a sequence of entries "NAME:TEXT", each ending in one NUL byte,
// and a final empty entry (layout in api's definition store). The walk never
// reads past LENGTH bytes: an entry without its NUL ends at the end of the data,
// and an empty entry is handed on like any other (the caller decides).
#pragma once

#include <cstddef>
#include <string_view>

namespace zarvel::inquiry {

class DataEntries {
 public:
  DataEntries(const char* data, size_t length) : data_(data), length_(data ? length : 0) {}

  // The next entry without its NUL, or false when the data is used up.
  bool Next(std::string_view* entry);

 private:
  const char* data_;
  size_t length_;
  size_t offset_ = 0;
};

}  // namespace zarvel::inquiry
