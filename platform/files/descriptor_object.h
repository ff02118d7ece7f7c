// A kernel object that owns one POSIX descriptor (a disk file, a file mapping):
// the descriptor is closed by CloseHandle, or when the object goes.
#pragma once

#include "platform/kernel/handle.h"

namespace zarvel::host {

class DescriptorObject : public KernelObject {
 public:
  explicit DescriptorObject(int fd) : fd_(fd) {}
  ~DescriptorObject() override;
  DescriptorObject(const DescriptorObject&) = delete;
  DescriptorObject& operator=(const DescriptorObject&) = delete;

  DWORD Close() override;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace zarvel::host
