// The process-wide descriptor table: one data-type descriptor of every kind and
// one shared set of display attributes.
//
// Both are created once per process, on the first call of either accessor (a
// function-local static: thread-safe), and destroyed when the library is
// unloaded; in between they are only read, so any number of threads may convert
// through them at once. A process that converts nothing reads no settings. The shared attributes read no user
// settings: no thousands separator, "." as decimal character, three decimals,
// booleans as "0"/"1". They make stored texts independent of regional settings.
// Each descriptor's own attributes follow the regional settings of the user
// (HKEY_CURRENT_USER "Control Panel\International") as they were at first use.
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
