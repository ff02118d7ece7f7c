/*
 * Keeps kernel objects in one process-wide table that owns them and hands out handles as keys.
 * RegisterHandle gives ownership to the table, LookupHandle lends a plain pointer, and CloseHandle
 * takes the object out and destroys it.
 */
#include "platform/kernel/handle.h"

#include "platform/kernel/handle_table.h"

namespace zarvel::host {
namespace {

using KernelObjectTable = HandleTable<std::unique_ptr<KernelObject>>;

KernelObjectTable& Table() {
  // Outlives every static destructor.
  static KernelObjectTable* table = new KernelObjectTable(HandleKind::kKernelObject);
  return *table;
}

}  // namespace

HANDLE RegisterHandle(std::unique_ptr<KernelObject> object) {
  return reinterpret_cast<HANDLE>(Table().Add(std::move(object)));
}

KernelObject* LookupHandle(HANDLE handle) {
  return Table().Find(reinterpret_cast<uintptr_t>(handle));
}

}  // namespace zarvel::host

BOOL CloseHandle(HANDLE handle) {
  using namespace zarvel::host;
  // Removed before Close runs, so the handle is dead even when Close reports an error.
  std::unique_ptr<KernelObject> object = Table().Remove(reinterpret_cast<uintptr_t>(handle));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  DWORD error = object->Close();
  // Destroyed before the error is set, so that nothing the destructor does can overwrite it.
  object.reset();
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
