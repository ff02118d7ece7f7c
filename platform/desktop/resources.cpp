/*
 * Answers the Win32 resource calls from one process-wide table. The address of a table entry
 * serves as both the HRSRC and the HGLOBAL, and the calls that take a handle look it up again
 * before using it. The mutex covers the list only; entries are allocated singly and stay, so a
 * found pointer remains valid after unlocking.
 */
#include "platform/desktop/resources.h"

#include <mutex>
#include <vector>

#include "platform/text/text.h"

namespace zarvel::host {

namespace {

struct Resource {
  LPCSTR type;
  LPCSTR name;
  const void* data;
  DWORD size;
};

struct ResourceTable {
  std::mutex mutex;
  std::vector<Resource*> resources;  // entries are never removed
};

ResourceTable& Table() {
  // Built on first use, because registrars in other files may run before this file's statics are
  // set up.
  static ResourceTable* table = new ResourceTable;  // outlives every static destructor
  return *table;
}

bool SameId(LPCSTR a, LPCSTR b) {
  // Tested first because an integer identifier is no readable address; it never equals a text.
  if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b)) return a == b;
  return CompareNoCase(a, b) == 0;
}

// The resource behind a handle (an HRSRC or the HGLOBAL of LoadResource), or null.
Resource* Known(const void* handle) {
  ResourceTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (Resource* r : table.resources)
    if (r == handle) return r;
  return nullptr;
}

}  // namespace

void RegisterResource(LPCSTR type, LPCSTR name, const void* data, DWORD size) {
  ResourceTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Duplicates are kept, and FindResourceA returns the one registered first.
  table.resources.push_back(new Resource{type, name, data, size});
}

}  // namespace zarvel::host

using zarvel::host::Resource;

HRSRC FindResourceA(HMODULE /*module*/, LPCSTR name, LPCSTR type) {
  if (name != nullptr && type != nullptr) {
    auto& table = zarvel::host::Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (Resource* r : table.resources)
      if (zarvel::host::SameId(r->type, type) && zarvel::host::SameId(r->name, name))
        return reinterpret_cast<HRSRC>(r);
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE /*module*/, HRSRC resource) {
  if (zarvel::host::Known(resource) == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HGLOBAL>(resource);
}

DWORD SizeofResource(HMODULE /*module*/, HRSRC resource) {
  Resource* r = zarvel::host::Known(resource);
  return r != nullptr ? r->size : 0;
}

LPVOID LockResource(HGLOBAL loaded) {
  Resource* r = zarvel::host::Known(loaded);
  return r != nullptr ? const_cast<void*>(r->data) : nullptr;
}
