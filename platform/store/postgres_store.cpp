// The machine store on PostgreSQL (tables and functions:
// platform/store/postgres_schema.h), for a fleet of hosts sharing one database.
//
// One connection per store per process, guarded by a recursive mutex; every
// operation is one statement (prepared once per connection), so one round trip.
// Results come in binary. A connection that is lost is made again once, and a
// read is retried on it; a write is not (it may have been committed), and fails
// with ERROR_NETNAME_DELETED. A connection that the server has already ended
// (a restart: its socket is hung up) is made again before a statement is sent,
// so reads and writes after a restart go through. Writers announce a change
// with NOTIFY after their commit, in a transaction of its own (inside the
// write transaction NOTIFY serialises every commit of the database); a second
// connection LISTENs, on a
// thread of its own that sleeps in poll(), and counts what it hears: an idle
// process sends no statement. A lost listening connection counts as a change.
// The locator is a libpq URI; its password is libpq's business (.pgpass,
// PGPASSFILE or a service file) and is never printed.
#include <libpq-fe.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/store/change_stamps.h"
#include "platform/store/postgres_schema.h"
#include "platform/store/postgres_statements.h"
#include "platform/store/store.h"
#include "platform/text/hex.h"
#include "platform/text/text.h"

namespace zarvel::host {
namespace {

constexpr DWORD kErrorBusy = 170;              // ERROR_BUSY
constexpr DWORD kErrorDiskFull = 112;          // ERROR_DISK_FULL
constexpr DWORD kErrorConnectionLost = 64;     // ERROR_NETNAME_DELETED
constexpr int kListenRetryMs = 1000;
constexpr int kConflictRetries = 3;
// Batched reads run on at most this many connections of their own (ReadPooled).
constexpr int kPooledConnections = 3;

// The one place where PostgreSQL's SQLSTATEs become Win32 error numbers.
DWORD PostgresToWin32(const char* sqlstate) {
  if (sqlstate == nullptr || std::strlen(sqlstate) != 5) return kErrorConnectionLost;
  std::string_view s(sqlstate);
  std::string_view cls = s.substr(0, 2);
  if (s == "23503") return ERROR_KEY_DELETED;  // the key written to was deleted meanwhile
  if (s == "23505") return ERROR_ALREADY_EXISTS;
  if (s == "42501" || cls == "28") return ERROR_ACCESS_DENIED;
  if (s == "25006") return ERROR_ACCESS_DENIED;  // a read-only transaction
  if (s == "40001" || s == "40P01" || s == "55P03" || s == "57014") return kErrorBusy;
  if (s == "53100") return kErrorDiskFull;
  if (s == "53200") return ERROR_OUTOFMEMORY;
  if (cls == "53") return kErrorBusy;  // too many connections and the like
  if (cls == "08" || s == "57P01" || s == "57P02" || s == "57P03") return kErrorConnectionLost;
  if (cls == "22") return ERROR_INVALID_PARAMETER;
  return ERROR_BADDB;
}

std::string Fold(std::string_view name) { return FoldKey(name); }

// A count for LIMIT or OFFSET (the largest bigint for anything larger).
int64_t AsSqlCount(uint64_t n) {
  return n > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(n);
}

// The server's notices ("already exists, skipping") are not the programs' output.
void Quiet(PGconn* conn) {
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
}

// The texts EACH makes of ITEMS, joined by commas.
template <class Items, class Each>
std::string Joined(const Items& items, Each each) {
  std::string text;
  for (const auto& item : items) {
    if (!text.empty()) text += ',';
    text += each(item);
  }
  return text;
}

// An array literal of the texts EACH makes of ITEMS: {1,2}. The texts hold
// no comma, quote or brace, or are Quoted.
template <class Items, class Each>
std::string ArrayLiteral(const Items& items, Each each) {
  return "{" + Joined(items, each) + "}";
}

// TEXT as one array element, even when empty or holding commas.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A text array literal of hex components: {6162,6364}. Hex needs no quoting.
template <class Names, class Each>
std::string HexArray(const Names& names, Each each) {
  return ArrayLiteral(names, [&](const auto& n) { return HexText(each(n)); });
}

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// Whether the statement of R failed in a conflict with another transaction
// that the server resolved by undoing it.
bool UndoneForConflict(const Result& r) {
  const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
  return state != nullptr && (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "40001") == 0);
}

// Whether the server has ended CONN (a restart, say), seen without a round
// trip: its socket was hung up. A statement is never sent on such a one.
bool Ended(PGconn* conn) {
  if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) return true;
  pollfd hangup{PQsocket(conn), POLLRDHUP, 0};
  return poll(&hangup, 1, 0) > 0 && (hangup.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// One statement's parameters: text or binary (bytea) each.
class Params {
 public:
  Params& Int(int64_t v) { return Add(std::to_string(v), 0); }
  Params& Bool(bool v) { return Add(v ? "t" : "f", 0); }
  Params& Text(std::string v) { return Add(std::move(v), 0); }
  Params& Bytes(std::string_view v) { return Add(std::string(v), 1); }

  int count() const { return static_cast<int>(values_.size()); }
  std::vector<const char*> pointers() const {
    std::vector<const char*> p;
    for (const std::string& v : values_) p.push_back(v.data());
    return p;
  }
  std::vector<int> lengths() const {
    std::vector<int> l;
    for (const std::string& v : values_) l.push_back(static_cast<int>(v.size()));
    return l;
  }
  const std::vector<int>& formats() const { return formats_; }

 private:
  Params& Add(std::string v, int format) {
    values_.push_back(std::move(v));
    formats_.push_back(format);
    return *this;
  }
  std::vector<std::string> values_;
  std::vector<int> formats_;
};

// Binary result columns.
int64_t Int(const PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col)) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, col));
  int n = PQgetlength(r, row, col);
  int64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  if (n == 4) v = static_cast<int32_t>(static_cast<uint32_t>(v));
  return v;
}
bool Bool(const PGresult* r, int row, int col) { return Int(r, row, col) != 0; }
std::string_view Bytes(const PGresult* r, int row, int col) {
  return std::string_view(PQgetvalue(r, row, col), static_cast<size_t>(PQgetlength(r, row, col)));
}
bool Null(const PGresult* r, int row, int col) { return PQgetisnull(r, row, col) != 0; }
// The four stamps of ROW from column FIRST on; ids are never used again, so
// the id tells the key apart from every other.
ChangeStamps StampsAt(const PGresult* r, int row, KeyId id, int first) {
  return {id, Int(r, row, first), Int(r, row, first + 1), Int(r, row, first + 2),
          Int(r, row, first + 3)};
}

// The statements, by name; each is prepared on a connection when first used.
struct Sql {
  const char* name;
  const char* text;
};
const Sql kFindMachine{"find_machine",
                       "SELECT name, domain, online, hklm, users FROM machines WHERE fold=$1"};
const Sql kListMachines{"list_machines", "SELECT name, domain, online FROM machines ORDER BY fold"};
const Sql kAddMachine{"add_machine", "SELECT zv_add_machine($1, $2, $3)"};
const Sql kRemoveMachine{"remove_machine", "SELECT zv_remove_machine($1)"};
const Sql kSetOnline{"set_online", "UPDATE machines SET online=$1 WHERE fold=$2 RETURNING 1"};
const Sql kWalk{"walk", "SELECT err, key, created FROM zv_walk($1, $2, $3, $4)"};
const Sql kKeyExists{"key_exists", "SELECT EXISTS(SELECT 1 FROM keys WHERE id=$1)"};
const Sql kKeyInfo{"key_info",
                   "SELECT subkeys, max_subkey_length, value_count, max_value_name_length,"
                   " max_value_length FROM keys WHERE id=$1"};
