// What a writing command or a plan does to a server: definitions (quotas and
// templates) to create, change field by field, or delete, and how each ended.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zvctl/fields.h"
#include "zvctl/output/table.h"
#include "zvctl/server.h"

namespace zarvel::zvctl {

enum class Action { kCreate, kChange, kDelete };

struct FieldChange {
  const Field* field;
  Cell before;  // null for a create
  Cell after;   // null for a delete
};

struct Change {
  Change(DefinitionKind kind_, Action action_, std::string name_, std::string key_,
         std::vector<FieldChange> fields_ = {},
         std::shared_ptr<const QuotaRecord> record_ = nullptr)
      : kind(kind_), action(action_), name(std::move(name_)), key(std::move(key_)),
        fields(std::move(fields_)), record(std::move(record_)) {}

  DefinitionKind kind = DefinitionKind::kQuota;
  Action action = Action::kCreate;
  std::string name;  // the object path (quota) or the template's name, as shown
  std::string key;   // the stored name to write or delete (the key name for quotas)
  std::vector<FieldChange> fields;
  std::shared_ptr<const QuotaRecord> record;  // what create and change write
  // Filled in when it was carried out: 0 or the library's code.
  bool done = false;
  int32_t result = 0;
};

// The fields that differ between BEFORE and AFTER, in field order.
std::vector<FieldChange> DiffFields(const QuotaRecord& before, const QuotaRecord& after);
// The fields of a new definition AFTER that differ from the defaults.
std::vector<FieldChange> NewFields(const QuotaRecord& after);

// Carries out CHANGE on SERVER; records and returns the library's result.
int32_t Carry(Server* server, Change* change);

const char* ActionName(Action action);  // "create", "change", "delete"
const char* KindName(DefinitionKind kind);  // "quota", "template"

}  // namespace zarvel::zvctl
