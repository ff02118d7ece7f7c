// NameValueList: writer and reader of name:value lists such as the "Data" value
// (format in api/data_value_format.h); RecordValueList: such a list bound to a
// quota record.
//
// A list is used by one thread at a time. It lives for one definition call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "classlib/base_object.h"
#include "transport/registry_key.h"
#include "zvapi.h"

namespace zarvel::api {

using transport::RegistryKey;

class NameValueList : public CCBaseObject {
  CC_DECLARE_CLASS(NameValueList)

 public:
  // Buffers grow in steps of this many bytes.
  static constexpr size_t kGrowthStep = 4096;

  NameValueList() = default;
  ~NameValueList() override = default;
  NameValueList(const NameValueList&) = delete;
  NameValueList& operator=(const NameValueList&) = delete;

  // Adds NAME, ':', TEXT and a NUL; with NAME or TEXT null adds a single NUL
  // (the closing empty entry). 0, or ZV_LIST_NO_MEMORY with the list unchanged.
  int32_t AppendPair(const char* name, const char* text);

  // Writes the bytes in use as the REG_MULTI_SZ value VALUE_NAME of KEY's
  // current key, then empties the list (keeping its buffer). The registry's
  // result; ZV_LIST_NO_KEY, ZV_LIST_NO_VALUE_NAME, or ZV_LIST_NOTHING_TO_WRITE
  // when nothing was appended.
  int32_t Write(RegistryKey* key, const char* value_name);

  // Reads the value VALUE_NAME of KEY's current key and hands each entry to
  // OnPair (see ReadEntries). A missing value, or one that is not REG_MULTI_SZ,
  // has no entries: 0. ZV_LIST_NO_KEY, ZV_LIST_NO_VALUE_NAME.
  int32_t Read(RegistryKey* key, const char* value_name);

  // Calls OnPair for each entry of the LENGTH bytes at DATA, up to the first
  // empty entry or the end of the bytes, whichever comes first. An entry's name
  // runs to its first colon (an entry without a colon has the empty text); a
  // last entry that lacks its NUL ends at the end of the bytes. The list's own
  // buffer is released first. 0, or ZV_LIST_NO_MEMORY when no working copy of
  // the bytes can be made (then no entry is handed on).
  int32_t ReadEntries(const char* data, size_t length);
  // As ReadEntries of DATA's bytes, splitting them in place (DATA is changed):
  // no working copy is needed. Always 0.
  int32_t ReadEntries(std::string* data);

  // The bytes appended so far.
  const char* data() const { return buffer_.get(); }
  size_t used() const { return used_; }
  size_t capacity() const { return capacity_; }

 protected:
  // Called for every entry read. The base version does nothing.
  virtual void OnPair(const char* name, const char* text);
  // Obtains a buffer of BYTES bytes, or null. Tests override it to fail.
  virtual std::unique_ptr<char[]> Obtain(size_t bytes);

 private:
  // Makes room for N more bytes by the growth rule: nothing while used + N is
  // below the capacity, else a buffer of ((used + N) / kGrowthStep + 1) steps.
  bool Reserve(size_t n);
  // Hands each entry of [BEGIN, END) to OnPair; *END is a NUL. Entries are
  // split in place.
  void SplitEntries(char* begin, char* end);

  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  size_t capacity_ = 0;
};

// A list bound to a caller's record (not owned; may be null, then entries read
// are dropped). Lives for one definition call.
class RecordValueList : public NameValueList {
  CC_DECLARE_CLASS(RecordValueList)

 public:
  explicit RecordValueList(QuotaRecord* record) : record_(record) {}

  // Appends the "Data" entries of RECORD: "Server" first when SERVER is not
  // null, then every field of the table, then the closing NUL. 0, or the first
  // failure (ZV_LIST_NO_MEMORY); the list then holds only some of the entries
  // and must not be written.
  int32_t AppendRecord(const QuotaRecord& record, const char* server);

 protected:
  // Stores the entry into the bound record when NAME is a field's exact name.
  void OnPair(const char* name, const char* text) override;

 private:
  QuotaRecord* record_;
  size_t next_row_ = 0;  // the table row after the last entry stored
};

}  // namespace zarvel::api
