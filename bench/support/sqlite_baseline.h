// Raw SQLite doing the registry's work, for the benchmarks: a file with the
// store's schema and settings (platform/store/store_schema.h) and the same statements,
// without the registry around them. Not used by the suite itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

class SqliteBaseline {
 public:
  // Creates the file PATH with the store's schema and one key (the parent of
  // everything below). Null when it cannot be made.
  static std::unique_ptr<SqliteBaseline> Create(const std::string& path);
  virtual ~SqliteBaseline() = default;

  // One autocommit INSERT of the store's statement.
  virtual DWORD SetValue(std::string_view name, DWORD type, std::string_view data) = 0;
  // A new definition: its key NAME below the parent and its "Data" value, in
  // one transaction, with the store's statements.
  virtual DWORD WriteDefinition(std::string_view name, DWORD type, std::string_view data) = 0;
  // One SELECT of the store's statement; copies the data into BUFFER.
  virtual DWORD GetValue(std::string_view name, DWORD* type, void* buffer, DWORD* size) = 0;
  // Creates NAMES as subkeys of the parent key in one transaction.
  virtual DWORD CreateSubkeys(const std::vector<std::string>& names) = 0;
  // One ordered scan of the parent's subkeys, copying each name into a buffer;
  // returns how many were seen.
  virtual DWORD ScanSubkeys(DWORD* count) = 0;
};

}  // namespace zarvel::host
