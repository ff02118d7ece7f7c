// zvimport's input: a header line, then one definition per line.
//
//   header line                         discarded, whatever it holds
//   v1 D v2 D ... v15 D rest-of-line    one definition; D is the delimiter
//
// Values 1 to 15 each end at the next delimiter (a line end does not end them);
// the rest of the line holds values 16 to 30, three level groups of
//   enabled D threshold D action D user-notify D admin-notify
// read as "%d;%le;%d;%d;%d" with every ";" standing for the delimiter. Each value
// has a read limit (kValueLimits, kRestLimit); a longer one rejects its line.
#pragma once

#include <cstddef>

namespace zarvel::admin {

constexpr size_t kImportValueCount = 15;  // delimiter-ended values before the rest

// Value numbers (1-based, as the format counts them).
enum ImportValue : size_t {
  kObjectName = 1,
  kQuotaSize = 2,
  kIncludeSubs = 3,
  kAccessMode = 4,
  kPollInterval = 5,
  kEnabled = 6,
  kObjectType = 7,
  kUserPopup = 8,
  kAdminPopup = 9,
  kUserMail = 10,
  kAdminMail = 11,
  kUserProgram = 12,
  kAdminProgram = 13,
  kUserParams = 14,
  kAdminParams = 15,
};

// Read limits of values 1 to 15 (index 0 is value 1), in characters.
constexpr size_t kValueLimits[kImportValueCount] = {999, 999, 999, 999, 999, 999, 999, 127,
                                                    127, 512, 512, 512, 512, 512, 512};
// Read limit of the rest of the line (values 16 to 30), and of the header line as
// the format gives it (the whole header line is discarded whatever its length).
constexpr size_t kRestLimit = 999;
// Of the user popup recipient (value 8) the first kUserPopupKept characters are
// stored: it names a computer or a user.
constexpr size_t kUserPopupKept = 15;

constexpr size_t kLevelCount = 3;
constexpr size_t kLevelValueCount = 5;  // enabled, threshold, action, user, admin

}  // namespace zarvel::admin
