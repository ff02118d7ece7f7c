/*
 * Packs version 4.0, build 1381, into one number: 0x05650004.
 */
#include "platform/kernel/version.h"

DWORD GetVersion() {
  constexpr DWORD kMajor = 4;
  constexpr DWORD kMinor = 0;
  constexpr DWORD kBuild = 1381;
  return kMajor | (kMinor << 8) | (kBuild << 16);
}
