// The table of quota definitions that list and show print: the object, every
// field of the record (keyed by its field-table name), when the service
// publishes them the bytes used, the percentage and the level crossed, and
// when the service has kept a history of it, the forecasts of when the
// definition reaches its limit and its levels (zvctl/usage_history.h).
#pragma once

#include <optional>
#include <string>

#include "zvctl/fields.h"
#include "zvctl/output/table.h"
#include "zvctl/usage.h"
#include "zvctl/usage_history.h"
#include "zvapi.h"

namespace zarvel::zvctl {

// How a table shows a field of KIND.
ColumnKind ColumnKindOf(FieldKind kind);

// The columns: "object", "Quota", "used", "percent", "level", "full_in",
// "full_at", "level1_at" to "level3_at", then the other 30 fields. The readable
// table shows object, quota, used, percent, level, full in, enabled and the
// user's recipients; SHOW_ALL (show) keeps every column in it.
//   full_in    the time left: "12 d", "5 h", "< 1 h", "now", "never"; null
//              without enough history or a quota
//   *_at       when, as "2026-12-22T08:00:00Z", or "never"; null likewise
Table DefinitionTable(bool show_all);

// Appends the definition of OBJECT to TABLE (USAGE null: no counters;
// FORECAST null: no history) as of NOW.
void AddDefinition(Table* table, const std::string& object, const QuotaRecord& record,
                   const std::optional<Usage>& usage, const UsageForecast* forecast, int64_t now);

// The table of templates: "name" and the 31 fields.
Table TemplateTable();
void AddTemplate(Table* table, const std::string& name, const QuotaRecord& record);

}  // namespace zarvel::zvctl
