/*
 * Carries the Win32 file mapping calls over to mmap. Creating a mapping checks the wanted
 * protection against the descriptor's open mode, lengthens the file if a writable mapping asks for
 * more, and registers an object with a duplicated descriptor. Mapping a view checks access,
 * alignment and range against that object, then records the new address and its length in a table
 * shared by the whole process. Unmapping takes the length from that table, since munmap needs one
 * and the caller passes just the address. Views hold no link to their mapping, so handles may be
 * closed first.
 */
#include "platform/files/file_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "platform/files/descriptor_object.h"
#include "platform/kernel/errno_map.h"
#include "platform/files/files.h"
#include "platform/kernel/handle.h"

namespace zarvel::host {
namespace {

// A mapping keeps a descriptor of its own, as a Win32 section keeps the file open
// after the file handle is closed. GROWN_FROM is the file's size before the
// mapping made it longer (SIZE when it did not).
class FileMapping : public DescriptorObject {
 public:
  FileMapping(int fd, uint64_t size, uint64_t grown_from, bool writable)
      : DescriptorObject(fd), size_(size), grown_from_(grown_from), writable_(writable) {}
  uint64_t size() const { return size_; }
  uint64_t grown_from() const { return grown_from_; }
  bool writable() const { return writable_; }

 private:
  uint64_t size_;
  uint64_t grown_from_;
  bool writable_;
};

// The part of a writable view beyond the file's old end is a hole that is
// written, not read: reading it ahead would only zero pages the writer may
// never reach (most of an export's room), so the kernel is told not to.
void AdviseGrownPart(void* view, uint64_t offset, uint64_t length, uint64_t grown_from) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  uint64_t start = grown_from > offset ? grown_from : offset;
  // Rounded up because madvise wants a page-aligned start, and the page that still holds old data
  // keeps normal read-ahead. With 4096-byte pages, an old end of 10 and a view of 24576 bytes at
  // offset 0, start becomes 4096 and the advice covers the last 20480 bytes.
  start = (start + page - 1) / page * page;
  // Also the way out for a mapping that grew nothing: its grown_from equals its size, and no view
  // ends beyond that.
  if (start >= offset + length) return;
  madvise(static_cast<char*>(view) + (start - offset), static_cast<size_t>(offset + length - start),
          MADV_RANDOM);
}

// The live views: base address to length.
struct ViewTable {
  std::mutex mutex;
  std::map<const void*, size_t> views;
};

ViewTable& Views() {
  static ViewTable* table = new ViewTable;  // never destroyed: views may outlive statics
  return *table;
}

// The cast comes before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and low 0
// give 4294967296.
uint64_t Join(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

template <class T>
T* Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace
}  // namespace zarvel::host

using namespace zarvel::host;

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maxSizeHigh,
                          DWORD maxSizeLow, LPCSTR name) {
  if (name != nullptr) return Fail<void>(ERROR_NOT_SUPPORTED);
  if (protect != PAGE_READONLY && protect != PAGE_READWRITE) {
    return Fail<void>(ERROR_INVALID_PARAMETER);
  }
  int fd = DiskFileDescriptor(file);
  if (fd < 0) return Fail<void>(ERROR_INVALID_HANDLE);
  int mode = fcntl(fd, F_GETFL);
  if (mode < 0) return Fail<void>(Win32ErrorFromErrno(errno));
  bool writable = protect == PAGE_READWRITE;
  int need = writable ? O_RDWR : O_RDONLY;
  // O_RDWR serves either protection. A write-only descriptor is refused for both, since mmap needs
  // read access even for a shared writable view.
  if ((mode & O_ACCMODE) != need && (mode & O_ACCMODE) != O_RDWR) {
    return Fail<void>(ERROR_ACCESS_DENIED);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return Fail<void>(Win32ErrorFromErrno(errno));
  uint64_t current = static_cast<uint64_t>(st.st_size);
  uint64_t size = Join(maxSizeHigh, maxSizeLow);
  // Zero asks for the current size, so a size that is still zero here means an empty file, and
  // mmap cannot map zero bytes.
  if (size == 0) size = current;
  if (size == 0) return Fail<void>(ERROR_FILE_INVALID);
  if (size > current) {
    if (!writable) return Fail<void>(ERROR_NOT_ENOUGH_MEMORY);
    // off_t is signed: a larger value would reach ftruncate as a negative length.
    if (size > static_cast<uint64_t>(INT64_MAX)) return Fail<void>(ERROR_INVALID_PARAMETER);
    int rc;
    do {
      // The file must be long enough before a view is used, because touching a mapped page wholly
      // beyond its end raises SIGBUS.
      rc = ftruncate(fd, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return Fail<void>(errno == EFBIG ? ERROR_DISK_FULL : Win32ErrorFromErrno(errno));
  }
  // The duplicate shares the open file description, so an flock taken when the file was opened
  // stays held while this descriptor is open.
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return Fail<void>(Win32ErrorFromErrno(errno));
  SetLastError(ERROR_SUCCESS);
  return RegisterHandle(
      std::make_unique<FileMapping>(own, size, size > current ? current : size, writable));
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                     size_t bytes) {
  FileMapping* m = LookupHandleAs<FileMapping>(mapping);
  if (m == nullptr) return Fail<void>(ERROR_INVALID_HANDLE);
  // FILE_MAP_ALL_ACCESS contains the write bit, so it counts as a write request and needs a
  // writable mapping.
  bool write = (access & FILE_MAP_WRITE) != 0;
  if (write && !m->writable()) return Fail<void>(ERROR_ACCESS_DENIED);
  if ((access & (FILE_MAP_WRITE | FILE_MAP_READ)) == 0) return Fail<void>(ERROR_INVALID_PARAMETER);
  uint64_t offset = Join(offsetHigh, offsetLow);
  if (offset % kMappingGranularity != 0) return Fail<void>(ERROR_MAPPED_ALIGNMENT);
  // Keeps size - offset below from wrapping. The length is then compared with that remainder
  // instead of adding offset and length, a sum that a huge byte count could overflow.
  if (offset >= m->size()) return Fail<void>(ERROR_ACCESS_DENIED);
  uint64_t length = bytes == 0 ? m->size() - offset : bytes;
  if (length > m->size() - offset) return Fail<void>(ERROR_ACCESS_DENIED);
  if (length > SIZE_MAX) return Fail<void>(ERROR_NOT_ENOUGH_MEMORY);
  int prot = write ? PROT_READ | PROT_WRITE : PROT_READ;
  void* view = mmap(nullptr, static_cast<size_t>(length), prot, MAP_SHARED, m->fd(),
                    static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    return Fail<void>(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : Win32ErrorFromErrno(errno));
  }
  if (write) AdviseGrownPart(view, offset, length, m->grown_from());
  ViewTable& table = Views();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.views[view] = static_cast<size_t>(length);
  SetLastError(ERROR_SUCCESS);
  return view;
}

BOOL UnmapViewOfFile(LPCVOID base) {
  ViewTable& table = Views();
  size_t length;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.views.find(base);
    if (it == table.views.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    length = it->second;
    // Erased before munmap: once the range is free, another thread's new view may get the same
    // address, and a later erase would drop that view's entry. It also makes a second unmap of the
    // same base fail in the lookup.
    table.views.erase(it);
  }
  if (munmap(const_cast<void*>(base), length) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}
