// Reals and calendar values kept as registry text.
//
// The typed-text value operations of the registry key wrapper. They are free
// functions of this library, taking the wrapper, because the wrapper's layer
// (transport) lies below the data types. The value is REG_SZ text in the form
// of the shared descriptor of the kind (8 float, 9 double, 11 date, 12 time, 13
// date-time) under that descriptor's own, regional, display attributes.
#pragma once

#include "transport/registry_key.h"

namespace zarvel {

// Parses value NAME of KEY's current key into DEST (the kind's size). When the
// value is missing or not REG_SZ the kind's size of DEFAULTVALUE is copied
// instead (nothing when it is null). Returns 0 as the wrapper's other reads do,
// or ERROR_INVALID_PARAMETER for another kind or a null DEST.
LONG ReadTypedText(transport::RegistryKey& key, const char* name, int kind, void* dest,
                   const void* defaultValue);
// Renders VALUE as KIND's text and writes it with its NUL as REG_SZ. The
// wrapper's result, or ERROR_INVALID_PARAMETER for another kind or a null VALUE.
LONG WriteTypedText(transport::RegistryKey& key, const char* name, int kind, const void* value);

}  // namespace zarvel
