// Reading the regional settings from the registry of the local machine.
#include "classlib/international.h"

bool ReadInternationalSettings(InternationalSettings* /*settings*/) {
  // The registry key wrapper is not available to this layer yet: the key
  // counts as missing, so the built-in defaults apply.
  return false;
}
