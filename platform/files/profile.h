// Initialisation-profile files: GetPrivateProfileStringA.
//
// A profile file is text in lines (LF or CR LF):
//   [section]          a section header; blanks around the name are ignored and
//                      anything after the closing bracket is ignored
//   key = value        a key of the current section; the key and the value are
//                      trimmed of blanks (space, tab, CR, VT, FF), and a value
//                      enclosed in a matching pair of ' or " loses that pair
//   ; comment          ignored, as are lines without "=" and keys before the first
//                      section header
// A NUL ends the text of its line: the rest of that line is ignored.
// Section and key names match without regard to case (Windows-1252). When a
// section or a key occurs more than once, the first occurrence is the one read.
// The file is read as it is on every call; nothing is cached. Anything but a
// readable regular file (a directory, a FIFO, a device) is a missing file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/win32_types.h"

// Copies into BUFFER (SIZE bytes) the value of KEY in SECTION of the profile file
// FILE (a POSIX path, or a drive or UNC path resolved by platform/files/host_paths.h).
// When the file, the section or the key is absent, DEFAULT_VALUE (null: "") is
// copied instead, without its trailing blanks. At most SIZE - 1 characters and a
// NUL are written; the result is the number of characters written without the NUL
// (SIZE - 1 when the value was cut).
//   SECTION null: the names of all sections; KEY null: the names of all keys of
//   SECTION. Each name ends in a NUL and the list in a second NUL; when the list
//   does not fit it is cut, closed by two NULs, and the result is SIZE - 2.
// SIZE 0 writes nothing and gives 0.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                               DWORD size, LPCSTR file);

namespace zarvel::host {

// One parsed profile: its sections in file order, each with its keys in file order.
struct ProfileEntry {
  std::string key;
  std::string value;  // trimmed, quotes removed
};
struct ProfileSection {
  std::string name;
  std::vector<ProfileEntry> entries;
};

// Parses TEXT by the rules above. Never fails: what is not a section header or a
// key line is skipped.
std::vector<ProfileSection> ParseProfile(std::string_view text);

}  // namespace zarvel::host