const Sql kListSubkeys{"list_subkeys",
                       "SELECT k.name FROM (SELECT id FROM keys WHERE id=$1) p"
                       " LEFT JOIN keys k ON k.parent = p.id ORDER BY k.fold"};
// The key joined with its page: the first name of the page is found by walking
// the index past $4 names after $2, then $3 names are read from it.
const Sql kListSubkeysPage{
    "list_subkeys_page",
    "SELECT c.name, p.names_stamp FROM keys p LEFT JOIN keys c ON c.parent = p.id AND c.fold >="
    " (SELECT fold FROM keys WHERE parent = $1 AND fold > $2 ORDER BY fold LIMIT 1 OFFSET $4)"
    " WHERE p.id = $1 ORDER BY c.fold LIMIT $3"};
const Sql kListValues{"list_values",
                      "SELECT v.name, v.type, v.data FROM (SELECT id FROM keys WHERE id=$1) p"
                      " LEFT JOIN reg_values v ON v.key = p.id ORDER BY v.fold"};
const Sql kDeleteSubkey{"delete_subkey", "SELECT zv_delete_subkey($1, $2)"};
const Sql kDeleteTree{"delete_tree", "DELETE FROM keys WHERE id=$1 RETURNING 1"};
const Sql kGetValue{"get_value",
                    "SELECT k.id IS NOT NULL, v.type, v.data FROM (SELECT $1::bigint AS id) q"
                    " LEFT JOIN keys k ON k.id = q.id"
                    " LEFT JOIN reg_values v ON v.key = k.id AND v.fold = $2"};
const Sql kSetValue{"set_value",
                    "INSERT INTO reg_values(key, fold, name, type, data) VALUES($1,$2,$3,$4,$5)"
                    " ON CONFLICT (key, fold) DO UPDATE SET type=excluded.type, data=excluded.data"};
const Sql kDeleteValue{"delete_value",
                       "WITH d AS (DELETE FROM reg_values WHERE key=$1 AND fold=$2 RETURNING 1)"
                       " SELECT (SELECT count(*) FROM d), EXISTS(SELECT 1 FROM keys WHERE id=$1)"};
const Sql kReadPathValue{"read_path_value", kPostgresReadPathValueSql};
const Sql kWritePathValue{"write_path_value", kPostgresWritePathValueSql};
const Sql kReadValues{"read_values", "SELECT err, vtype, vdata FROM zv_read_values($1, $2, $3)"};
// The machines of the folds $1 (hex text), by their place in $1 (from 1).
const Sql kFindMachines{"find_machines",
                        "SELECT u.n, m.name, m.domain, m.online, m.hklm, m.users"
                        " FROM unnest(zv_hex($1)) WITH ORDINALITY AS u(f, n)"
                        " JOIN machines m ON m.fold = u.f"};
// For request N (bases $1, paths $2 as comma-separated hex folds, values
// wanted $3): the walk's error and key, then each subkey and, when wanted,
// each of its values, in enumeration order; one row with a NULL subkey when
// the walk failed or the key has none.
const Sql kReadSubkeys{"read_subkeys",
                       "SELECT u.n, w.err, w.key, c.id, c.name, v.name, v.type, v.data"
                       " FROM unnest($1::bigint[], $2::text[], $3::boolean[])"
                       " WITH ORDINALITY AS u(base, path, vals, n)"
                       " CROSS JOIN LATERAL zv_walk(u.base, CASE WHEN u.path = '' THEN"
                       " '{}'::text[] ELSE string_to_array(u.path, ',') END, '{}'::text[],"
                       " false) w"
                       " LEFT JOIN keys c ON w.err = 0 AND c.parent = w.key"
                       " LEFT JOIN reg_values v ON u.vals AND v.key = c.id"
                       " ORDER BY u.n, c.fold, v.fold"};
const Sql kCreateSubkeys{"create_subkeys", "SELECT zv_create_subkeys($1, $2, $3)"};
// A key's change stamps (change_stamps.h) and how many slots count below it
// (none until zv_watch made them): no row when it is gone.
const Sql kSignature{"signature",
                     "SELECT k.names_stamp, k.values_stamp, coalesce(sum(s.below_names), 0)::bigint,"
                     " coalesce(sum(s.below_values), 0)::bigint, count(s.slot) FROM keys k"
                     " LEFT JOIN key_stamps s ON s.key = k.id WHERE k.id = $1 GROUP BY k.id"};
const Sql kWatch{"watch", "SELECT zv_watch($1)"};
// The subtree of $1 (with $1) as a hash of each key's own stamps: the key count
// (0: gone), then the names and the values part. A key deleted takes its part
// out, its parent's stamp moves: the hashes never return to an earlier state.
#define ZARVEL_KEY_HASH(columns) "hashtextextended(k.id || '/' || " columns ", 0)"
const Sql kSubtreeScan{"subtree_scan",
                       "WITH RECURSIVE t(id) AS (SELECT id FROM keys WHERE id = $1 UNION ALL"
                       " SELECT keys.id FROM keys JOIN t ON keys.parent = t.id)"
                       " SELECT count(*), coalesce(bit_xor(" ZARVEL_KEY_HASH("k.names_stamp") "), 0),"
                       " coalesce(bit_xor(" ZARVEL_KEY_HASH("k.values_stamp") "), 0)"
                       " FROM keys k JOIN t ON k.id = t.id"};
// The first row (0) says the key exists; then its subkeys in enumeration
// order, each with the hash of its subtree's stamps.
const Sql kSubkeyStamps{"subkey_stamps",
                        "WITH RECURSIVE t(top, id) AS (SELECT id, id FROM keys WHERE parent = $1"
                        " UNION ALL SELECT t.top, keys.id FROM keys JOIN t ON keys.parent = t.id)"
                        " SELECT 0, NULL::bytea, NULL::bytea, 0::bigint FROM keys WHERE id = $1"
                        " UNION ALL SELECT 1, c.fold, c.name, x.h FROM (SELECT t.top, bit_xor("
                        ZARVEL_KEY_HASH("k.names_stamp || '/' || k.values_stamp")
                        ") AS h FROM t JOIN keys k ON k.id = t.id GROUP BY t.top) x"
                        " JOIN keys c ON c.id = x.top ORDER BY 1, 2"};
#undef ZARVEL_KEY_HASH
const Sql kAppendUsage{"append_usage", "SELECT zv_append_usage($1, $2, $3, $4)"};
const Sql kCompactUsage{"compact_usage", "SELECT zv_compact_usage($1, $2, $3, $4)"};
// The first row (0) says the parent exists; then rows of (name, resolution,
// time, bytes) by subkey, a NULL time for a named subkey without samples.
const Sql kReadUsage{"read_usage",
                     "SELECT 0, NULL::bytea, NULL::int, NULL::bigint, NULL::bigint"
                     " FROM keys WHERE id=$1"
                     " UNION ALL SELECT u.n, k.name, h.resolution, h.time, h.bytes"
                     " FROM unnest(zv_hex($2)) WITH ORDINALITY AS u(f, n)"
                     " JOIN keys k ON k.parent = $1 AND k.fold = u.f"
                     " LEFT JOIN usage_history h ON h.key = k.id AND h.time >= $3"
                     " ORDER BY 1, 4"};
