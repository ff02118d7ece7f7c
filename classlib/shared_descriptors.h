// The process-wide descriptor table: one data-type descriptor of every kind and
// one shared set of display attributes.
//
// Both are created when the library is loaded into a process (a static object
// of this folder's library, constructed before main or at dlopen) and destroyed
// when it is unloaded; in between they are only read, so any number of threads
// may convert through them at once. The shared attributes read no user
// settings: no thousands separator, "." as decimal character, three decimals,
// booleans as "0"/"1". They make stored texts independent of regional settings.
// Each descriptor's own attributes follow the regional settings of the user
// (HKEY_CURRENT_USER "Control Panel\International") as they were at load.
#pragma once

#include "classlib/data_type.h"
#include "classlib/display_attr.h"

namespace zarvel {

// The descriptor of KIND (0..16), or null for another index (or, should the
// descriptor not have been made, for that kind).
const DBDataType* SharedDescriptor(int kind);
// The shared display attributes.
const DBDisplayAttr& SharedDisplayAttr();

}  // namespace zarvel
