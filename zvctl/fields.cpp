/*
 * Maps each named field of a quota definition to a place and a value kind in the raw record, and
 * does all parsing, printing and comparing from that one table. The setters and readers switch on
 * the field's kind and reach the bytes through Put, Get or the text slot. Text slots share one
 * rule: the bytes behind a text are zero. InitRecord sets this up, SetField keeps it, and
 * ResetRecord depends on it to clear a used record cheaply.
 */
#include "zvctl/fields.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/text/text.h"
#include "zvctl/units.h"

namespace zarvel::zvctl {
namespace {

#define ZV_OFF(member) offsetof(QuotaRecord, member)
// Each level takes 32 bytes, so the third level's Threshold lies 64 bytes plus its own offset in
// ZVLevel behind the start of Level.
#define ZV_LEVEL(n, member) (offsetof(QuotaRecord, Level) + 32 * (n) + offsetof(ZVLevel, member))
// The library's setters take one character less than a slot holds besides its NUL.
constexpr size_t kLongText = ZV_LONG_TEXT_SIZE - 2;
// SlotSize adds the two back, so this constant and SlotSize must change together.
constexpr size_t kEditorText = ZV_EDITOR_SIZE - 2;

#define LEVEL_FIELDS(n, prefix)                                              \
  {prefix "-Enabled", FieldKind::kFlag, ZV_LEVEL(n, Enabled), 0},            \
  {prefix "-Threshold", FieldKind::kThreshold, ZV_LEVEL(n, Threshold), 0},   \
  {prefix "-Action", FieldKind::kNumber, ZV_LEVEL(n, Action), 0},            \
  {prefix "-UserNotify", FieldKind::kNumber, ZV_LEVEL(n, UserNotify), 0},    \
  {prefix "-AdminNotify", FieldKind::kNumber, ZV_LEVEL(n, AdminNotify), 0}

// The order here is the definition's text order, and it is also what pointer comparisons between
// fields yield. Text fields must in addition stand in rising offset order, which TextSlotsAscend
// checks at compile time.
constexpr Field kFields[] = {
    {"Quota", FieldKind::kSize, ZV_OFF(Quota), 0},
    {"IncludeSubs", FieldKind::kFlag, ZV_OFF(IncludeSubs), 0},
    LEVEL_FIELDS(0, "L1"),
    LEVEL_FIELDS(1, "L2"),
    LEVEL_FIELDS(2, "L3"),
    {"UserMachine", FieldKind::kText, ZV_OFF(UserMachine), kLongText},
    {"UserMailAddress", FieldKind::kText, ZV_OFF(UserMailAddress), kLongText},
    {"AdminMachine", FieldKind::kText, ZV_OFF(AdminMachine), kLongText},
    {"AdminMailAddress", FieldKind::kText, ZV_OFF(AdminMailAddress), kLongText},
    {"Status", FieldKind::kNumber, ZV_OFF(Status), 0},
    {"Editor", FieldKind::kText, ZV_OFF(Editor), kEditorText},
    {"AccessMode", FieldKind::kNumber, ZV_OFF(AccessMode), 0},
    {"PollInterval", FieldKind::kNumber, ZV_OFF(PollInterval), 0},
    {"ObjectType", FieldKind::kNumber, ZV_OFF(ObjectType), 0},
    {"UserExecName", FieldKind::kText, ZV_OFF(UserExecName), kLongText},
    {"UserExecParams", FieldKind::kText, ZV_OFF(UserExecParams), kLongText},
    {"AdminExecName", FieldKind::kText, ZV_OFF(AdminExecName), kLongText},
    {"AdminExecParams", FieldKind::kText, ZV_OFF(AdminExecParams), kLongText},
    {"Enabled", FieldKind::kFlag, ZV_OFF(Enabled), 0},
};
static_assert(std::size(kFields) == 31, "the definition has 31 fields");

// The bytes of a text field's slot in the record: its longest text and two.
constexpr size_t SlotSize(const Field& field) { return field.max_text + 2; }

// Also refuses overlapping slots and a last slot that runs past the record. Without this the gap
// length in ResetRecord, an unsigned difference, could wrap to a huge number.
constexpr bool TextSlotsAscend() {
  size_t end = 0;
  for (const Field& field : kFields) {
    if (field.kind != FieldKind::kText) continue;
    if (field.offset < end) return false;
    end = field.offset + SlotSize(field);
  }
  return end <= sizeof(QuotaRecord);
}
static_assert(TextSlotsAscend(), "ResetRecord walks the text slots in offset order");

// T must have the stored width: uint64_t for sizes, double for thresholds, uint32_t for flags and
// numbers. Copying the bytes avoids the alignment and aliasing rules a pointer cast would have to
// meet.
template <typename T>
T Get(const QuotaRecord& record, const Field& field) {
  T value;
  std::memcpy(&value, reinterpret_cast<const char*>(&record) + field.offset, sizeof value);
  return value;
}

// T is deduced from VALUE unless named, and it decides how many bytes are written.
template <typename T>
void Put(QuotaRecord* record, const Field& field, T value) {
  std::memcpy(reinterpret_cast<char*>(record) + field.offset, &value, sizeof value);
}

// A threshold as the registry keeps it: six decimals are more than any
// administrator types, and the stored text may keep no more.
bool ThresholdsEqual(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::fmax(1.0, std::fabs(a)); }

// Fifteen digits hide binary rounding: 0.1 prints as "0.1%" and 80.0 as "80%".
std::string Percent(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g%%", value);
  return text;
}

}  // namespace

std::span<const Field> Fields() { return kFields; }

// The result points into the static table, so it stays valid for the whole run and two lookups of
// one field give the same pointer.
const Field* FindField(std::string_view name) {
  for (const Field& field : kFields)
    if (host::EqualNoCase(name, field.name)) return &field;
  return nullptr;
}

namespace {

// The defaults of a new definition into a record of zero bytes.
void PutDefaults(QuotaRecord* record) {
  // Levels 1 to 3 get 75, 90 and 100 percent with actions 0, 1 and 2. Their Enabled flags are not
  // written and so stay zero: a new definition has all three levels off.
  static constexpr double kThresholds[3] = {75.0, 90.0, 100.0};
  record->Quota = 80000;
  record->IncludeSubs = 1;
  record->AccessMode = 1;
  for (int level = 0; level < 3; ++level) {
    record->Level[level].Threshold = kThresholds[level];
    record->Level[level].Action = static_cast<uint32_t>(level);
  }
  record->Enabled = 1;
}

}  // namespace

// Clears the whole record and so works on uninitialised memory, which ResetRecord does not.
void InitRecord(QuotaRecord* record) {
  std::memset(record, 0, sizeof *record);
  PutDefaults(record);
}

void ResetRecord(QuotaRecord* record) {
  // The fields lie in offset order; the bytes between text slots are zeroed
  // whole, the slots as far as their text reaches.
  char* bytes = reinterpret_cast<char*>(record);
  // End of the part already cleared. The numeric fields lie outside the text slots, so the gap and
  // tail clears reach them too.
  size_t at = 0;
  for (const Field& field : kFields) {
    if (field.kind != FieldKind::kText) continue;
    std::memset(bytes + at, 0, field.offset - at);
    // Stops at the first NUL; whatever lies behind it is left as it is, so a stray byte there
    // would survive the reset.
    std::memset(bytes + field.offset, 0, strnlen(bytes + field.offset, SlotSize(field)));
    at = field.offset + SlotSize(field);
  }
  std::memset(bytes + at, 0, sizeof *record - at);
  PutDefaults(record);
}

// Every case parses or checks before it writes, which is what leaves the record unchanged on
// failure.
std::optional<std::string> SetField(QuotaRecord* record, const Field& field,
                                    std::string_view text) {
  switch (field.kind) {
    case FieldKind::kSize: {
      std::optional<uint64_t> bytes = ParseSize(text);
      if (!bytes) return "not a size (5G, 500MiB, 1.5TB, 80000): " + std::string(text);
      Put(record, field, *bytes);
      return std::nullopt;
    }
    case FieldKind::kThreshold: {
      std::optional<double> percent = ParseThreshold(text);
      if (!percent) return "not a percentage from 0 to 1000: " + std::string(text);
      Put(record, field, *percent);
      return std::nullopt;
    }
    case FieldKind::kFlag: {
      std::optional<bool> flag = ParseFlag(text);
      if (!flag) return "not a flag (0/1, yes/no): " + std::string(text);
      Put<uint32_t>(record, field, *flag ? 1 : 0);
      return std::nullopt;
    }
    case FieldKind::kNumber: {
      std::optional<uint32_t> number = ParseNumber(text);
      if (!number) return "not a number from 0 to 4294967295: " + std::string(text);
      Put(record, field, *number);
      return std::nullopt;
    }
    case FieldKind::kText: {
      // Counted in bytes. The slot is two bytes larger, so the terminator written below fits.
      if (text.size() > field.max_text)
        return "longer than " + std::to_string(field.max_text) + " characters";
      if (text.find('\0') != std::string_view::npos) return "holds a NUL character";
      // The slot stays zero behind its text, as far as the old text reached.
      char* slot = reinterpret_cast<char*>(record) + field.offset;
      // Measured before the copy, which may overwrite the old terminator. With "abcdef" replaced
      // by "xy", old is 6 and bytes 2 to 5 are cleared.
      size_t old = strnlen(slot, SlotSize(field));
      std::memcpy(slot, text.data(), text.size());
      if (old > text.size()) std::memset(slot + text.size(), 0, old - text.size());
      slot[text.size()] = '\0';
      return std::nullopt;
    }
  }
  return "unknown field kind";
}

// Reads up to max_text + 1 characters, one more than SetField stores, and stays inside the slot
// even if it holds no NUL.
std::string TextOf(const QuotaRecord& record, const Field& field) {
  const char* slot = reinterpret_cast<const char*>(&record) + field.offset;
  return std::string(slot, strnlen(slot, SlotSize(field) - 1));
}

uint64_t QuotaBytes(const QuotaRecord& record) { return record.Quota; }

nlohmann::json FieldJson(const QuotaRecord& record, const Field& field) {
  switch (field.kind) {
    case FieldKind::kSize:
      return Get<uint64_t>(record, field);
    case FieldKind::kThreshold:
      return Get<double>(record, field);
    case FieldKind::kFlag:
      // Any non-zero value counts as on, so a stored 2 reads as true here, prints as "yes" and
      // equals 1 in FieldEqual.
      return Get<uint32_t>(record, field) != 0;
    case FieldKind::kNumber:
      return Get<uint32_t>(record, field);
    case FieldKind::kText:
      return TextOf(record, field);
  }
  // Reached only if kind holds a value outside the enumeration.
  return nullptr;
}

std::string FieldText(const QuotaRecord& record, const Field& field, bool exact) {
  switch (field.kind) {
    case FieldKind::kSize: {
      uint64_t bytes = Get<uint64_t>(record, field);
      return exact ? std::to_string(bytes) : FormatSize(bytes);
    }
    case FieldKind::kThreshold:
      return Percent(Get<double>(record, field));
    case FieldKind::kFlag:
      return Get<uint32_t>(record, field) != 0 ? "yes" : "no";
    case FieldKind::kNumber:
      return std::to_string(Get<uint32_t>(record, field));
    case FieldKind::kText:
      return TextOf(record, field);
  }
  return "";
}

bool FieldEqual(const QuotaRecord& a, const QuotaRecord& b, const Field& field) {
  switch (field.kind) {
    case FieldKind::kSize:
      return Get<uint64_t>(a, field) == Get<uint64_t>(b, field);
    case FieldKind::kThreshold:
      // The tolerance grows with the first value: at 75 it is 0.000075, so 75.00005 counts as
      // equal and 75.0001 does not. Below 1 it stays at 0.000001.
      return ThresholdsEqual(Get<double>(a, field), Get<double>(b, field));
    case FieldKind::kFlag:
      return (Get<uint32_t>(a, field) != 0) == (Get<uint32_t>(b, field) != 0);
    case FieldKind::kNumber:
      return Get<uint32_t>(a, field) == Get<uint32_t>(b, field);
    case FieldKind::kText:
      return TextOf(a, field) == TextOf(b, field);
  }
  return false;
}

}  // namespace zarvel::zvctl