const Sql kReadAllUsage{"read_all_usage",
                        "SELECT 0, NULL::bytea, NULL::int, NULL::bigint, NULL::bigint,"
                        " NULL::bytea FROM keys WHERE id=$1"
                        " UNION ALL SELECT 1, k.name, h.resolution, h.time, h.bytes, k.fold"
                        " FROM keys k JOIN usage_history h ON h.key = k.id"
                        " WHERE k.parent = $1 AND h.time >= $2 ORDER BY 1, 6, 4"};
const Sql kRecordProof{"record_proof", "SELECT zv_record_peer_proof($1, $2, $3)"};
const Sql kConsumeProof{"consume_proof",
                        "SELECT recorded_by::text, may_write FROM zv_consume_peer_proof($1, $2, $3)"};
const Sql kMayWrite{"may_write",
                    "SELECT EXISTS(SELECT 1 FROM pg_roles WHERE rolname=$1)"
                    " AND pg_has_role($1, 'zarvel_write', 'MEMBER')"};

// One database connection and the statements prepared on it.
struct Connection {
  PGconn* conn = nullptr;
  std::unordered_set<std::string> prepared;
  ~Connection() { Close(); }
  void Close() {
    if (conn) PQfinish(conn);
    conn = nullptr;
    prepared.clear();
  }
};

class PostgresStore final : public Store {
 public:
  ~PostgresStore() override { StopListening(); }

  // ERROR_CANTOPEN when the server cannot be reached.
  DWORD Open(const std::string& locator);

  const std::string& path() const override { return locator_; }
  bool read_only() const override { return read_only_; }

  DWORD FindMachine(std::string_view name, MachineRoots* roots) override {
    Result r;
    if (DWORD e = Read(kFindMachine, Params().Bytes(Fold(name)), &r)) return e;
    if (PQntuples(r.get()) == 0) return ERROR_BAD_NETPATH;
    if (roots) {
      roots->info.name = Bytes(r.get(), 0, 0);
      roots->info.domain = Bytes(r.get(), 0, 1);
      roots->info.online = Bool(r.get(), 0, 2);
      roots->hklm = Int(r.get(), 0, 3);
      roots->users = Int(r.get(), 0, 4);
    }
    return ERROR_SUCCESS;
  }

