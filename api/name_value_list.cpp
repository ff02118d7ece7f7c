#include "api/name_value_list.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "api/data_value_format.h"
#include "api/field_text.h"
#include "api/quota_fields.h"

namespace zarvel::api {

CC_IMPLEMENT_CLASS(NameValueList, CCBaseObject, "A NameValueList object for name:value lists.");
CC_IMPLEMENT_CLASS(RecordValueList, NameValueList,
                   "A RecordValueList object for the name:value list of a quota record.");

std::unique_ptr<char[]> NameValueList::Obtain(size_t bytes) {
  return std::unique_ptr<char[]>(new (std::nothrow) char[bytes]);
}

void NameValueList::OnPair(const char*, const char*) {}

bool NameValueList::Reserve(size_t n) {
  if (used_ + n < capacity_) return true;
  size_t capacity = ((used_ + n) / kGrowthStep + 1) * kGrowthStep;
  std::unique_ptr<char[]> bigger = Obtain(capacity);
  if (!bigger) return false;
  if (used_ != 0) std::memcpy(bigger.get(), buffer_.get(), used_);
  buffer_ = std::move(bigger);
  capacity_ = capacity;
  return true;
}

int32_t NameValueList::AppendPair(const char* name, const char* text) {
  if (name == nullptr || text == nullptr) {
    if (!Reserve(1)) return ZV_LIST_NO_MEMORY;
    buffer_[used_++] = '\0';
    return ZV_OK;
  }
  size_t name_length = std::strlen(name);
  size_t text_length = std::strlen(text);
  if (!Reserve(name_length + 1 + text_length + 1)) return ZV_LIST_NO_MEMORY;
  char* out = buffer_.get() + used_;
  std::memcpy(out, name, name_length);
  out[name_length] = kEntrySeparator;
  std::memcpy(out + name_length + 1, text, text_length + 1);
  used_ += name_length + 1 + text_length + 1;
  return ZV_OK;
}

int32_t NameValueList::ReadEntries(const char* data, size_t length) {
  buffer_.reset();
  used_ = capacity_ = 0;
  if (data == nullptr || length == 0) return ZV_OK;
  // A working copy with one NUL past the end: every entry, even a last one
  // without its own NUL, is then a terminated string inside the copy.
  std::unique_ptr<char[]> copy = Obtain(length + 1);
  if (!copy) return ZV_LIST_NO_MEMORY;
  std::memcpy(copy.get(), data, length);
  copy[length] = '\0';
  SplitEntries(copy.get(), copy.get() + length);
  return ZV_OK;
}

int32_t NameValueList::ReadEntries(std::string* data) {
  buffer_.reset();
  used_ = capacity_ = 0;
  // A string keeps a NUL past its end: it serves as its own working copy.
  SplitEntries(data->data(), data->data() + data->size());
  return ZV_OK;
}

void NameValueList::SplitEntries(char* begin, char* end) {
  for (char* entry = begin; entry < end && *entry != '\0';) {
    size_t entry_length = std::strlen(entry);
    char* text = entry + entry_length;  // the entry's NUL: the empty text
    if (char* colon = static_cast<char*>(std::memchr(entry, kEntrySeparator, entry_length))) {
      *colon = '\0';
      text = colon + 1;
    }
    OnPair(entry, text);
    entry += entry_length + 1;
  }
}

int32_t NameValueList::Write(RegistryKey* key, const char* value_name) {
  if (key == nullptr) return ZV_LIST_NO_KEY;
  if (value_name == nullptr) return ZV_LIST_NO_VALUE_NAME;
  if (!buffer_ || used_ == 0) return ZV_LIST_NOTHING_TO_WRITE;
  int32_t result = key->WriteStringList(value_name, buffer_.get(), static_cast<DWORD>(used_));
  used_ = 0;
  return result;
}

int32_t NameValueList::Read(RegistryKey* key, const char* value_name) {
  if (key == nullptr) return ZV_LIST_NO_KEY;
  if (value_name == nullptr) return ZV_LIST_NO_VALUE_NAME;
  buffer_.reset();
  used_ = capacity_ = 0;
  std::optional<std::string> value;
  key->ReadStringList(value_name, &value);
  if (!value) return ZV_OK;
  return ReadEntries(value->data(), value->size());
}

int32_t RecordValueList::AppendRecord(const QuotaRecord& record, const char* server) {
  int32_t first_failure = ZV_OK;
  auto keep = [&first_failure](int32_t result) {
    if (first_failure == ZV_OK) first_failure = result;
  };
  if (server != nullptr) keep(AppendPair(kServerEntryName, server));
  for (const QuotaField* row = QuotaFieldTable; row->name != nullptr; ++row) {
    keep(AppendPair(row->name, FieldText(record, *row).c_str()));
  }
  keep(AppendPair(nullptr, nullptr));
  return first_failure;
}

void RecordValueList::OnPair(const char* name, const char* text) {
  if (record_ == nullptr) return;
  // Entries usually follow the table order, so the row after the last match is
  // tried first; table names are unique, so this finds the row FindField finds.
  const QuotaField* field = &QuotaFieldTable[next_row_];
  if (field->name == nullptr || std::strcmp(field->name, name) != 0) {
    // The "Server" entry that leads every written value names no field.
    if (std::strcmp(name, kServerEntryName) == 0) return;
    field = FindField(name);
  }
  if (field == nullptr) return;
  next_row_ = static_cast<size_t>(field - QuotaFieldTable) + 1;
  ParseFieldText(record_, *field, text);
}

}  // namespace zarvel::api
