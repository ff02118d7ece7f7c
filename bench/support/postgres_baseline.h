// Raw libpq doing the PostgreSQL store's work for one definition, for the
// benchmarks: its own connection over the same locator (the same Unix socket),
// the store's very statements (platform/store/postgres_statements.h) prepared
// once and sent as the store sends them (text parameters, bytea in binary,
// binary results), without the registry, the store class or the API around
// them. Not used by the suite itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

class PostgresBaseline {
 public:
  // Connects to LOCATOR, whose schema the store has made, and prepares the
  // statements. Null with *WHY when it cannot.
  static std::unique_ptr<PostgresBaseline> Connect(const std::string& locator, std::string* why);
  virtual ~PostgresBaseline() = default;

  // The value NAME of the key BASE\KEY: one read_path_value; the data is
  // copied into *DATA. The function's Win32 number (or ERROR_BADDB).
  virtual DWORD ReadPathValue(int64_t base, std::string_view key, std::string_view name,
                              std::string* data) = 0;
  // Sets the value NAME of the key BASE\KEY (made when missing): one
  // write_path_value in its own transaction, then the NOTIFY that announces it
  // to the other processes, in a transaction of its own.
  virtual DWORD WritePathValue(int64_t base, std::string_view key, std::string_view name,
                               DWORD type, std::string_view data) = 0;
};

}  // namespace zarvel::host
