// Raw-data resources of a module, over a resource table linked into the process.
//
// A program or library declares its resources with ZARVEL_RESOURCE at namespace
// scope; the declarations register themselves before main. On this host every
// module of a process shares one table, so the module handle is accepted and
// not examined. Names and types are texts (compared without regard to case) or
// integer identifiers made with MAKEINTRESOURCEA.
// Thread safety: lookups may run on any thread once main has started.
#pragma once

#include <cstdint>

#include "platform/kernel/global_memory.h"
#include "platform/kernel/win32_types.h"

struct HINSTANCE__;
typedef HINSTANCE__* HMODULE;
struct HRSRC__;
typedef HRSRC__* HRSRC;

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<uintptr_t>(p) >> 16) == 0)
#define RT_RCDATA MAKEINTRESOURCEA(10)

// The resource NAME of TYPE, or null (ERROR_RESOURCE_NAME_NOT_FOUND).
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
// A handle for the resource's bytes, or null for a bad resource.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The resource's size in bytes (0 for a bad resource).
DWORD SizeofResource(HMODULE module, HRSRC resource);
// The resource's bytes (read-only), or null for a bad handle.
LPVOID LockResource(HGLOBAL loaded);

enum : DWORD { ERROR_RESOURCE_NAME_NOT_FOUND = 1814, ERROR_RESOURCE_DATA_NOT_FOUND = 1812 };

namespace zarvel::host {

// Adds a resource to the table (used by ZARVEL_RESOURCE). NAME and TYPE are
// texts or integer identifiers and must outlive the process, as must DATA.
void RegisterResource(LPCSTR type, LPCSTR name, const void* data, DWORD size);

struct ResourceRegistrar {
  ResourceRegistrar(LPCSTR type, LPCSTR name, const void* data, DWORD size) {
    RegisterResource(type, name, data, size);
  }
};

}  // namespace zarvel::host

// Declares the resource NAME of TYPE holding SIZE bytes at DATA; ID names the
// declaration (any identifier unique in its file).
#define ZARVEL_RESOURCE(ID, TYPE, NAME, DATA, SIZE) \
  static const ::zarvel::host::ResourceRegistrar ID{TYPE, NAME, DATA, SIZE}