  DWORD ListMachines(std::vector<MachineInfo>* machines) override {
    machines->clear();
    Result r;
    if (DWORD e = Read(kListMachines, Params(), &r)) return e;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      MachineInfo m;
      m.name = Bytes(r.get(), i, 0);
      m.domain = Bytes(r.get(), i, 1);
      m.online = Bool(r.get(), i, 2);
      machines->push_back(std::move(m));
    }
    return ERROR_SUCCESS;
  }

  DWORD AddMachine(std::string_view name, std::string_view domain) override {
    return WriteCode(kAddMachine, Params().Bytes(Fold(name)).Bytes(name).Bytes(domain));
  }
  DWORD RemoveMachine(std::string_view name) override {
    return WriteCode(kRemoveMachine, Params().Bytes(Fold(name)));
  }
  DWORD SetMachineOnline(std::string_view name, bool online) override {
    Result r;
    if (DWORD e = Write(kSetOnline, Params().Bool(online).Bytes(Fold(name)), &r)) return e;
    return PQntuples(r.get()) == 0 ? ERROR_BAD_NETPATH : ERROR_SUCCESS;
  }

  DWORD OpenPath(KeyId base, const std::vector<std::string_view>& components, bool create,
                 KeyId* key, bool* created) override {
    if (created) *created = false;
    Params p;
    p.Int(base).Text(FoldArray(components)).Text(NameArray(components));
    Result r;
    // Most opens find every level: a walk that may create is a write.
    DWORD e = Read(kWalk, Params(p).Bool(false), &r);
    if (e == ERROR_SUCCESS) e = static_cast<DWORD>(Int(r.get(), 0, 0));
    if (e == ERROR_FILE_NOT_FOUND && create) {
      e = Write(kWalk, p.Bool(true), &r);
      if (e == ERROR_SUCCESS) e = static_cast<DWORD>(Int(r.get(), 0, 0));
      if (e == ERROR_SUCCESS && created) *created = Bool(r.get(), 0, 2);
    }
    if (e == ERROR_SUCCESS) *key = Int(r.get(), 0, 1);
    return e;
  }

  DWORD KeyExists(KeyId key) override {
    Result r;
    if (DWORD e = Read(kKeyExists, Params().Int(key), &r)) return e;
    return Bool(r.get(), 0, 0) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  }

  DWORD QueryKeyInfo(KeyId key, KeyInfo* info) override {
    Result r;
    if (DWORD e = Read(kKeyInfo, Params().Int(key), &r)) return e;
    if (PQntuples(r.get()) == 0) return ERROR_KEY_DELETED;
    info->subkeys = static_cast<DWORD>(Int(r.get(), 0, 0));
    info->max_subkey_length = static_cast<DWORD>(Int(r.get(), 0, 1));
    info->values = static_cast<DWORD>(Int(r.get(), 0, 2));
    info->max_value_name_length = static_cast<DWORD>(Int(r.get(), 0, 3));
    info->max_value_length = static_cast<DWORD>(Int(r.get(), 0, 4));
    return ERROR_SUCCESS;
  }

  DWORD ListSubkeys(KeyId key, std::vector<std::string>* names) override {
    names->clear();
    Result r;
    if (DWORD e = Read(kListSubkeys, Params().Int(key), &r)) return e;
    if (PQntuples(r.get()) == 0) return ERROR_KEY_DELETED;
    for (int i = 0; i < PQntuples(r.get()); ++i)
      if (!Null(r.get(), i, 0)) names->emplace_back(Bytes(r.get(), i, 0));
    return ERROR_SUCCESS;
  }

  DWORD ListSubkeysPage(KeyId key, std::string_view after, uint64_t skip, size_t limit,
                        std::vector<std::string>* names, uint64_t* names_signature) override {
    names->clear();
    Result r;
    if (DWORD e = Read(kListSubkeysPage,
                       Params().Int(key).Bytes(Fold(after)).Int(AsSqlCount(limit)).Int(
                           AsSqlCount(skip)),
                       &r))
      return e;
    // The key's own row always comes (with its stamp; its id is its birth), with
    // a null name when the page is empty.
    if (PQntuples(r.get()) == 0) return ERROR_KEY_DELETED;
    if (names_signature != nullptr)
      *names_signature =
          StampSignature(key, {key, Int(r.get(), 0, 1), 0, 0, 0}, false, kSignatureNames);
    for (int i = 0; i < PQntuples(r.get()); ++i)
      if (!Null(r.get(), i, 0)) names->emplace_back(Bytes(r.get(), i, 0));
    return ERROR_SUCCESS;
  }

  DWORD ListValues(KeyId key, std::vector<StoredValue>* values) override {
    values->clear();
    Result r;
    if (DWORD e = Read(kListValues, Params().Int(key), &r)) return e;
    if (PQntuples(r.get()) == 0) return ERROR_KEY_DELETED;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      if (Null(r.get(), i, 0)) continue;
      StoredValue v;
      v.name = Bytes(r.get(), i, 0);
      v.type = static_cast<DWORD>(Int(r.get(), i, 1));
      v.data = Bytes(r.get(), i, 2);
      values->push_back(std::move(v));
    }
    return ERROR_SUCCESS;
  }

  DWORD DeleteSubkey(KeyId parent, std::string_view name) override {
    return WriteCode(kDeleteSubkey, Params().Int(parent).Bytes(Fold(name)));
  }

  DWORD DeleteTree(KeyId key) override {
    Result r;
    if (DWORD e = Write(kDeleteTree, Params().Int(key), &r)) return e;
    return PQntuples(r.get()) == 0 ? ERROR_KEY_DELETED : ERROR_SUCCESS;
  }

  DWORD GetValue(KeyId key, std::string_view name, DWORD* type, std::string* data) override {
    Result r;
    if (DWORD e = Read(kGetValue, Params().Int(key).Bytes(Fold(name)), &r)) return e;
    if (!Bool(r.get(), 0, 0)) return ERROR_KEY_DELETED;
    if (Null(r.get(), 0, 1)) return ERROR_FILE_NOT_FOUND;
    *type = static_cast<DWORD>(Int(r.get(), 0, 1));
    data->assign(Bytes(r.get(), 0, 2));
    return ERROR_SUCCESS;
  }

  DWORD SetValue(KeyId key, std::string_view name, DWORD type, std::string_view data) override {
    Result r;
    return Write(kSetValue, Params().Int(key).Bytes(Fold(name)).Bytes(name).Int(type).Bytes(data),
                 &r);
  }

  DWORD DeleteValue(KeyId key, std::string_view name) override {
    Result r;
    if (DWORD e = Write(kDeleteValue, Params().Int(key).Bytes(Fold(name)), &r)) return e;
    if (Int(r.get(), 0, 0) > 0) return ERROR_SUCCESS;
    return Bool(r.get(), 0, 1) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  }

  DWORD ReadPathValue(KeyId base, const std::vector<std::string_view>& components,
                      std::string_view name, KeyId* key, DWORD* type,
                      std::string* data) override {
    *key = 0;
    Result r;
    DWORD e = Read(kReadPathValue,
                   Params().Int(base).Text(FoldArray(components)).Bytes(Fold(name)), &r);
    if (e) return e;
    e = static_cast<DWORD>(Int(r.get(), 0, 0));
    *key = Int(r.get(), 0, 1);
    if (e == ERROR_SUCCESS) {
      *type = static_cast<DWORD>(Int(r.get(), 0, 2));
      data->assign(Bytes(r.get(), 0, 3));
    }
    return e;
  }

  DWORD WritePathValue(KeyId base, const std::vector<std::string_view>& components, bool create,
                       std::string_view name, DWORD type, std::string_view data, KeyId* key,
                       bool* created) override {
    if (created) *created = false;
    Result r;
    DWORD e = Write(kWritePathValue,
                    Params()
                        .Int(base)
                        .Text(FoldArray(components))
                        .Text(NameArray(components))
                        .Bool(create)
                        .Bytes(Fold(name))
                        .Bytes(name)
                        .Int(type)
                        .Bytes(data),
                    &r);
    if (e) return e;
    e = static_cast<DWORD>(Int(r.get(), 0, 0));
    if (e == ERROR_SUCCESS) {
      *key = Int(r.get(), 0, 1);
      if (created) *created = Bool(r.get(), 0, 2);
    }
    return e;
  }

  DWORD ReadValues(const std::vector<ValueRequest>& requests,
                   std::vector<ValueResult>* results) override {
    results->assign(requests.size(), ValueResult());
    if (requests.empty()) return ERROR_SUCCESS;
    std::string names = ArrayLiteral(
        requests, [](const ValueRequest& q) { return Quoted(HexText(Fold(q.name))); });
    Result r;
    if (DWORD e = Read(kReadValues,
                       Params().Text(BaseArray(requests)).Text(PathArray(requests)).Text(names),
                       &r))
      return e;
    if (PQntuples(r.get()) != static_cast<int>(requests.size())) return ERROR_BADDB;
    for (size_t i = 0; i < requests.size(); ++i) {
      ValueResult& result = (*results)[i];
      int row = static_cast<int>(i);
      result.error = static_cast<DWORD>(Int(r.get(), row, 0));
      if (result.error == ERROR_SUCCESS) {
        result.type = static_cast<DWORD>(Int(r.get(), row, 1));
        result.data.assign(Bytes(r.get(), row, 2));
      }
    }
    return ERROR_SUCCESS;
  }

  DWORD FindMachines(const std::vector<std::string>& names,
                     std::vector<MachineLookup>* found) override {
    found->assign(names.size(), MachineLookup());
    if (names.empty()) return ERROR_SUCCESS;
    std::string folds =
        ArrayLiteral(names, [](const std::string& name) { return Quoted(HexText(Fold(name))); });
    Result r;
    if (DWORD e = ReadPooled(kFindMachines, Params().Text(folds), &r)) return e;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
      int64_t n = Int(r.get(), row, 0);
      if (n < 1 || n > static_cast<int64_t>(names.size())) return ERROR_BADDB;
      MachineLookup& lookup = (*found)[static_cast<size_t>(n - 1)];
      lookup.error = ERROR_SUCCESS;
      lookup.roots.info.name = Bytes(r.get(), row, 1);
      lookup.roots.info.domain = Bytes(r.get(), row, 2);
      lookup.roots.info.online = Bool(r.get(), row, 3);
      lookup.roots.hklm = Int(r.get(), row, 4);
      lookup.roots.users = Int(r.get(), row, 5);
    }
    return ERROR_SUCCESS;
  }

  DWORD ReadSubkeys(const std::vector<SubkeysRequest>& requests,
                    std::vector<SubkeysResult>* results) override {
    results->assign(requests.size(), SubkeysResult());
    if (requests.empty()) return ERROR_SUCCESS;
    std::string values = ArrayLiteral(
        requests, [](const SubkeysRequest& q) { return std::string(q.values ? "t" : "f"); });
    Result r;
    if (DWORD e = ReadPooled(
            kReadSubkeys,
            Params().Text(BaseArray(requests)).Text(PathArray(requests)).Text(values), &r))
      return e;
    int64_t child = 0;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
      int64_t n = Int(r.get(), row, 0);
      if (n < 1 || n > static_cast<int64_t>(requests.size())) return ERROR_BADDB;
      SubkeysResult& result = (*results)[static_cast<size_t>(n - 1)];
      result.error = static_cast<DWORD>(Int(r.get(), row, 1));
      if (result.error != ERROR_SUCCESS) continue;
      result.key = Int(r.get(), row, 2);
      if (Null(r.get(), row, 3)) continue;  // no subkeys
      if (result.names.empty() || Int(r.get(), row, 3) != child) {
        child = Int(r.get(), row, 3);
        result.names.emplace_back(Bytes(r.get(), row, 4));
        if (requests[static_cast<size_t>(n - 1)].values) result.values.emplace_back();
      }
      if (Null(r.get(), row, 5)) continue;  // no values
      StoredValue v;
      v.name = Bytes(r.get(), row, 5);
      v.type = static_cast<DWORD>(Int(r.get(), row, 6));
      v.data = Bytes(r.get(), row, 7);
      result.values.back().push_back(std::move(v));
    }
    return ERROR_SUCCESS;
  }

  DWORD BeginTransaction() override {
    mutex_.lock();  // held until the matching EndTransaction
    if (read_only_) {
      mutex_.unlock();
      return ERROR_ACCESS_DENIED;
    }
    if (scope_depth_ == 0) {
      ReconnectWhenEnded();
      if (DWORD e = Command("BEGIN")) {
        mutex_.unlock();
        return e;
      }
      scope_doomed_ = false;
      scope_wrote_ = false;
    }
    ++scope_depth_;
    return ERROR_SUCCESS;
  }

  DWORD EndTransaction(bool commit) override {
    if (scope_depth_ == 0) return ERROR_INVALID_PARAMETER;
    DWORD result = ERROR_SUCCESS;
    if (!commit) scope_doomed_ = true;
    if (--scope_depth_ == 0) {
      if (commit && !scope_doomed_) {
        result = Command("COMMIT");
        if (result == ERROR_SUCCESS && scope_wrote_) Committed();
      } else {
        Command("ROLLBACK");
        if (commit) result = ERROR_CANCELLED;
      }
    }
    mutex_.unlock();
    return result;
  }

  // Reads what has already arrived on the listening connection (no round
  // trip), so that a change heard is counted at once.
  uint64_t ChangeCounter() override {
    Drain();
    return Counted();
  }

  uint64_t WaitForChange(uint64_t seen, uint32_t timeout_ms) override {
    Drain();
    std::unique_lock<std::mutex> lock(wait_mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return Counted() != seen; });
    lock.unlock();
    return ChangeCounter();
  }

  uint64_t LocalChanges() override { return local_commits_.load(); }

  StoreStatistics Statistics(bool) override {
    StoreStatistics s;
    s.statements = local_statements_.load();
    s.commits = local_commits_.load();
    return s;
  }

  DWORD CreateSubkeys(KeyId parent, const std::vector<std::string>& names) override {
    std::vector<std::string_view> views(names.begin(), names.end());
    return WriteCode(kCreateSubkeys, Params().Int(parent).Text(FoldArray(views)).Text(NameArray(views)));
  }

  DWORD AppendUsage(KeyId parent, const std::vector<UsageRecord>& records) override {
    if (records.empty()) return KeyExists(parent);
    std::string folds = HexArray(records, [](const UsageRecord& u) { return Fold(u.name); });
    std::string times =
        ArrayLiteral(records, [](const UsageRecord& u) { return std::to_string(u.time); });
    std::string amounts = ArrayLiteral(records, [](const UsageRecord& u) {
      return std::to_string(std::min<uint64_t>(u.bytes, INT64_MAX));
    });
    return WriteCode(kAppendUsage, Params().Int(parent).Text(folds).Text(times).Text(amounts));
  }

  DWORD CompactUsage(KeyId parent, const UsageCompaction& bounds) override {
    return WriteCode(kCompactUsage, Params()
                                        .Int(parent)
                                        .Int(bounds.raw_before)
                                        .Int(bounds.hourly_before)
                                        .Int(bounds.drop_before));
  }

  DWORD ReadUsage(KeyId parent, const std::vector<std::string>& names, int64_t since,
                  std::vector<UsageSeries>* series) override {
    series->clear();
    Result r;
    DWORD e = names.empty()
                  ? Read(kReadAllUsage, Params().Int(parent).Int(since), &r)
                  : Read(kReadUsage, Params().Int(parent).Text(FoldArray(names)).Int(since),
                         &r);
    if (e) return e;
    if (PQntuples(r.get()) == 0 || Int(r.get(), 0, 0) != 0) return ERROR_KEY_DELETED;
    for (int i = 1; i < PQntuples(r.get()); ++i) {
      std::string_view name = Bytes(r.get(), i, 1);
      if (series->empty() || series->back().name != name) series->push_back({std::string(name), {}});
      if (Null(r.get(), i, 3)) continue;  // the subkey has no samples
      series->back().samples.push_back({Int(r.get(), i, 3), static_cast<uint64_t>(Int(r.get(), i, 4)),
                                        static_cast<UsageResolution>(Int(r.get(), i, 2))});
    }
    return ERROR_SUCCESS;
  }

  // A subtree's first signature makes the slots that count below it
  // (zv_watch); when that cannot be done at once, the subtree is hashed.
  DWORD Signature(KeyId key, bool subtree, unsigned parts, uint64_t* hash) override {
    *hash = 0;
    Result r;
    if (DWORD e = ReadCommitted(kSignature, Params().Int(key), &r)) return e;
    if (PQntuples(r.get()) == 0) return ERROR_KEY_DELETED;
    if (subtree && Int(r.get(), 0, 4) == 0) {
      Result made;
      if (ReadCommitted(kWatch, Params().Int(key), &made) != ERROR_SUCCESS) {
        if (DWORD e = ReadCommitted(kSubtreeScan, Params().Int(key), &r)) return e;
        if (Int(r.get(), 0, 0) == 0) return ERROR_KEY_DELETED;
        *hash = StampSignature(key, {key, 0, 0, Int(r.get(), 0, 1), Int(r.get(), 0, 2)}, true,
                               parts);
        return ERROR_SUCCESS;
      }
      if (DWORD e = ReadCommitted(kSignature, Params().Int(key), &r)) return e;
      if (PQntuples(r.get()) == 0) return ERROR_KEY_DELETED;
    }
    *hash = StampSignature(key, StampsAt(r.get(), 0, key, 0), subtree, parts);
    return ERROR_SUCCESS;
  }

  DWORD SubkeyStamps(KeyId key, std::vector<SubkeyStamp>* stamps) override {
    stamps->clear();
    Result r;
    if (DWORD e = ReadCommitted(kSubkeyStamps, Params().Int(key), &r)) return e;
    if (PQntuples(r.get()) == 0 || Int(r.get(), 0, 0) != 0) return ERROR_KEY_DELETED;
    for (int i = 1; i < PQntuples(r.get()); ++i)
      stamps->push_back({std::string(Bytes(r.get(), i, 2)), static_cast<uint64_t>(Int(r.get(), i, 3))});
    return ERROR_SUCCESS;
  }

  DWORD RecordPeerProof(std::string_view machine, std::string_view nonce,
                        std::string_view binding) override {
    Result r;
    return Write(kRecordProof,
                 Params().Text(std::string(nonce)).Text(std::string(binding)).Bytes(Fold(machine)),
                 &r, false);
  }

  DWORD ConsumePeerProof(std::string_view machine, std::string_view nonce,
                         std::string_view binding, PeerProof* proof) override {
    *proof = PeerProof();
    Result r;
    DWORD e = Write(kConsumeProof,
                    Params().Text(std::string(nonce)).Text(std::string(binding)).Bytes(Fold(machine)),
                    &r, false);
    if (e != ERROR_SUCCESS || PQntuples(r.get()) != 1 || Null(r.get(), 0, 0))
      return ERROR_ACCESS_DENIED;
    proof->user = PQgetvalue(r.get(), 0, 0);  // name::text comes as its bytes
    proof->may_write = Bool(r.get(), 0, 1);
    return ERROR_SUCCESS;
  }

  // The local user of UID is the database role of the same name (the
  // convention of PostgreSQL's peer authentication).
  bool LocalUserMayWrite(uint32_t uid, uint32_t) override {
    std::string name = PosixUserNameOf(uid);
    return !name.empty() && UserMayWrite(name);
  }

  std::string RuntimeDirectory(uint32_t) const override { return ""; }

  bool UserMayWrite(std::string_view user) override {
    Result r;
    if (Read(kMayWrite, Params().Text(std::string(user)), &r) != ERROR_SUCCESS) return false;
    return Bool(r.get(), 0, 0);
  }

 private:
  template <class Names>
  static std::string FoldArray(const Names& names) {
    return HexArray(names, [](std::string_view n) { return Fold(n); });
  }
  template <class Names>
  static std::string NameArray(const Names& names) {
    return HexArray(names, [](std::string_view n) { return std::string(n); });
  }
  // The requests' bases as an array literal, and their paths: each path one
  // element of its folded components in hex, joined by commas.
  template <class Requests>
  static std::string BaseArray(const Requests& requests) {
    return ArrayLiteral(requests, [](const auto& q) { return std::to_string(q.base); });
  }
  template <class Requests>
  static std::string PathArray(const Requests& requests) {
    return ArrayLiteral(requests, [](const auto& q) {
      return Quoted(Joined(q.components, [](std::string_view c) { return HexText(Fold(c)); }));
    });
  }

  DWORD Connect(Connection* c);
  DWORD Connect() { return Connect(&main_); }
  // Makes the main connection again after it was lost: anything may have
  // changed meanwhile, which counts as a change.
  DWORD Reconnect();
  // Outside a transaction scope: makes the main connection again when the
  // server has already ended it, so that the next statement is sent at all.
  void ReconnectWhenEnded();
  DWORD CreateSchema();
  // The schema version in meta (0 when it cannot be read).
  int SchemaVersion();
  // Runs the steps after FROM_VERSION and sets the version (inside the
  // caller's transaction).
  DWORD Upgrade(int from_version);
  // SQL literal of TEXT; whether the tables of the schema (a literal) exist.
  std::string Literal(const std::string& text);
  bool TablesMade(const std::string& schema_literal);
  DWORD Command(const char* sql);
  // Runs SQL once on C (preparing it there first when needed).
  // Prepares SQL on C unless it was.
  DWORD Prepare(Connection* c, const Sql& sql);
  DWORD Run(Connection* c, const Sql& sql, const Params& params, Result* result);
  // Runs SQL on the main connection and announces the change (one round trip).
  DWORD RunAnnounced(const Sql& sql, const Params& params, Result* result);
  DWORD Run(const Sql& sql, const Params& params, Result* result) {
    return Run(&main_, sql, params, result);
  }
  // Runs SQL inside the transaction scope under a savepoint, so that a
  // statement that fails undoes only its own part.
  DWORD RunInScope(const Sql& sql, const Params& params, Result* result);
  // A read on the side connection, made (again) when needed.
  DWORD ReadCommitted(const Sql& sql, const Params& params, Result* result);
  // A batched read on a connection of a small pool (at most kPooledConnections,
  // made when first needed, each statement parsed and run in one round trip),
  // so that a caller reading ahead on several threads is served in parallel;
  // inside this thread's transaction scope, or when no pooled connection can
  // be had, a read on the main connection.
  DWORD ReadPooled(const Sql& sql, const Params& params, Result* result);
  DWORD Read(const Sql& sql, const Params& params, Result* result);
  DWORD Write(const Sql& sql, const Params& params, Result* result, bool announce = true);
  // A write whose function answers a Win32 number in its one column.
  DWORD WriteCode(const Sql& sql, const Params& params) {
    Result r;
    if (DWORD e = Write(sql, params, &r)) return e;
    DWORD code = static_cast<DWORD>(Int(r.get(), 0, 0));
    return code;
  }
  void Committed();
  // Each part only grows, so their sum changes whenever one does.
  uint64_t Counted() const { return heard_.load() + lost_.load() + local_commits_.load(); }
  void StartListening();
  void StopListening();
  void Listen();
  // A connection that LISTENs on the channel, or null.
  PGconn* ConnectListener();
  // Counts the notifications that arrived on listen_conn_ (listen_mutex_
  // held); false when that connection is lost.
  bool DrainLocked();
  void Drain();

  static std::string PosixUserNameOf(uint32_t uid);

  std::recursive_mutex mutex_;
  std::string locator_;
  std::string schema_;  // quoted
  std::string channel_;
  bool read_only_ = false;
  Connection main_;
  PGconn*& conn_ = main_.conn;
  // Signatures read what is committed on a connection of their own, so that
  // another thread's open transaction scope does not hold them up.
  std::mutex side_mutex_;
  Connection side_;
  std::mutex pool_mutex_;
  std::condition_variable pool_returned_;
  std::vector<std::unique_ptr<Connection>> pool_;  // the idle ones
  int pool_open_ = 0;                              // idle and in use
  int scope_depth_ = 0;
  bool scope_doomed_ = false;
  bool scope_wrote_ = false;
  std::atomic<uint64_t> local_commits_{0};
  std::atomic<uint64_t> local_statements_{0};

  std::mutex wait_mutex_;
  std::condition_variable wake_;
  std::atomic<uint64_t> heard_{0};
  std::atomic<uint64_t> lost_{0};
  int stop_fd_ = -1;
  std::mutex listen_mutex_;
  PGconn* listen_conn_ = nullptr;  // guarded by listen_mutex_
  std::atomic<int> writer_pid_{0};  // the server process of main_, which sends our NOTIFYs
  std::thread listener_;
};

