// The table of quota definitions that list and show print: the object, every
// field of the record (keyed by its field-table name) and, when the service
// publishes them, the bytes used, the percentage and the level crossed.
#pragma once

#include <optional>
#include <string>

#include "zvctl/output/table.h"
#include "zvctl/usage.h"
#include "zvapi.h"

namespace zarvel::zvctl {

// The columns: "object", the 31 fields, "used", "percent", "level". The
// readable table shows object, quota, used, percent, level, enabled and the
// user's recipients; SHOW_ALL (show) keeps every column in it.
Table DefinitionTable(bool show_all);

// Appends the definition of OBJECT to TABLE (USAGE null: no counters).
void AddDefinition(Table* table, const std::string& object, const QuotaRecord& record,
                   const std::optional<Usage>& usage);

// The table of templates: "name" and the 31 fields.
Table TemplateTable();
void AddTemplate(Table* table, const std::string& name, const QuotaRecord& record);

}  // namespace zarvel::zvctl
