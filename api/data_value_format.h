// The "Data" value: one definition (quota or template) in the registry.
//
// Registry type REG_MULTI_SZ. The bytes are a sequence of entries
//
//   +------+---+------------+-----+     +-----+
//   | name | : | value text | NUL | ... | NUL |
//   +------+---+------------+-----+     +-----+
//     one entry per field                 the closing empty entry
//
// and the length written counts every byte including the closing NUL. There is
// no escaping: a value text may hold colons (only the first colon of an entry
// ends its name) but never a NUL. A quota definition opens with the entry
// "Server:<machine it was written through>"; a template has no such entry. Then
// come the 31 fields in QuotaFieldTable order (api/quota_fields.h), each value
// rendered by its kind's descriptor under the shared display attributes:
// integers in plain decimal, flags "0"/"1", reals with "." and at most three
// decimals (75.0 is "75"), strings as they are.
//
// Readers take entries up to the first empty entry or the end of the bytes,
// whichever comes first; an entry without a colon has the empty text; unknown
// names (and "Server") are ignored; a repeated name takes the later text.
#pragma once

#include <cstddef>

namespace zarvel::api {

inline constexpr char kEntrySeparator = ':';
inline constexpr char kServerEntryName[] = "Server";
// Each field text is rendered into a buffer of this size; only the long text
// fields can need more, and they are rendered whole (see definition_store.h).
inline constexpr size_t kFieldTextBufferSize = 1024;

}  // namespace zarvel::api