std::string PostgresStore::PosixUserNameOf(uint32_t uid) {
  passwd entry;
  passwd* found = nullptr;
  std::vector<char> text(16384);
  if (getpwuid_r(uid, &entry, text.data(), text.size(), &found) != 0 || found == nullptr)
    return "";
  return found->pw_name;
}

DWORD PostgresStore::Connect(Connection* c) {
  c->Close();
  c->conn = PQconnectdb(locator_.c_str());
  if (PQstatus(c->conn) != CONNECTION_OK) return kErrorConnectionLost;
  Quiet(c->conn);
  if (c == &main_) writer_pid_ = PQbackendPID(c->conn);
  return ERROR_SUCCESS;
}

DWORD PostgresStore::Command(const char* sql) {
  ++local_statements_;
  Result r(PQexec(conn_, sql));
  if (PQresultStatus(r.get()) == PGRES_COMMAND_OK || PQresultStatus(r.get()) == PGRES_TUPLES_OK)
    return ERROR_SUCCESS;
  return PostgresToWin32(PQresultErrorField(r.get(), PG_DIAG_SQLSTATE));
}

DWORD PostgresStore::Prepare(Connection* c, const Sql& sql) {
  if (c->conn == nullptr || PQstatus(c->conn) != CONNECTION_OK) return kErrorConnectionLost;
  if (c->prepared.count(sql.name) == 0) {
    ++local_statements_;  // a round trip of its own
    Result p(PQprepare(c->conn, sql.name, sql.text, 0, nullptr));
    if (PQresultStatus(p.get()) != PGRES_COMMAND_OK)
      return PostgresToWin32(PQresultErrorField(p.get(), PG_DIAG_SQLSTATE));
    c->prepared.insert(sql.name);
  }
  return ERROR_SUCCESS;
}

