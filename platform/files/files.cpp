/*
 * Gives Win32 file handles over POSIX descriptors. CreateFileA sends pipe names elsewhere,
 * resolves other names to a POSIX path, turns access and creation mode into open flags, and
 * registers the descriptor as a handle. The handle functions look that object up again, make the
 * matching system call and turn errno into a Win32 error. The file position lives in the kernel's
 * open file, so reads, writes, SetFilePointer and SetEndOfFile on one handle all share it.
 */
#include "platform/files/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/files/descriptor_object.h"
#include "platform/kernel/errno_map.h"
#include "platform/kernel/handle.h"
#include "platform/files/host_paths.h"
#include "platform/pipes/pipes.h"

namespace zarvel::host {
namespace {

// Adds nothing to its base but a type of its own. LookupHandleAs can then tell a file from other
// descriptor objects, such as a file mapping, and refuse those.
class DiskFile : public DescriptorObject {
 public:
  using DescriptorObject::DescriptorObject;
};

DiskFile* Lookup(HANDLE file) {
  DiskFile* f = LookupHandleAs<DiskFile>(file);
  if (f == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

// Leaves the last error alone, unlike Lookup, so the caller picks the error to report.
int DiskFileDescriptor(HANDLE file) {
  DiskFile* f = LookupHandleAs<DiskFile>(file);
  return f == nullptr ? -1 : f->fd();
}

// Returns the error instead of setting it, because callers signal failure differently:
// INVALID_HANDLE_VALUE in one, FALSE in another. The output path is not written when the name is
// null or empty.
DWORD ResolveFileName(LPCSTR name, std::string* posix_path) {
  if (name == nullptr || *name == '\0') return ERROR_INVALID_NAME;
  if (ClassifyPath(name) == PathForm::kPosix) {
    *posix_path = name;
    return ERROR_SUCCESS;
  }
  return ResolveHostPath(name, posix_path);
}

}  // namespace zarvel::host

using namespace zarvel::host;

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD creation,
                   DWORD, HANDLE) {
  if (IsPipePath(name)) return OpenPipeClient(name, access, creation);
  std::string path;
  DWORD error = ResolveFileName(name, &path);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC;
  bool reads = (access & GENERIC_READ) != 0;
  bool writes = (access & GENERIC_WRITE) != 0;
  // Access with neither bit set opens read-only, since POSIX has no mode without access that would
  // fit here.
  flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  switch (creation) {
    // With O_CREAT, O_EXCL fails on an existing name even if it is a dangling symbolic link, so
    // nothing is created at the link's target.
    case CREATE_NEW: flags |= O_CREAT | O_EXCL | O_NOFOLLOW; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  // POSIX leaves O_TRUNC on a read-only open undefined, so it is refused before open can touch the
  // file.
  if ((flags & O_TRUNC) != 0 && !writes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // O_NONBLOCK only for the open itself: a FIFO would otherwise wait for a writer.
  int fd = open(path.c_str(), flags | O_NONBLOCK, 0666);
  // Runs just for a valid descriptor, so the errno of a failed open is still intact when it is
  // translated below.
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (fd < 0) {
    SetLastError(errno == EEXIST && creation == CREATE_NEW ? ERROR_FILE_EXISTS
                                                            : Win32ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // A read-only open of a directory succeeds in POSIX, so it has to be caught here.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // flock is advisory and is asked for with share 0 alone, so openers with other share modes pass
  // by it. LOCK_NB makes a conflict fail at once instead of waiting. The lock goes when the last
  // duplicate of the descriptor is closed.
  if (share == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return RegisterHandle(std::make_unique<DiskFile>(fd));
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD done, LPOVERLAPPED overlapped) {
  DiskFile* f = Lookup(file);
  if (f == nullptr) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && toRead > 0)) return Fail(ERROR_INVALID_PARAMETER);
  if (done != nullptr) *done = 0;
  DWORD total = 0;
  // read may return less than asked, so the loop goes on until the buffer is full or the input
  // ends. At end of file the call still succeeds, with a count of 0. On a FIFO it waits for the
  // full count or for the writers to close.
  while (total < toRead) {
    ssize_t n = read(f->fd(), static_cast<char*>(buffer) + total, toRead - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Win32ErrorFromErrno(errno));
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  if (done != nullptr) *done = total;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD done,
               LPOVERLAPPED overlapped) {
  DiskFile* f = Lookup(file);
  if (f == nullptr) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && toWrite > 0)) return Fail(ERROR_INVALID_PARAMETER);
  if (done != nullptr) *done = 0;
  DWORD total = 0;
  while (total < toWrite) {
    ssize_t n = write(f->fd(), static_cast<const char*>(buffer) + total, toWrite - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Bytes already written are reported with the failure: if 4096 of 10000 went out before the
      // disk filled up, the caller gets FALSE and 4096.
      if (done != nullptr) *done = total;
      return Fail(Win32ErrorFromErrno(errno));
    }
    total += static_cast<DWORD>(n);
  }
  if (done != nullptr) *done = total;
  return TRUE;
}

DWORD GetFileType(HANDLE file) {
  DiskFile* f = Lookup(file);
  if (f == nullptr) return FILE_TYPE_UNKNOWN;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FILE_TYPE_UNKNOWN;
  }
  // Set before the type is chosen, so an unnamed kind of file returns FILE_TYPE_UNKNOWN with
  // success and differs from a failed call.
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
  DiskFile* f = Lookup(file);
  if (f == nullptr) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // A size of 5 GiB, 0x140000000, gives high 1 and a return value of 0x40000000. Without HIGH the
  // upper part would be lost, so the call fails instead.
  if (high != nullptr) {
    *high = static_cast<DWORD>(size >> 32);
  } else if ((size >> 32) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_SIZE;
  }
  // A low half of 0xFFFFFFFF looks the same as INVALID_FILE_SIZE; the cleared error tells the
  // caller that it is a size.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG high, DWORD method) {
  DiskFile* f = Lookup(file);
  if (f == nullptr) return INVALID_SET_FILE_POINTER;
  // With HIGH the two halves form one signed 64-bit offset, and the low half is taken unsigned so
  // its top bit does not spread upward. Distance -1 with *high 0 means 4294967295, with *high -1
  // it means -1, and without HIGH it is plainly -1.
  int64_t offset = high != nullptr
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                              static_cast<uint32_t>(distance))
                       : static_cast<int64_t>(distance);
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR
             : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  off_t at = lseek(f->fd(), static_cast<off_t>(offset), whence);
  if (at < 0) {
    // The whence value was checked above, so EINVAL here stands for a position that would fall
    // before the start of the file.
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : Win32ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (high != nullptr) *high = static_cast<LONG>(static_cast<uint64_t>(at) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(static_cast<uint64_t>(at));
}

BOOL SetEndOfFile(HANDLE file) {
  DiskFile* f = Lookup(file);
  if (f == nullptr) return FALSE;
  // Seeking by 0 from the current position reads it without moving it. If the position lies beyond
  // the end, ftruncate extends the file with zeros.
  off_t at = lseek(f->fd(), 0, SEEK_CUR);
  if (at < 0 || ftruncate(f->fd(), at) != 0) return Fail(Win32ErrorFromErrno(errno));
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  DiskFile* f = Lookup(file);
  if (f == nullptr) return FALSE;
  if (fsync(f->fd()) != 0) return Fail(Win32ErrorFromErrno(errno));
  return TRUE;
}

BOOL DeleteFileA(LPCSTR name) {
  std::string path;
  DWORD error = ResolveFileName(name, &path);
  if (error != ERROR_SUCCESS) return Fail(error);
  struct stat st;
  // lstat does not follow links, so a link to a directory is removed as a link. If lstat fails,
  // unlink runs anyway and supplies the error.
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (unlink(path.c_str()) != 0) return Fail(Win32ErrorFromErrno(errno));
  return TRUE;
}
