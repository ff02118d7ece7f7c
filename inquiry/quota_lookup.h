// Which of a file server's quota definitions belongs to the person at the
// keyboard, read from the server's registry (no management library involved).
//
// A definition belongs to the user when its "UserMachine" text names the current
// user or the current computer: upper-cased, it contains the upper-cased user or
// computer name. Quotas and sizes are signed 64-bit throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zarvel_names.h"

namespace zarvel::inquiry {

// Largest "Data" value read. A definition writer produces at most 32 entries of a
// name and 1023 characters of text (about 34 KB); anything larger is not ours.
constexpr size_t kMaxDataLength = 64 * 1024;

struct QuotaMatch {
  int64_t quotaBytes = 0;    // limit of the matched definition
  std::string quotaKeyName;  // its key name below the Quotas key
};

// The number at the start of TEXT: leading blanks, one optional sign, then
// decimal digits up to the first other character; no digits give 0. Values
// beyond the 64-bit range are held at its ends.
int64_t ParseQuotaNumber(std::string_view text);

// Walks the "Data" value DATA of LENGTH bytes. Each entry beginning with "Q" sets
// the running quota from the text after "Quota:"; the first "UserMachine" entry
// whose text names USER or COMPUTER (see above) ends the walk: 1, and *QUOTA
// receives the running quota (0 when no "Q" entry came before). Otherwise 0 and
// *QUOTA is unchanged. Empty USER and COMPUTER names never match, nor does an
// empty "UserMachine". Names and texts are compared whole, whatever their length.
int MatchUser(std::string_view user, std::string_view computer, const char* data,
              size_t length, int64_t* quota);

// Looks through the definitions of SERVER (its name without leading backslashes)
// in enumeration order for the first that belongs to the current user or
// computer (GetUserNameA, GetComputerNameA). 1 with *MATCH filled; 0 when the
// server or its Quotas key cannot be reached or nothing matches (*MATCH is then
// unchanged). Subkeys that cannot be opened and "Data" values that cannot be
// read, or are larger than kMaxDataLength, are passed over. Every key opened is
// closed before the return.
int LookupQuota(const std::string& server, QuotaMatch* match);

}  // namespace zarvel::inquiry