DWORD PostgresStore::Run(Connection* c, const Sql& sql, const Params& params,
                         Result* result) {
  if (DWORD e = Prepare(c, sql)) return e;
  std::vector<const char*> values = params.pointers();
  std::vector<int> lengths = params.lengths();
  ++local_statements_;
  result->reset(PQexecPrepared(c->conn, sql.name, params.count(), values.data(), lengths.data(),
                               params.formats().data(), 1));
  ExecStatusType status = PQresultStatus(result->get());
  if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return ERROR_SUCCESS;
  return PostgresToWin32(PQresultErrorField(result->get(), PG_DIAG_SQLSTATE));
}

DWORD PostgresStore::Reconnect() {
  DWORD e = Connect();
  if (e == ERROR_SUCCESS) {
    ++lost_;
    wake_.notify_all();
  }
  return e;
}

void PostgresStore::ReconnectWhenEnded() {
  if (scope_depth_ == 0 && Ended(conn_)) Reconnect();
}

DWORD PostgresStore::RunInScope(const Sql& sql, const Params& params, Result* result) {
  Command("SAVEPOINT zv");
  DWORD e = Run(sql, params, result);
  Command(e ? "ROLLBACK TO SAVEPOINT zv" : "RELEASE SAVEPOINT zv");
  return e;
}

