// MappedFile: a file, its mapping and its view, owned together.
//
// Not thread-safe; one per operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/export_writer.h"
#include "platform/kernel/win32_types.h"

namespace zarvel::api {

class MappedFile : public GrowableText {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  // Closes what is open; a file created for writing and neither finished nor
  // discarded keeps its full mapped size.
  ~MappedFile() override;

  // Creates NAME, which must not exist (nor be a link), with SIZE bytes mapped
  // for writing. 0; -115 when it cannot be created, -116 / -117 when it cannot be
  // mapped. On failure nothing stays open and a file this call made is removed.
  int32_t Create(const char* name, uint64_t size);

  // Opens the existing NAME for reading with the whole file mapped. 0; -114 at
  // once when it cannot be opened or is not a regular file (a FIFO, device or
  // socket), -116 / -117 when it cannot be mapped. An empty file is
  // opened with nothing mapped: data() null and size() 0.
  int32_t Open(const char* name);

  // Writing: unmaps, cuts the file to LENGTH bytes and closes it. 0, or the
  // platform's error (the file is then removed).
  int32_t Finish(size_t length);
  // Writing: closes and removes the file.
  void Discard();

  const char* view() const { return view_; }
  size_t size() const { return size_; }

  // GrowableText, for writing: the view grows by remapping a larger file.
  char* data() override { return view_; }
  size_t capacity() const override { return size_; }
  int32_t Grow(size_t min_capacity) override;

 private:
  int32_t Map(DWORD protect, uint64_t size);  // 0, -116 or -117
  void Unmap();
  void Close();

  std::string name_;
  HANDLE file_ = nullptr;
  HANDLE mapping_ = nullptr;
  char* view_ = nullptr;
  size_t size_ = 0;
  bool writing_ = false;
};

}  // namespace zarvel::api
