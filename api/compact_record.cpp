/*
 * Converts a QuotaRecord to and from a compact byte form, in which a fixed part is followed by
 * just the texts that are not empty. The fixed part holds the numbers, the three levels and a
 * table of offsets, one for each string, where 0 stands for an empty text. Encoding first computes
 * the exact size and then appends the texts in table order, and decoding follows the offsets back
 * into the record's fixed slots. Both directions use the same slot table, so they agree on which
 * offset belongs to which field.
 */
#include "api/compact_record.h"

#include <cstring>

#include "api/service_messages.h"
#include "api/service_protocol.h"
#include "platform/text/text.h"

namespace zarvel::api::service {
namespace {

// The nine strings in the order of the offset table, with their slot sizes.
struct StringSlot {
  // Position of the text field in QuotaRecord, in bytes from the start of the record.
  size_t record_offset;
  size_t size;
};
// The position in this table is the string's index in the encoded offset table. Reordering the
// rows would make data encoded earlier decode into the wrong fields.
constexpr StringSlot kStrings[kCompactStringCount] = {
    {offsetof(QuotaRecord, UserMachine), ZV_LONG_TEXT_SIZE},
    {offsetof(QuotaRecord, UserMailAddress), ZV_LONG_TEXT_SIZE},
    {offsetof(QuotaRecord, AdminMachine), ZV_LONG_TEXT_SIZE},
    {offsetof(QuotaRecord, AdminMailAddress), ZV_LONG_TEXT_SIZE},
    {offsetof(QuotaRecord, Editor), ZV_EDITOR_SIZE},
    {offsetof(QuotaRecord, UserExecName), ZV_LONG_TEXT_SIZE},
    {offsetof(QuotaRecord, UserExecParams), ZV_LONG_TEXT_SIZE},
    {offsetof(QuotaRecord, AdminExecName), ZV_LONG_TEXT_SIZE},
    {offsetof(QuotaRecord, AdminExecParams), ZV_LONG_TEXT_SIZE},
};

const char* SlotText(const QuotaRecord& record, const StringSlot& slot) {
  return reinterpret_cast<const char*>(&record) + slot.record_offset;
}

// A slot's text length; a slot without a NUL holds one character less than its size.
size_t SlotLength(const QuotaRecord& record, const StringSlot& slot) {
  return host::SlotTextLength(SlotText(record, slot), slot.size);
}

}  // namespace

// A text costs its length plus one byte for its NUL, so a five-character name adds 6. An empty
// text adds nothing, because its offset entry is already part of the fixed size.
size_t CompactRecordSize(const QuotaRecord& record) {
  size_t size = kCompactFixedSize;
  for (const StringSlot& slot : kStrings) {
    size_t length = SlotLength(record, slot);
    if (length > 0) size += length + 1;
  }
  return size;
}

bool EncodeCompactRecord(const QuotaRecord& record, uint8_t* out, size_t capacity,
                         size_t* length) {
  // The whole size is checked before the first write, so on false neither the buffer nor length
  // has been changed and the writes below need no checks of their own.
  const size_t size = CompactRecordSize(record);
  if (size > capacity) return false;
  PutU64(out + kCompactQuota, record.Quota);
  PutU32(out + kCompactIncludeSubs, record.IncludeSubs);
  PutU32(out + kCompactAccessMode, record.AccessMode);
  PutU32(out + kCompactPollInterval, record.PollInterval);
  PutU32(out + kCompactObjectType, record.ObjectType);
  PutU32(out + kCompactEnabled, record.Enabled);
  // Written as 0 so that the output does not carry whatever the caller's buffer held there.
  PutU32(out + kCompactUnused, 0);
  // The levels are copied as raw bytes, so the layout of ZVLevel must match kCompactLevelSize and
  // its inner order, which a change to that struct would break.
  for (size_t level = 0; level < 3; ++level)
    std::memcpy(out + kCompactLevels + level * kCompactLevelSize, &record.Level[level],
                kCompactLevelSize);
  PutU32(out + kCompactStatus, record.Status);
  size_t end = kCompactFixedSize;
  for (size_t i = 0; i < kCompactStringCount; ++i) {
    size_t text_length = SlotLength(record, kStrings[i]);
    // Offset 0 can mean an empty text because real texts begin at kCompactFixedSize or later.
    uint32_t offset = 0;
    if (text_length > 0) {
      offset = static_cast<uint32_t>(end);
      std::memcpy(out + end, SlotText(record, kStrings[i]), text_length);
      // The NUL is written separately because the copy covers just text_length bytes, and a slot
      // filled to its end may have none to copy.
      out[end + text_length] = 0;
      end += text_length + 1;
    }
    PutU32(out + kCompactStringOffsets + 4 * i, offset);
  }
  *length = end;
  return true;
}

// Too short an input leaves the record untouched. On success, members that the compact form does
// not carry keep their earlier values, so a caller wanting them zero must clear the record first.
bool DecodeCompactRecord(const uint8_t* data, size_t length, QuotaRecord* record) {
  if (length < kCompactFixedSize) return false;
  record->Quota = GetU64(data + kCompactQuota);
  record->IncludeSubs = GetU32(data + kCompactIncludeSubs);
  record->AccessMode = GetU32(data + kCompactAccessMode);
  record->PollInterval = GetU32(data + kCompactPollInterval);
  record->ObjectType = GetU32(data + kCompactObjectType);
  record->Enabled = GetU32(data + kCompactEnabled);
  for (size_t level = 0; level < 3; ++level)
    std::memcpy(&record->Level[level], data + kCompactLevels + level * kCompactLevelSize,
                kCompactLevelSize);
  record->Status = GetU32(data + kCompactStatus);
  for (size_t i = 0; i < kCompactStringCount; ++i) {
    char* field = reinterpret_cast<char*>(record) + kStrings[i].record_offset;
    const uint32_t offset = GetU32(data + kCompactStringOffsets + 4 * i);
    size_t text_length = 0;
    // An offset into the fixed part, which includes the 0 of an empty text, or one past the data
    // gives an empty field and does not fail the decoding.
    if (offset >= kCompactFixedSize && offset < length) {
      const char* text = reinterpret_cast<const char*>(data + offset);
      // The search for the NUL is bounded by the bytes left, so a text that runs to the end of the
      // data without one is still read within it. The next limit, one less than the slot size,
      // leaves room for the NUL written below.
      text_length = strnlen(text, length - offset);
      text_length = host::WholeCharsWithin(std::string_view(text, text_length), kStrings[i].size - 1);
      std::memcpy(field, text, text_length);
    }
    // Runs for empty texts too, with text_length 0, so an old text in the record does not survive.
    field[text_length] = '\0';
  }
  return true;
}

}  // namespace zarvel::api::service