DWORD PostgresStore::Read(const Sql& sql, const Params& params, Result* result) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (scope_depth_ > 0) return RunInScope(sql, params, result);
  ReconnectWhenEnded();
  DWORD e = Run(sql, params, result);
  if (e == kErrorConnectionLost && Reconnect() == ERROR_SUCCESS) e = Run(sql, params, result);
  return e;
}

DWORD PostgresStore::ReadPooled(const Sql& sql, const Params& params, Result* result) {
  {
    // Held already by this thread: inside its scope the read belongs to it.
    std::unique_lock<std::recursive_mutex> main(mutex_, std::try_to_lock);
    if (main.owns_lock() && scope_depth_ > 0) return Read(sql, params, result);
  }
  std::unique_ptr<Connection> c;
  {
    std::unique_lock<std::mutex> lock(pool_mutex_);
    pool_returned_.wait(lock, [&] { return !pool_.empty() || pool_open_ < kPooledConnections; });
    if (!pool_.empty()) {
      c = std::move(pool_.back());
      pool_.pop_back();
    } else {
      ++pool_open_;
    }
  }
  auto give_up = [&] {
    {
      std::lock_guard<std::mutex> lock(pool_mutex_);
      --pool_open_;
    }
    pool_returned_.notify_one();
    return Read(sql, params, result);
  };
  if (!c) {
    c = std::make_unique<Connection>();
    if (Connect(c.get()) != ERROR_SUCCESS) return give_up();
  }
  std::vector<const char*> values = params.pointers();
  std::vector<int> lengths = params.lengths();
  ++local_statements_;
  result->reset(PQexecParams(c->conn, sql.text, params.count(), nullptr, values.data(),
                             lengths.data(), params.formats().data(), 1));
  ExecStatusType status = PQresultStatus(result->get());
  if (status != PGRES_TUPLES_OK && PQstatus(c->conn) != CONNECTION_OK) return give_up();
  {
    std::lock_guard<std::mutex> lock(pool_mutex_);
    pool_.push_back(std::move(c));
  }
  pool_returned_.notify_one();
  if (status == PGRES_TUPLES_OK) return ERROR_SUCCESS;
  return PostgresToWin32(PQresultErrorField(result->get(), PG_DIAG_SQLSTATE));
}

DWORD PostgresStore::ReadCommitted(const Sql& sql, const Params& params, Result* result) {
  std::lock_guard<std::mutex> lock(side_mutex_);
  if (Ended(side_.conn)) Connect(&side_);
  DWORD e = Run(&side_, sql, params, result);
  if (e == kErrorConnectionLost && Connect(&side_) == ERROR_SUCCESS)
    e = Run(&side_, sql, params, result);
  return e;
}

DWORD PostgresStore::Write(const Sql& sql, const Params& params, Result* result, bool announce) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (read_only_ && announce) return ERROR_ACCESS_DENIED;
  if (scope_depth_ > 0) {
    DWORD e = RunInScope(sql, params, result);
    if (e == ERROR_SUCCESS && announce) scope_wrote_ = true;
    return e;
  }
  ReconnectWhenEnded();  // a write not sent yet is safe to send on a new connection
  auto run = [&] { return announce ? RunAnnounced(sql, params, result) : Run(sql, params, result); };
  DWORD e = run();
  // A statement the server undid for a conflict with another writer (a
  // deadlock, a serialization failure) had no effect: it is tried again.
  for (int retry = 0; retry < kConflictRetries && e == kErrorBusy && UndoneForConflict(*result);
       ++retry)
    e = run();
  if (e == kErrorConnectionLost) Reconnect();  // for the next call; this write may have happened
  if (e == ERROR_SUCCESS && announce) ++local_commits_;
  return e;
}

