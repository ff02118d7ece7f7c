// The places a property-set block is kept: the clipboard (format
// "WendralBinaryPropSet"), a file, a binary registry value and a raw-data
// resource of a module. Each operation moves a whole memory block (its full
// platform size) and returns 0 or one of the codes -30201 .. -30218
// (classlib/classlib_codes.h). Read operations give the caller a new block
// (*OUT, to be freed with GlobalFree; null on failure); write operations leave
// the caller's block with the caller.
#pragma once

#include <cstdint>

#include "platform/kernel/global_memory.h"
#include "platform/registry/registry.h"
#include "platform/desktop/resources.h"

namespace zarvel {

int32_t ReadSetFromClipboard(HGLOBAL* out);
int32_t WriteSetToClipboard(HGLOBAL block);
int32_t ReadSetFromFile(const char* path, HGLOBAL* out);
int32_t WriteSetToFile(const char* path, HGLOBAL block);
// The key SUBKEY below ROOT is created when missing, for reading as for writing.
int32_t ReadSetFromRegistry(HKEY root, const char* subkey, const char* valueName, HGLOBAL* out);
int32_t WriteSetToRegistry(HKEY root, const char* subkey, const char* valueName, HGLOBAL block);
int32_t ReadSetFromResource(HMODULE module, const char* name, HGLOBAL* out);

}  // namespace zarvel
