/*
 * Builds the tables for definitions and templates and fills their rows. Columns and cells are
 * matched by position alone, so each function that lays out columns has a partner that must push
 * its cells in the same order. Both sides walk the same Fields() list, which keeps them in step
 * when a field is added. The definition table also relies on the first field being the quota,
 * since it is pulled forward to stand beside the usage.
 */
#include "zvctl/definitions_table.h"

#include <cstring>

#include "zvctl/event_time.h"
#include "zvctl/fields.h"

namespace zarvel::zvctl {
namespace {

// The fields a readable list shows, with their headers.
const char* ListHeader(const Field& field) {
  struct Shown {
    const char* name;
    const char* header;
  };
  static constexpr Shown kShown[] = {{"Quota", "QUOTA"},
                                     {"Enabled", "ENABLED"},
                                     {"UserMachine", "USER POPUP"},
                                     {"UserMailAddress", "USER MAIL"}};
  for (const Shown& shown : kShown)
    if (std::strcmp(shown.name, field.name) == 0) return shown.header;
  // Null marks a field that the readable list leaves out.
  return nullptr;
}

// Each field gets a column, even one without a list header; that one is merely flagged as not
// shown unless show_all is set. With show_all the field names serve as headers instead of the
// short capitals.
void AddFieldColumns(std::vector<Column>* columns, bool show_all) {
  for (const Field& field : Fields()) {
    const char* header = ListHeader(field);
    columns->push_back({field.name, show_all || header == nullptr ? field.name : header,
                        ColumnKindOf(field.kind), show_all || header != nullptr});
  }
}

// Must visit the fields in the order AddFieldColumns does, hidden ones included, or the cells slip
// under the wrong headers.
void AddFieldCells(std::vector<Cell>* cells, const QuotaRecord& record) {
  for (const Field& field : Fields()) cells->push_back(FieldJson(record, field));
}

// "12 d" and the like; null when there is nothing to forecast from.
Cell TimeLeftCell(const Forecast& forecast, int64_t now) {
  if (forecast.state == ForecastState::kNotEnoughData) return nullptr;
  return FormatTimeLeft(forecast, now);
}

// Null means too little data, which is different from "never", the forecast that the limit will
// not be met. A limit already reached shows the present time, as no earlier moment is used.
Cell TimeAtCell(const Forecast& forecast, int64_t now) {
  switch (forecast.state) {
    case ForecastState::kNotEnoughData: return nullptr;
    case ForecastState::kNever: return "never";
    case ForecastState::kReached: return UtcText(now);
    case ForecastState::kAt: return UtcText(forecast.time);
  }
  return nullptr;
}

}  // namespace

// Decides how a field's values are presented from its kind; a value outside the enum is treated as
// text.
ColumnKind ColumnKindOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::kSize: return ColumnKind::kSize;
    case FieldKind::kThreshold: return ColumnKind::kPercent;
    case FieldKind::kFlag: return ColumnKind::kFlag;
    case FieldKind::kNumber: return ColumnKind::kCount;
    case FieldKind::kText: return ColumnKind::kText;
  }
  return ColumnKind::kText;
}

// The order set here is the one AddDefinition fills: object, quota, used, percent, level, full in,
// full at, three level times, then the remaining fields.
Table DefinitionTable(bool show_all) {
  // The object, its quota, the usage beside it, then the other fields.
  std::vector<Column> fields;
  // Built into a separate list first, because the first field goes ahead of the usage columns and
  // the rest behind them.
  AddFieldColumns(&fields, show_all);
  std::vector<Column> columns = {{"object", show_all ? "Object" : "OBJECT"}, fields.front()};
  columns.push_back({"used", show_all ? "Used" : "USED", ColumnKind::kSize});
  columns.push_back({"percent", show_all ? "Percent used" : "USE%", ColumnKind::kPercent});
  columns.push_back({"level", show_all ? "Level crossed" : "LEVEL", ColumnKind::kCount});
  columns.push_back({"full_in", show_all ? "Full in" : "FULL IN"});
  columns.push_back({"full_at", "Full at", ColumnKind::kText, show_all});
  for (const char* level : {"1", "2", "3"})
    columns.push_back({std::string("level") + level + "_at", std::string("Level ") + level + " at",
                       ColumnKind::kText, show_all});
  // Starts at the second field, the first having been placed next to the object already.
  columns.insert(columns.end(), fields.begin() + 1, fields.end());
  return Table(std::move(columns));
}

// Fills one row of DefinitionTable. Usage and forecast may each be missing; their cells then stay
// null but are still pushed, so that later columns keep their places.
void AddDefinition(Table* table, const std::string& object, const QuotaRecord& record,
                   const std::optional<Usage>& usage, const UsageForecast* forecast, int64_t now) {
  std::vector<Cell> cells;
  cells.reserve(table->columns().size());
  cells.emplace_back(object);
  cells.emplace_back(record.Quota);
  // Two cells are there already, so this adds the places 2, 3 and 4 that are filled by index
  // below.
  cells.resize(5);  // used, percent, level: null without counters
  if (usage) {
    cells[2] = usage->used;
    // Without a percentage the used size still appears, while percent and level stay null.
    if (std::optional<double> percent = PercentUsed(record, usage->used)) {
      cells[3] = *percent;
      cells[4] = LevelCrossed(record, *percent);
    }
  }
  // Stands in when no forecast was passed. It is a named local because f may refer to it until the
  // end of the function.
  UsageForecast none;
  const UsageForecast& f = forecast != nullptr ? *forecast : none;
  cells.push_back(TimeLeftCell(f.full, now));
  cells.push_back(TimeAtCell(f.full, now));
  // Has to yield three cells, one for each of the level time columns.
  for (const Forecast& level : f.level) cells.push_back(TimeAtCell(level, now));
  // Skips the first field, whose value was pushed as record.Quota at the start of the row.
  for (const Field& field : Fields().subspan(1)) cells.push_back(FieldJson(record, field));
  table->AddRow(std::move(cells));
}

Table TemplateTable() {
  std::vector<Column> columns = {{"name", "NAME"}};
  AddFieldColumns(&columns, false);
  return Table(std::move(columns));
}

// The counterpart of TemplateTable: the name first, then the fields in their own order, with the
// quota among them rather than moved.
void AddTemplate(Table* table, const std::string& name, const QuotaRecord& record) {
  std::vector<Cell> cells = {name};
  AddFieldCells(&cells, record);
  table->AddRow(std::move(cells));
}

}  // namespace zarvel::zvctl
