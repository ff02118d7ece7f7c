// Statements of the PostgreSQL store (platform/store/postgres_store.cpp) that
// others send too: the benchmarks' raw libpq baseline prepares these very
// texts, so that it does what the store does for a definition's read and write.
//
// read_path_value($1 base id, $2 text array of hex folds, $3 bytea fold of the
// value name) -> (err, key, vtype, vdata)
// write_path_value($1 base id, $2 hex folds, $3 hex names, $4 create, $5 bytea
// fold of the value name, $6 its name, $7 type, $8 data) -> (err, key, created)
#pragma once

namespace zarvel::host {

inline constexpr char kPostgresReadPathValueSql[] =
    "SELECT err, key, vtype, vdata FROM zv_read_path_value($1, $2, $3)";
inline constexpr char kPostgresWritePathValueSql[] =
    "SELECT err, key, created FROM zv_write_path_value($1, $2, $3, $4, $5, $6, $7, $8)";

}  // namespace zarvel::host
