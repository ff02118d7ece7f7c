/*
 * Converts the stored bytes of one quota definition into a DefinitionView, and rewrites the status
 * in such bytes. Reading fills a QuotaRecord with defaults, lets the parser overwrite what the
 * data names, and then copies the record out. Rewriting never goes through the record: it walks
 * the NUL-terminated entries up to the empty one that closes the list.
 */
#include "service/definition_view.h"

#include <cstring>
#include <memory>

#include "api/definition_store.h"
#include "api/name_value_list.h"
#include "api/quota_fields.h"

namespace zarvel::service {
namespace {

constexpr char kStatusEntry[] = "Status:";

}  // namespace

bool ReadDefinitionView(const std::string& key_name, const std::string& data,
                        DefinitionView* view) {
  auto record = std::make_unique<QuotaRecord>();
  api::InitQuotaRecord(record.get());
  // Cleared after the defaults and before the parse, so a definition that names no interval yields
  // 0, which the view reads as the service's own interval.
  record->PollInterval = 0;
  api::RecordValueList list(record.get());
  if (list.ReadEntries(data.data(), data.size()) != 0) return false;
  const QuotaRecord& r = *record;
  *view = DefinitionView();
  view->object = api::QuotaObjectPath(key_name);
  view->quota = r.Quota;
  view->include_subs = r.IncludeSubs != 0;
  view->enabled = r.Enabled != 0;
  view->poll_interval = r.PollInterval;
  view->status = r.Status;
  for (int i = 0; i < kLevels; ++i) {
    view->levels[i].enabled = r.Level[i].Enabled != 0;
    view->levels[i].threshold = r.Level[i].Threshold;
    view->levels[i].action = r.Level[i].Action;
    view->levels[i].user_notify = r.Level[i].UserNotify;
    view->levels[i].admin_notify = r.Level[i].AdminNotify;
  }
  // A slot filled to its last byte may have no NUL, so the length is bounded by the slot's size.
  auto text = [](const char* slot, size_t size) { return std::string(slot, strnlen(slot, size)); };
  view->user_machine = text(r.UserMachine, sizeof r.UserMachine);
  view->user_mail = text(r.UserMailAddress, sizeof r.UserMailAddress);
  view->admin_machine = text(r.AdminMachine, sizeof r.AdminMachine);
  view->admin_mail = text(r.AdminMailAddress, sizeof r.AdminMailAddress);
  view->user_exec = text(r.UserExecName, sizeof r.UserExecName);
  view->user_params = text(r.UserExecParams, sizeof r.UserExecParams);
  view->admin_exec = text(r.AdminExecName, sizeof r.AdminExecName);
  view->admin_params = text(r.AdminExecParams, sizeof r.AdminExecParams);
  return true;
}

std::string DataWithStatus(const std::string& data, uint32_t status) {
  const std::string entry = kStatusEntry + std::to_string(status);
  std::string out;
  bool replaced = false;
  size_t start = 0;
  while (start < data.size() && data[start] != '\0') {
    size_t end = data.find('\0', start);
    // A last entry without its NUL runs to the end of the data, and gains a NUL in the output.
    if (end == std::string::npos) end = data.size();
    // The first match is replaced in place and later ones are copied: with status 2, "A:1",
    // "Status:0", "B:3" becomes "A:1", "Status:2", "B:3".
    if (!replaced && data.compare(start, sizeof kStatusEntry - 1, kStatusEntry) == 0) {
      out += entry;
      replaced = true;
    } else {
      out.append(data, start, end - start);
    }
    out.push_back('\0');
    start = end + 1;
  }
  if (!replaced) {
    out += entry;
    out.push_back('\0');
  }
  // The loop stops at the closing empty entry without copying it, so it is added again here.
  out.push_back('\0');
  return out;
}

}  // namespace zarvel::service
