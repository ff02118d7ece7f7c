/*
 * Ties the quota field table to the layout of QuotaRecord at compile time, finds table rows by
 * name and fills a record with its defaults. The row checks cost nothing at run time: a member
 * that moves or changes size stops the build instead of shifting the text forms. Both lookups
 * share one scan, which ends at the row with a null name, and differ only in the comparison they
 * hand to it.
 */
#include "api/quota_fields.h"

#include <cstring>
#include <string_view>

#include "platform/text/text.h"

namespace zarvel::api {
namespace {

// Each row must name the bytes of its record member: the offsets are an
// external interface, the table is what the text forms are built from.
constexpr bool RowIs(size_t row, const char* name, size_t offset, size_t size) {
  // The string_view makes this a comparison of characters; a plain == on the two pointers would
  // compare addresses.
  return std::string_view(QuotaFieldTable[row].name) == name &&
         QuotaFieldTable[row].offset == offset && QuotaFieldTable[row].size == size;
}
// ROW is the position in the text order, so inserting or moving a table row means renumbering the
// lines below. The kind column is not compared.
#define ZV_ROW(row, name, member) \
  static_assert(RowIs(row, name, offsetof(QuotaRecord, member), sizeof(QuotaRecord::member)))
ZV_ROW(0, "Quota", Quota);
ZV_ROW(1, "IncludeSubs", IncludeSubs);
// Levels lie 32 bytes apart: Level[0].Enabled is at 24, Level[1].Enabled at 56 and
// Level[2].Enabled at 88.
ZV_ROW(2, "L1-Enabled", Level[0].Enabled);
ZV_ROW(3, "L1-Threshold", Level[0].Threshold);
ZV_ROW(4, "L1-Action", Level[0].Action);
ZV_ROW(5, "L1-UserNotify", Level[0].UserNotify);
ZV_ROW(6, "L1-AdminNotify", Level[0].AdminNotify);
ZV_ROW(7, "L2-Enabled", Level[1].Enabled);
ZV_ROW(8, "L2-Threshold", Level[1].Threshold);
ZV_ROW(9, "L2-Action", Level[1].Action);
ZV_ROW(10, "L2-UserNotify", Level[1].UserNotify);
ZV_ROW(11, "L2-AdminNotify", Level[1].AdminNotify);
ZV_ROW(12, "L3-Enabled", Level[2].Enabled);
ZV_ROW(13, "L3-Threshold", Level[2].Threshold);
ZV_ROW(14, "L3-Action", Level[2].Action);
ZV_ROW(15, "L3-UserNotify", Level[2].UserNotify);
ZV_ROW(16, "L3-AdminNotify", Level[2].AdminNotify);
ZV_ROW(17, "UserMachine", UserMachine);
ZV_ROW(18, "UserMailAddress", UserMailAddress);
ZV_ROW(19, "AdminMachine", AdminMachine);
ZV_ROW(20, "AdminMailAddress", AdminMailAddress);
ZV_ROW(21, "Status", Status);
ZV_ROW(22, "Editor", Editor);
ZV_ROW(23, "AccessMode", AccessMode);
ZV_ROW(24, "PollInterval", PollInterval);
ZV_ROW(25, "ObjectType", ObjectType);
ZV_ROW(26, "UserExecName", UserExecName);
ZV_ROW(27, "UserExecParams", UserExecParams);
ZV_ROW(28, "AdminExecName", AdminExecName);
ZV_ROW(29, "AdminExecParams", AdminExecParams);
ZV_ROW(30, "Enabled", Enabled);
#undef ZV_ROW
// The scans have no other bound than this null name.
static_assert(QuotaFieldTable[kQuotaFieldCount].name == nullptr);

template <class Equal>
const QuotaField* Find(const char* name, Equal equal) {
  if (name == nullptr) return nullptr;
  for (const QuotaField* row = QuotaFieldTable; row->name != nullptr; ++row) {
    if (equal(row->name, name)) return row;
  }
  return nullptr;
}

struct LevelDefaults {
  double threshold;
  uint32_t action;
};
// Indexed by level: entry 1 gives L2 a threshold of 90 and action 1.
constexpr LevelDefaults kLevelDefaults[3] = {{75.0, 0}, {90.0, 1}, {100.0, 2}};
constexpr uint64_t kDefaultQuota = 80000;

}  // namespace

const QuotaField* FindField(const char* name) {
  return Find(name, [](const char* a, const char* b) { return std::strcmp(a, b) == 0; });
}

const QuotaField* FindFieldByHeader(const char* name) {
  return Find(name, [](const char* a, const char* b) { return host::EqualNoCase(a, b); });
}

// Assigns member by member instead of clearing the whole buffer, because some bytes must survive
// the call.
void InitQuotaRecord(QuotaRecord* record) {
  if (record == nullptr) return;
  record->Quota = kDefaultQuota;
  record->IncludeSubs = 1;
  record->AccessMode = 1;
  for (int i = 0; i < 3; ++i) {
    ZVLevel& level = record->Level[i];
    level.Enabled = 0;
    level.Threshold = kLevelDefaults[i].threshold;
    level.Action = kLevelDefaults[i].action;
    level.UserNotify = 0;
    level.AdminNotify = 0;
  }
  for (char* text : {record->UserMachine, record->UserMailAddress, record->AdminMachine,
                     record->AdminMailAddress, record->UserExecName, record->UserExecParams,
                     record->AdminExecName, record->AdminExecParams}) {
    // Only the first byte is written; the other 8096 bytes of each text keep their old contents.
    text[0] = '\0';
  }
  record->Status = 0;
  record->ObjectType = 0;
  record->Enabled = 1;
}

}  // namespace zarvel::api
