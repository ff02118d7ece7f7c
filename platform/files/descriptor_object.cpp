/*
 * Closes the owned descriptor at most once: Close forgets the number first, so the destructor then
 * finds -1.
 */
#include "platform/files/descriptor_object.h"

#include <unistd.h>

#include <cerrno>

#include "platform/kernel/errno_map.h"

namespace zarvel::host {

DescriptorObject::~DescriptorObject() {
  if (fd_ >= 0) close(fd_);
}

DWORD DescriptorObject::Close() {
  int fd = fd_;
  fd_ = -1;
  return close(fd) == 0 ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
}

}  // namespace zarvel::host
