#include "platform/store/name_refold.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/text.h"

namespace zarvel::host {
namespace {

// One prepared statement, finalized when it goes.
class Query {
 public:
  Query(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Query() { sqlite3_finalize(stmt_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  int rc() const { return rc_; }
  sqlite3_stmt* get() const { return stmt_; }
  std::string Blob(int col) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    return p ? std::string(static_cast<const char*>(p), sqlite3_column_bytes(stmt_, col))
             : std::string();
  }
  void BindBlob(int i, const std::string& v) {
    static const char kEmpty = 0;
    sqlite3_bind_blob(stmt_, i, v.empty() ? &kEmpty : v.data(), static_cast<int>(v.size()),
                      SQLITE_TRANSIENT);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_;
};

// Where a key is, for messages: "MACHINE\HKEY_LOCAL_MACHINE\SOFTWARE\...".
std::string KeyPath(sqlite3* db, int64_t key) {
  Query up(db, "SELECT parent, name FROM keys WHERE id=?1");
  Query machine(db, "SELECT name FROM machines WHERE hklm=?1 OR users=?1");
  if (up.rc() != SQLITE_OK || machine.rc() != SQLITE_OK) return "?";
  std::string path;
  for (int depth = 0; depth < 1024; ++depth) {
    sqlite3_reset(up.get());
    sqlite3_bind_int64(up.get(), 1, key);
    if (sqlite3_step(up.get()) != SQLITE_ROW) break;
    path = up.Blob(1) + (path.empty() ? "" : "\\") + path;
    if (sqlite3_column_type(up.get(), 0) == SQLITE_NULL) {
      sqlite3_bind_int64(machine.get(), 1, key);
      if (sqlite3_step(machine.get()) == SQLITE_ROW) path = machine.Blob(0) + "\\" + path;
      break;
    }
    key = sqlite3_column_int64(up.get(), 0);
  }
  return path;
}

// A table whose rows keep the fold key of their name. SELECT gives the group
// whose names must fold apart (NULL: none), the row, its fold and its name;
// UPDATE sets ?3 as the fold of row ?1 whose fold is ?2.
struct FoldedTable {
  const char* kind;
  const char* select;
  const char* update;
  bool group_is_key;  // the group is a key: messages say where
};

constexpr FoldedTable kFoldedTables[] = {
    {"keys", "SELECT parent, id, fold, name FROM keys",
     "UPDATE keys SET fold=?3 WHERE id=?1 AND fold=?2", true},
    {"values", "SELECT key, key, fold, name FROM reg_values",
     "UPDATE reg_values SET fold=?3 WHERE key=?1 AND fold=?2", true},
    {"machines", "SELECT 0, id, fold, name FROM machines",
     "UPDATE machines SET fold=?3 WHERE id=?1 AND fold=?2", false},
};

struct Refold {
  int64_t row;
  std::string old_fold, new_fold;
};

// Recomputes the folds of TABLE. Two names of one group that now fold equal
// fail the step, naming both; rows whose fold stays are not written.
int RefoldTable(sqlite3* db, const FoldedTable& table, std::string* message) {
  std::vector<Refold> changes;
  {
    Query select(db, table.select);
    if (select.rc() != SQLITE_OK) return select.rc();
    std::map<std::pair<int64_t, std::string>, std::string> seen;  // (group, new fold) -> name
    int rc;
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
      std::string old_fold = select.Blob(2), name = select.Blob(3);
      std::string new_fold = FoldKey(name);
      if (sqlite3_column_type(select.get(), 0) != SQLITE_NULL) {
        int64_t group = sqlite3_column_int64(select.get(), 0);
        auto [at, fresh] = seen.emplace(std::make_pair(group, new_fold), name);
        if (!fresh) {
          *message = "the " + std::string(table.kind) + " \"" + at->second + "\" and \"" + name +
                     "\"" + (table.group_is_key ? " of " + KeyPath(db, group) : std::string()) +
                     " are one name by the UTF-8 case rules; rename or delete one of them"
                     " with the previous version";
          return SQLITE_CONSTRAINT;
        }
      }
      if (new_fold != old_fold)
        changes.push_back({sqlite3_column_int64(select.get(), 1), old_fold, new_fold});
    }
    if (rc != SQLITE_DONE) return rc;
  }
  Query update(db, table.update);
  if (update.rc() != SQLITE_OK) return update.rc();
  // First every changed fold moves aside to 0xFF and its old bytes, which no
  // fold holds (a UTF-8 fold never has the byte 0xFF; an old one has none either,
  // since 1252 upper-casing turned 0xFF into 0x9F); then each takes its new
  // value. So no row ever meets another's old fold on the way.
  auto set = [&](int64_t row, const std::string& from, const std::string& to) {
    sqlite3_reset(update.get());
    sqlite3_bind_int64(update.get(), 1, row);
    update.BindBlob(2, from);
    update.BindBlob(3, to);
    int rc = sqlite3_step(update.get());
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
  };
  for (const Refold& c : changes)
    if (int rc = set(c.row, c.old_fold, "\xFF" + c.old_fold)) return rc;
  for (const Refold& c : changes)
    if (int rc = set(c.row, "\xFF" + c.old_fold, c.new_fold)) return rc;
  return SQLITE_OK;
}

}  // namespace

int RefoldNamesByUtf8(sqlite3* db, std::string* message) {
  for (const FoldedTable& table : kFoldedTables)
    if (int rc = RefoldTable(db, table, message)) return rc;
  return SQLITE_OK;
}

}  // namespace zarvel::host
