/*
 * Prints planned or applied changes in one of three forms: readable text with a summary, a JSON
 * document, or flat rows for CSV. PrintChanges picks the form, and all three read the same list of
 * servers, each with its changes and their fields. The counting functions supply the totals for
 * the text and JSON forms. A server that could not be reached still appears in each form, with its
 * error in place of changes.
 */
#include "zvctl/output/change_report.h"

#include "zvctl/definitions_table.h"

namespace zarvel::zvctl {
namespace {

std::string ValueText(const Cell& cell, const Field& field, const OutputOptions& options) {
  // Text is printed as a JSON string, so quotes, line breaks and empty values show clearly on one
  // line. The replace handler puts a substitute character for invalid UTF-8, where the default
  // would throw.
  if (field.kind == FieldKind::kText && cell.is_string()) {
    return nlohmann::json(cell).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  Column column{field.name, field.name, ColumnKindOf(field.kind)};
  if (column.kind == ColumnKind::kPercent && cell.is_number()) {
    char text[40];
    // Fifteen significant digits drop trailing zeros and the noise of binary fractions: 85.0
    // prints as 85% and 12.5 as 12.5%.
    std::snprintf(text, sizeof text, "%.15g%%", cell.get<double>());
    return text;
  }
  return CellText(cell, column, options);
}

const char* Sign(Action action) {
  switch (action) {
    case Action::kCreate: return "+";
    case Action::kChange: return "~";
    case Action::kDelete: return "-";
  }
  // Reached only by a value outside the three actions. With no default in the switch, a compiler
  // can warn when a new action is added without a sign.
  return "?";
}

// Null means that the change was not carried out, which keeps it apart from 0, the result of a
// change that succeeded.
nlohmann::json ResultJson(const Change& change) {
  if (!change.done) return nullptr;
  return change.result;
}

void PrintReadable(const std::vector<ServerChanges>& servers, ReportMode mode, bool dry_run,
                   const OutputOptions& options, std::FILE* out) {
  std::string text;
  for (const ServerChanges& server : servers) {
    if (!server.reachable) {
      text += server.error + ", skipped\n";
      continue;
    }
    text += server.server + (server.changes.empty() ? ": no changes\n" : "\n");
    for (const Change& change : server.changes) {
      text += "  " + std::string(Sign(change.action)) + " " + KindName(change.kind) + " " +
              change.name;
      if (change.done && change.result != 0)
        text += "  FAILED: " + ResultText(change.result);
      text += "\n";
      for (const FieldChange& field : change.fields) {
        text += "      " + std::string(field.field->name) + ": ";
        // Only a change shows the old value and an arrow; the other actions print a single value.
        if (change.action == Action::kChange)
          text += ValueText(field.before, *field.field, options) + " -> ";
        text += ValueText(field.after, *field.field, options) + "\n";
      }
    }
  }
  size_t changes = CountChanges(servers);
  size_t failed = CountFailures(servers);
  size_t skipped = 0;
  for (const ServerChanges& server : servers) skipped += server.reachable ? 0 : 1;
  std::string summary;
  // Three wordings: a plan says "5 change(s) to make", a dry run of an apply says "5 change(s)
  // would be made", and a real run with 5 carried out and 2 of them failed says "3 change(s) made,
  // 2 failed".
  if (mode == ReportMode::kPlan || dry_run)
    summary = std::to_string(changes) + (dry_run && mode == ReportMode::kApplied
                                             ? " change(s) would be made"
                                             : " change(s) to make");
  else
    summary = std::to_string(changes - failed) + " change(s) made" +
              (failed ? ", " + std::to_string(failed) + " failed" : "");
  if (skipped) summary += ", " + std::to_string(skipped) + " server(s) skipped";
  text += summary + ".\n";
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace

size_t CountChanges(const std::vector<ServerChanges>& servers) {
  size_t count = 0;
  for (const ServerChanges& server : servers) count += server.changes.size();
  return count;
}

// A result counts only once the change is done, so an untouched change is no failure whatever its
// result holds. Each comparison adds 0 or 1.
size_t CountFailures(const std::vector<ServerChanges>& servers) {
  size_t count = 0;
  for (const ServerChanges& server : servers)
    for (const Change& change : server.changes) count += change.done && change.result != 0;
  return count;
}

void PrintChanges(const std::vector<ServerChanges>& servers, ReportMode mode, bool dry_run,
                  const OutputOptions& options, std::FILE* out) {
  if (options.format == Format::kTable) {
    PrintReadable(servers, mode, dry_run, options, out);
    return;
  }
  if (options.format == Format::kJson) {
    nlohmann::json list = nlohmann::json::array();
    for (const ServerChanges& server : servers) {
      nlohmann::json changes = nlohmann::json::array();
      for (const Change& change : server.changes) {
        nlohmann::json fields = nlohmann::json::array();
        for (const FieldChange& field : change.fields)
          fields.push_back({{"field", field.field->name}, {"old", field.before},
                            {"new", field.after}});
        changes.push_back({{"action", ActionName(change.action)},
                           {"kind", KindName(change.kind)},
                           {"name", change.name},
                           {"fields", fields},
                           {"result", ResultJson(change)}});
      }
      // The error is an explicit null for a reachable server, so each entry has the same keys.
      list.push_back({{"server", server.server},
                      {"reachable", server.reachable},
                      {"error", server.reachable ? nlohmann::json(nullptr)
                                                 : nlohmann::json(server.error)},
                      {"changes", changes}});
    }
    PrintJson({{"servers", list},
               {"changes", CountChanges(servers)},
               {"failed", CountFailures(servers)},
               {"dry_run", dry_run}},
              out);
    return;
  }
  // Past the two returns above, this is the CSV form. Each row below must supply eight cells in
  // this order.
  Table table({{"server", "SERVER"},
               {"action", "ACTION"},
               {"kind", "KIND"},
               {"name", "NAME"},
               {"field", "FIELD"},
               {"old", "OLD"},
               {"new", "NEW"},
               {"result", "RESULT"}});
  for (const ServerChanges& server : servers) {
    if (!server.reachable) {
      // The error goes in the result column and the five cells between stay null, so a skipped
      // server still takes up a row.
      table.AddRow({server.server, "skip", nullptr, nullptr, nullptr, nullptr, nullptr,
                    server.error});
      continue;
    }
    for (const Change& change : server.changes) {
      std::vector<const FieldChange*> rows;
      for (const FieldChange& field : change.fields) rows.push_back(&field);
      // A null pointer stands for a row without a field, so that a change with no fields is still
      // listed once. A change with three fields gives three rows that repeat its server, action,
      // kind, name and result.
      if (rows.empty()) rows.push_back(nullptr);
      for (const FieldChange* field : rows)
        table.AddRow({server.server, ActionName(change.action), KindName(change.kind),
                      change.name, field ? Cell(field->field->name) : Cell(nullptr),
                      field ? field->before : Cell(nullptr), field ? field->after : Cell(nullptr),
                      ResultJson(change)});
    }
  }
  Print(table, options, out);
}

}  // namespace zarvel::zvctl
