#include "platform/files/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text/text.h"
#include "platform/files/host_paths.h"

namespace zarvel::host {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The whole file, or false when it cannot be read. Only a regular file is a
// profile: a directory, FIFO or device is read as a missing file (without
// waiting for a FIFO's writer or reading a device without end).
bool ReadProfileFile(const char* file, std::string* text) {
  if (file == nullptr) return false;
  std::string path;
  if (ResolveHostPath(file, &path) != ERROR_SUCCESS) return false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool read_all = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  text->clear();
  char block[65536];
  while (read_all) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      read_all = n == 0;
      break;
    }
    text->append(block, static_cast<size_t>(n));
  }
  close(fd);
  if (!read_all) text->clear();
  return read_all;
}

const ProfileSection* FindSection(const std::vector<ProfileSection>& sections,
                                  std::string_view name) {
  for (const ProfileSection& s : sections)
    if (EqualNoCase(s.name, Trim(name))) return &s;
  return nullptr;
}

const ProfileEntry* FindEntry(const ProfileSection& section, std::string_view key) {
  for (const ProfileEntry& e : section.entries)
    if (EqualNoCase(e.key, Trim(key))) return &e;
  return nullptr;
}

// Copies TEXT as one NUL-terminated string, cut to SIZE - 1 characters.
DWORD CopyValue(std::string_view text, LPSTR buffer, DWORD size) {
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memmove(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

// Copies NAMES as a list of NUL-terminated strings closed by a second NUL.
DWORD CopyList(const std::vector<std::string_view>& names, LPSTR buffer, DWORD size) {
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  size_t used = 0;
  for (std::string_view name : names) {
    // Room is kept for this name's NUL and the closing NUL.
    if (used + name.size() + 2 > size) {
      // The names before this one end at most at SIZE - 2 with their NUL.
      size_t n = used <= size - 2 ? size - 2 - used : 0;
      std::memcpy(buffer + used, name.data(), n);
      buffer[size - 2] = '\0';
      buffer[size - 1] = '\0';
      return size - 2;
    }
    std::memcpy(buffer + used, name.data(), name.size());
    used += name.size();
    buffer[used++] = '\0';
  }
  buffer[used] = '\0';
  return static_cast<DWORD>(used);
}

}  // namespace

std::vector<ProfileSection> ParseProfile(std::string_view text) {
  std::vector<ProfileSection> sections;
  ProfileSection* current = nullptr;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Text ends at a NUL, as for any C string: the rest of such a line is not read.
    line = Trim(line.substr(0, line.find('\0')));
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      std::string_view name = line.substr(1, close == std::string_view::npos ? line.npos : close - 1);
      sections.push_back(ProfileSection{std::string(Trim(name)), {}});
      current = &sections.back();
      continue;
    }
    size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos) continue;
    current->entries.push_back(ProfileEntry{std::string(Trim(line.substr(0, equals))),
                                            std::string(Unquote(Trim(line.substr(equals + 1))))});
  }
  return sections;
}

}  // namespace zarvel::host

using namespace zarvel::host;

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer,
                               DWORD size, LPCSTR file) {
  if (buffer == nullptr || size == 0) return 0;
  std::string text;
  std::vector<ProfileSection> sections;
  if (ReadProfileFile(file, &text)) sections = ParseProfile(text);

  if (section == nullptr) {
    std::vector<std::string_view> names;
    for (const ProfileSection& s : sections) names.push_back(s.name);
    return CopyList(names, buffer, size);
  }
  const ProfileSection* found = FindSection(sections, section);
  if (key == nullptr) {
    std::vector<std::string_view> names;
    if (found != nullptr)
      for (const ProfileEntry& e : found->entries) names.push_back(e.key);
    return CopyList(names, buffer, size);
  }
  const ProfileEntry* entry = found == nullptr ? nullptr : FindEntry(*found, key);
  if (entry != nullptr) return CopyValue(entry->value, buffer, size);
  std::string_view fallback = default_value == nullptr ? "" : default_value;
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return CopyValue(fallback, buffer, size);
}
