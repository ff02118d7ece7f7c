// The list file of zvdelete ("delete.tmp" in the current directory): made anew
// on every run and read back through the same handle.
//
// An earlier file of the name is removed first and the new one is made with
// CREATE_NEW, so the list is never written through a link that someone else
// left under the name (in a shared directory it would point anywhere), and a
// FIFO or device of the name is replaced instead of blocking the run or being
// written to. Reading back uses the handle that wrote, so the names read are
// the names written.
#pragma once

#include <string>

#include "platform/files/files.h"

namespace zarvel::admin {

class ListFile {
 public:
  ListFile() = default;
  ~ListFile();
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;

  // Removes an earlier NAME (a file or a link, never a directory) and makes it
  // anew; false when it cannot be made.
  bool Create(const char* name);
  // Writes TEXT at the end; false when not all of it could be written.
  bool Append(const std::string& text);
  // The whole file from its start; false when it cannot be read.
  bool ReadAll(std::string* text);

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace zarvel::admin