// The statement and its NOTIFY go out together in a pipeline, a Sync after
// each, so that each is a transaction of its own (the notification follows the
// commit) and the pair costs one round trip. A NOTIFY after a statement that
// failed announces a change that did not happen, which readers allow.
DWORD PostgresStore::RunAnnounced(const Sql& sql, const Params& params, Result* result) {
  if (DWORD e = Prepare(&main_, sql)) return e;
  std::vector<const char*> values = params.pointers();
  std::vector<int> lengths = params.lengths();
  std::string notify = "NOTIFY " + channel_;
  local_statements_ += 2;
  if (PQenterPipelineMode(conn_) != 1 ||
      PQsendQueryPrepared(conn_, sql.name, params.count(), values.data(), lengths.data(),
                          params.formats().data(), 1) != 1 ||
      PQpipelineSync(conn_) != 1 ||
      PQsendQueryParams(conn_, notify.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1 ||
      PQpipelineSync(conn_) != 1) {
    PQexitPipelineMode(conn_);
    return kErrorConnectionLost;
  }
  // Results: the statement's, NULL, a sync; the NOTIFY's, NULL, a sync. Two
  // NULLs in a row only come from a connection that broke.
  result->reset();
  for (int syncs = 0, nulls = 0, answer = 0; syncs < 2 && nulls < 2;) {
    Result r(PQgetResult(conn_));
    if (r == nullptr) {
      ++nulls;
      continue;
    }
    nulls = 0;
    if (PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC)
      ++syncs;
    else if (answer++ == 0)
      *result = std::move(r);  // the NOTIFY's answer is not needed
  }
  if (PQexitPipelineMode(conn_) != 1 || !*result) return kErrorConnectionLost;
  ExecStatusType status = PQresultStatus(result->get());
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
    return PostgresToWin32(PQresultErrorField(result->get(), PG_DIAG_SQLSTATE));
  return ERROR_SUCCESS;
}

void PostgresStore::Committed() {
  ++local_commits_;
  std::string notify = "NOTIFY " + channel_;
  Command(notify.c_str());
}

// The first schema of a search_path setting, unquoted; "$user" (quoted, as
// the default setting has it, or not) is USER.
std::string FirstSchema(const std::string& search_path, const std::string& user) {
  std::string schema = search_path.substr(0, search_path.find(','));
  while (!schema.empty() && schema.front() == ' ') schema.erase(0, 1);
  while (!schema.empty() && schema.back() == ' ') schema.pop_back();
  if (schema.size() >= 2 && schema.front() == '"' && schema.back() == '"') {
    std::string inner = schema.substr(1, schema.size() - 2), unquoted;
    for (size_t i = 0; i < inner.size(); ++i) {
      unquoted += inner[i];
      if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    schema = unquoted;
  }
  return schema == "$user" ? user : schema;
}

DWORD PostgresStore::CreateSchema() {
  // The store's schema is the one the server resolves names in: the first
  // schema of the search path that exists (with the default path, public
  // unless the login has a schema of its own), else the first one named,
  // which is made.
  Result r(PQexec(conn_, "SELECT current_setting('search_path'), session_user,"
                         " pg_has_role(session_user, 'zarvel_write', 'MEMBER'), current_schema()"));
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
    return PostgresToWin32(PQresultErrorField(r.get(), PG_DIAG_SQLSTATE));
  read_only_ = std::strcmp(PQgetvalue(r.get(), 0, 2), "t") != 0;
  std::string schema = Null(r.get(), 0, 3)
                           ? FirstSchema(PQgetvalue(r.get(), 0, 0), PQgetvalue(r.get(), 0, 1))
                           : PQgetvalue(r.get(), 0, 3);
  if (schema.empty()) return ERROR_BADDB;
  char* quoted = PQescapeIdentifier(conn_, schema.data(), schema.size());
  if (quoted == nullptr) return ERROR_BADDB;
  schema_ = quoted;
  PQfreemem(quoted);
  std::string channel_name = "zarvel." + schema;
  quoted = PQescapeIdentifier(conn_, channel_name.data(), channel_name.size());
  if (quoted == nullptr) return ERROR_BADDB;
  channel_ = quoted;
  PQfreemem(quoted);

  // One maker (or upgrader) at a time, under a lock named after the schema:
  // the others wait for it and find the tables made.
  std::string literal = Literal(schema);
  const std::string lock =
      "BEGIN; SELECT pg_advisory_xact_lock(hashtext('zarvel ' || " + literal + "));";
  if (!TablesMade(literal)) {
    if (read_only_) return ERROR_BADDB;
    std::string grants = kPostgresGrants;
    for (size_t at; (at = grants.find("@SCHEMA@")) != std::string::npos;)
      grants.replace(at, 8, schema_);
    std::string make = std::string(kPostgresSchemaV1) + grants;
    const std::string make_schema = lock + " CREATE SCHEMA IF NOT EXISTS " + schema_ + ";";
    DWORD e = Command(make_schema.c_str());
    if (e == ERROR_SUCCESS && !TablesMade(literal)) {
      e = Command(make.c_str());
      if (e == ERROR_SUCCESS) e = Upgrade(1);
    }
    if (e == ERROR_SUCCESS) e = Command("COMMIT");
    if (e != ERROR_SUCCESS) {
      Command("ROLLBACK");
      return e;
    }
  }
  int version = SchemaVersion();
  if (version == kPostgresSchemaVersion) return ERROR_SUCCESS;
  if (version < 1 || version > kPostgresSchemaVersion || read_only_) return ERROR_BADDB;
  // An older database: upgraded in one transaction (another process may have
  // done it meanwhile). Only the owner of the tables may alter them; for any
  // other login the step fails and the database is refused, unchanged.
  DWORD e = Command(lock.c_str());
  if (e == ERROR_SUCCESS) {
    version = SchemaVersion();
    if (version < 1 || version > kPostgresSchemaVersion) e = ERROR_BADDB;
    else if (version < kPostgresSchemaVersion) e = Upgrade(version);
  }
  if (e == ERROR_SUCCESS) e = Command("COMMIT");
  if (e != ERROR_SUCCESS) {
    Command("ROLLBACK");
    return ERROR_BADDB;
  }
  return SchemaVersion() == kPostgresSchemaVersion ? ERROR_SUCCESS : ERROR_BADDB;
}

int PostgresStore::SchemaVersion() {
  std::string sql = "SELECT value FROM " + schema_ + ".meta WHERE name='schema_version'";
  Result v(PQexec(conn_, sql.c_str()));
  if (PQresultStatus(v.get()) != PGRES_TUPLES_OK || PQntuples(v.get()) != 1) return 0;
  return std::atoi(PQgetvalue(v.get(), 0, 0));
}

DWORD PostgresStore::Upgrade(int from_version) {
  for (int version = from_version + 1; version <= kPostgresSchemaVersion; ++version)
    if (DWORD e = Command(kPostgresSteps[version - 2])) return e;
  std::string set = "UPDATE " + schema_ + ".meta SET value = '" +
                    std::to_string(kPostgresSchemaVersion) + "' WHERE name = 'schema_version'";
  return Command(set.c_str());
}

std::string PostgresStore::Literal(const std::string& text) {
  char* quoted = PQescapeLiteral(conn_, text.data(), text.size());
  std::string literal = quoted != nullptr ? quoted : "''";
  if (quoted != nullptr) PQfreemem(quoted);
  return literal;
}

bool PostgresStore::TablesMade(const std::string& schema_literal) {
  std::string sql = "SELECT to_regclass(quote_ident(" + schema_literal + ") || '.meta') IS NOT NULL";
  Result r(PQexec(conn_, sql.c_str()));
  return PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1 &&
         std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0;
}

DWORD PostgresStore::Open(const std::string& locator) {
  locator_ = locator;
  if (DWORD e = Connect()) return e == kErrorConnectionLost ? ERROR_CANTOPEN : e;
  if (DWORD e = CreateSchema()) return e;
  StartListening();
  return ERROR_SUCCESS;
}

// The listening connection is made before Open returns, so that no change
// committed after it is missed.
void PostgresStore::StartListening() {
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) return;
  listen_conn_ = ConnectListener();
  listener_ = std::thread([this] { Listen(); });
}

void PostgresStore::StopListening() {
  if (!listener_.joinable()) return;
  uint64_t one = 1;
  ssize_t ignored = write(stop_fd_, &one, sizeof one);
  (void)ignored;
  listener_.join();
  close(stop_fd_);
  if (listen_conn_ != nullptr) PQfinish(listen_conn_);
  listen_conn_ = nullptr;
}

// The listening connection, on its own thread: LISTEN, then sleep in poll()
// until a notification or the stop signal. Lost: counted as a change, and made
// again after a pause.
PGconn* PostgresStore::ConnectListener() {
  PGconn* conn = PQconnectdb(locator_.c_str());
  if (PQstatus(conn) == CONNECTION_OK) {
    Quiet(conn);
    std::string listen = "LISTEN " + channel_;
    Result r(PQexec(conn, listen.c_str()));
    if (PQresultStatus(r.get()) == PGRES_COMMAND_OK) return conn;
  }
  PQfinish(conn);
  return nullptr;
}

bool PostgresStore::DrainLocked() {
  if (listen_conn_ == nullptr) return false;
  if (PQconsumeInput(listen_conn_) == 0) return false;
  bool any = false;
  while (PGnotify* n = PQnotifies(listen_conn_)) {
    // This process's own writes are counted when they commit.
    if (n->be_pid != writer_pid_.load()) any = true;
    PQfreemem(n);
  }
  if (any) {
    ++heard_;
    std::lock_guard<std::mutex> lock(wait_mutex_);
    wake_.notify_all();
  }
  return true;
}

void PostgresStore::Drain() {
  std::lock_guard<std::mutex> lock(listen_mutex_);
  DrainLocked();
}

// The listening connection, on its own thread: sleeps in poll() until a
// notification or the stop signal. Lost: counted as a change, and made again
// after a pause.
void PostgresStore::Listen() {
  for (;;) {
    for (bool up = true; up;) {
      int fd;
      {
        std::lock_guard<std::mutex> lock(listen_mutex_);
        if (listen_conn_ == nullptr) break;
        fd = PQsocket(listen_conn_);
      }
      pollfd entries[2] = {{fd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      int rc = poll(entries, 2, -1);
      if (rc < 0 && errno == EINTR) continue;
      if (entries[1].revents != 0) return;
      std::lock_guard<std::mutex> lock(listen_mutex_);
      up = DrainLocked();
    }
    {
      std::lock_guard<std::mutex> lock(listen_mutex_);
      if (listen_conn_ != nullptr) PQfinish(listen_conn_);
      listen_conn_ = nullptr;
    }
    ++lost_;
    {
      std::lock_guard<std::mutex> lock(wait_mutex_);
      wake_.notify_all();
    }
    pollfd stop{stop_fd_, POLLIN, 0};
    if (poll(&stop, 1, kListenRetryMs) > 0) return;
    PGconn* conn = ConnectListener();
    std::lock_guard<std::mutex> lock(listen_mutex_);
    listen_conn_ = conn;
  }
}

}  // namespace

DWORD OpenPostgresStore(const std::string& locator, std::shared_ptr<Store>* store) {
  auto s = std::make_shared<PostgresStore>();
  if (DWORD e = s->Open(locator)) return e;
  *store = std::move(s);
  return ERROR_SUCCESS;
}

}  // namespace zarvel::host
