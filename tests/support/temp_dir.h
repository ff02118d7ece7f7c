// For tests of any layer: a temporary directory of the test's own (several builds
// may run their tests at once), removed with everything in it when the object
// goes, and the few file verbs tests need. A directory that cannot be made ends
// the test program with a message: a test never falls back to a shared path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace zarvel::test {

class TempDir {
 public:
  // Makes TMPDIR/zarvel-PREFIX-XXXXXX.
  explicit TempDir(const std::string& prefix = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // REL below the directory (nothing is made).
  std::string Path(const std::string& rel) const { return (path_ / rel).string(); }
  // The directory REL below the directory, made with its parents; its path.
  std::string Dir(const std::string& rel) const;
  // Writes TEXT to REL (its directories are made); its path.
  std::string Write(const std::string& rel, const std::string& text) const;
  // A file REL of SIZE bytes, sparse (its directories are made); its path.
  std::string File(const std::string& rel, uint64_t size) const;
  // A named pipe (FIFO) REL, with nobody at either end (its directories are
  // made); its path. A failure ends the test program with a message.
  std::string Fifo(const std::string& rel) const;
  // Keeps the directory when the object goes (to look at after a failure).
  void Keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

// The whole content of the file PATH ("" when it cannot be read).
std::string ReadFile(const std::string& path);

}  // namespace zarvel::test
