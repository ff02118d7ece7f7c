// GetPrivateProfileStringA on arbitrary files writes nothing past its buffer,
// always terminates what it writes, and gives a length that matches.
//
// Input: byte 0 the buffer size, then a query line "SECTION=KEY" (no "=": the
// key list of SECTION; empty: the section list), then the file's content.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "platform/files/profile.h"

namespace {

// The file the inputs are written to, removed when the program ends.
struct ScratchFile {
  ScratchFile() {
    std::random_device random;
    path = (std::filesystem::temp_directory_path() /
            ("zarvel-profile-fuzz-" + std::to_string(random()) + ".ini"))
               .string();
  }
  ~ScratchFile() { std::remove(path.c_str()); }
  std::string path;
};

const std::string& FilePath() {
  static const ScratchFile file;
  return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const DWORD buffer_size = data[0];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t line_end = rest.find('\n');
  std::string query = rest.substr(0, line_end);
  std::string content = line_end == std::string::npos ? "" : rest.substr(line_end + 1);
  {
    std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
    out << content;
  }
  // Section and key end at a NUL of the input, as C strings would.
  size_t equals = query.find('=');
  std::string section = query.substr(0, equals);
  std::string key = equals == std::string::npos ? "" : query.substr(equals + 1);
  const char* section_arg = section.empty() ? nullptr : section.c_str();
  const char* key_arg = equals == std::string::npos ? nullptr : key.c_str();
  bool list = section_arg == nullptr || key_arg == nullptr;

  // Exactly BUFFER_SIZE bytes, so that a write past them leaves the allocation.
  std::unique_ptr<char[]> buffer(new char[buffer_size == 0 ? 1 : buffer_size]);
  DWORD n = GetPrivateProfileStringA(section_arg, key_arg, "dflt", buffer.get(), buffer_size,
                                     FilePath().c_str());
  if (buffer_size == 0) {
    if (n != 0) std::abort();
  } else if (list) {
    // A list that fits ends in its last name's NUL and one more (n <= size - 1);
    // a cut one in two NULs at size - 2 and size - 1.
    if (n > buffer_size - 1 || buffer[n] != '\0') std::abort();
    bool closed = n == 0 || buffer[n - 1] == '\0' ||
                  (n + 2 == buffer_size && buffer[n + 1] == '\0');
    if (!closed) std::abort();
  } else {
    if (n > buffer_size - 1 || buffer[n] != '\0' || std::strlen(buffer.get()) != n) std::abort();
  }
  // The parser alone on the same text.
  for (const auto& s : zarvel::host::ParseProfile(content)) {
    for (const auto& e : s.entries) {
      if (e.key.find('\n') != std::string::npos) std::abort();
    }
  }
  return 0;
}
