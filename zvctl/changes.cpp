/*
 * Works out which fields a change touches and carries changes out on a server; NewFields reuses
 * DiffFields against a default record, and Carry marks its outcome on the change itself.
 */
#include "zvctl/changes.h"

namespace zarvel::zvctl {

std::vector<FieldChange> DiffFields(const QuotaRecord& before, const QuotaRecord& after) {
  std::vector<FieldChange> changes;
  for (const Field& field : Fields())
    if (!FieldEqual(before, after, field))
      changes.push_back({&field, FieldJson(before, field), FieldJson(after, field)});
  return changes;
}

std::vector<FieldChange> NewFields(const QuotaRecord& after) {
  auto defaults = std::make_unique<QuotaRecord>();
  InitRecord(defaults.get());
  std::vector<FieldChange> changes = DiffFields(*defaults, after);
  // The defaults served only for comparison; a create has no earlier value to show.
  for (FieldChange& change : changes) change.before = nullptr;
  return changes;
}

int32_t Carry(Server* server, Change* change) {
  // Set even if the call fails, so done means attempted and result tells how it ended.
  change->done = true;
  // Anything but a delete needs a non-null record.
  change->result = change->action == Action::kDelete
                       ? server->Delete(change->kind, change->key)
                       : server->Set(change->kind, change->key, *change->record);
  return change->result;
}

const char* ActionName(Action action) {
  switch (action) {
    case Action::kCreate: return "create";
    case Action::kChange: return "change";
    case Action::kDelete: return "delete";
  }
  return "";
}

const char* KindName(DefinitionKind kind) {
  return kind == DefinitionKind::kQuota ? "quota" : "template";
}

}  // namespace zarvel::zvctl
