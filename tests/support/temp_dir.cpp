/*
 * Gives each object its own directory and resolves the relative names of the file methods below
 * it. Those methods make missing parent directories first, so tests need not prepare them, and
 * return the full path as a string.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zarvel::test {

TempDir::TempDir(const std::string& prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("zarvel-" + prefix + "-XXXXXX")).string();
  // mkdtemp fills in the X characters in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a temporary directory %s: %s\n", pattern.c_str(),
                 std::strerror(errno));
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (keep_) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Dir(const std::string& rel) const {
  std::filesystem::path dir = path_ / rel;
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string TempDir::Write(const std::string& rel, const std::string& text) const {
  std::filesystem::path file = path_ / rel;
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the path is returned.
  std::ofstream(file, std::ios::binary) << text;
  return file.string();
}

std::string TempDir::File(const std::string& rel, uint64_t size) const {
  std::filesystem::path file = path_ / rel;
  std::filesystem::create_directories(file.parent_path());
  // resize_file needs an existing file; this makes it, or empties an old one, before it is
  // extended without writing data.
  std::ofstream(file, std::ios::binary).flush();
  std::filesystem::resize_file(file, size);
  return file.string();
}

std::string TempDir::Fifo(const std::string& rel) const {
  std::filesystem::path fifo = path_ / rel;
  std::filesystem::create_directories(fifo.parent_path());
  if (mkfifo(fifo.c_str(), 0600) != 0) {
    std::fprintf(stderr, "cannot make the named pipe %s: %s\n", fifo.c_str(), std::strerror(errno));
    std::abort();
  }
  return fifo.string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace zarvel::test
