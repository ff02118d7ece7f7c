/*
 * Reads and writes one value at a time through two prepared statements on a private libpq
 * connection. Connect builds the object and lets Open log in, work out the NOTIFY command for the
 * current schema and prepare both statements; the read and write calls rely on all of that. Keys
 * and names are folded before they are sent, and the first result column comes back as the Win32
 * status.
 */
#include "bench/support/postgres_baseline.h"

#include <libpq-fe.h>

#include <string>

#include "platform/store/postgres_statements.h"
#include "platform/text/hex.h"
#include "platform/text/text.h"

namespace zarvel::host {
namespace {

// A text array of one hex-encoded component: {6162}.
std::string HexArray(std::string_view bytes) {
  // Hex digits need no quoting or escaping inside an array literal, whatever bytes the component
  // holds.
  std::string text = "{";
  text += HexText(bytes);
  text += '}';
  return text;
}

// A binary int8 or int4 result column.
int64_t Int(const PGresult* r, int col) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r, 0, col));
  int n = PQgetlength(r, 0, col);
  int64_t v = 0;
  // Binary integers arrive with the highest byte first, so each step shifts the earlier bytes up.
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  // Four bytes fill just the low half of v, so the sign has to be extended: FF FF FF FF is
  // 4294967295 before this line and -1 after it.
  if (n == 4) v = static_cast<int32_t>(static_cast<uint32_t>(v));
  return v;
}

class Baseline final : public PostgresBaseline {
 public:
  // PQfinish accepts null and must also be called for a connection that failed, so this covers an
  // Open that stopped at any step.
  ~Baseline() override { PQfinish(conn_); }

  bool Open(const std::string& locator, std::string* why) {
    conn_ = PQconnectdb(locator.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) return Failed(why);
    PGresult* r = PQexec(conn_, "SELECT current_schema()");
    bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && !PQgetisnull(r, 0, 0);
    // The name is copied out here because PQclear frees the row. For the schema fleet the channel
    // is zarvel.fleet.
    std::string channel = ok ? "zarvel." + std::string(PQgetvalue(r, 0, 0)) : "";
    PQclear(r);
    if (!ok) return Failed(why);
    // A channel is an SQL identifier, and one with a dot in it is valid only in quotes.
    char* quoted = PQescapeIdentifier(conn_, channel.data(), channel.size());
    if (quoted == nullptr) return Failed(why);
    notify_ = "NOTIFY " + std::string(quoted);
    PQfreemem(quoted);
    return Prepare("read_path_value", kPostgresReadPathValueSql, why) &&
           Prepare("write_path_value", kPostgresWritePathValueSql, why);
  }

  DWORD ReadPathValue(int64_t base, std::string_view key, std::string_view name,
                      std::string* data) override {
    std::string base_text = std::to_string(base), path = HexArray(FoldKey(key));
    std::string fold = FoldKey(name);
    // The numbers and arrays go as text, for which libpq ignores the length; the folded name goes
    // as raw bytes and needs one.
    const char* values[] = {base_text.c_str(), path.c_str(), fold.data()};
    int lengths[] = {0, 0, static_cast<int>(fold.size())};
    int formats[] = {0, 0, 1};
    PGresult* r = PQexecPrepared(conn_, "read_path_value", 3, values, lengths, formats, 1);
    DWORD e = ERROR_BADDB;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) {
      // Column 0 holds the status and column 3 the data. *data is left untouched unless the status
      // is ERROR_SUCCESS.
      e = static_cast<DWORD>(Int(r, 0));
      if (e == ERROR_SUCCESS) data->assign(PQgetvalue(r, 0, 3), PQgetlength(r, 0, 3));
    }
    PQclear(r);
    return e;
  }

  DWORD WritePathValue(int64_t base, std::string_view key, std::string_view name, DWORD type,
                       std::string_view data) override {
    std::string base_text = std::to_string(base), folds = HexArray(FoldKey(key));
    std::string names = HexArray(key), fold = FoldKey(name), type_text = std::to_string(type);
    // The key travels twice, folded and as spelled, and so does the value name. The order here
    // must match the parameters of the statement and the two arrays below.
    const char* values[] = {base_text.c_str(), folds.c_str(), names.c_str(), "t",
                            fold.data(),       name.data(),   type_text.c_str(), data.data()};
    int lengths[] = {0, 0, 0, 0, static_cast<int>(fold.size()), static_cast<int>(name.size()), 0,
                     static_cast<int>(data.size())};
    int formats[] = {0, 0, 0, 0, 1, 1, 0, 1};
    PGresult* r = PQexecPrepared(conn_, "write_path_value", 8, values, lengths, formats, 1);
    DWORD e = ERROR_BADDB;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) e = static_cast<DWORD>(Int(r, 0));
    PQclear(r);
    // A refused write announces nothing. If the NOTIFY itself fails, the caller gets ERROR_BADDB
    // although the value is already stored.
    if (e != ERROR_SUCCESS) return e;
    r = PQexec(conn_, notify_.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) e = ERROR_BADDB;
    PQclear(r);
    return e;
  }

 private:
  bool Failed(std::string* why) {
    *why = PQerrorMessage(conn_);
    return false;
  }
  bool Prepare(const char* name, const char* text, std::string* why) {
    // With no parameter types given, the server infers them from the statement.
    PGresult* r = PQprepare(conn_, name, text, 0, nullptr);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok || Failed(why);
  }

  PGconn* conn_ = nullptr;
  std::string notify_;
};

}  // namespace

std::unique_ptr<PostgresBaseline> PostgresBaseline::Connect(const std::string& locator,
                                                            std::string* why) {
  auto baseline = std::make_unique<Baseline>();
  if (!baseline->Open(locator, why)) return nullptr;
  return baseline;
}

}  // namespace zarvel::host
