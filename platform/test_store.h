// For tests of any layer: a fresh store in a temporary directory for the life of
// the object. It sets ZARVEL_STORE, ZARVEL_COMPUTERNAME (LOCALPC unless given),
// ZARVEL_USERNAME ("tester") and ZARVEL_SLEEP_SCALE (0) in this process, and
// drops the process's store connection on both ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/machines.h"

namespace zarvel::host {

class TempStore {
 public:
  explicit TempStore(const std::string& computer = "LOCALPC") {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvel-store-XXXXXX").string();
    dir_ = mkdtemp(pattern.data()) ? pattern : std::string();
    path_ = dir_ + "/store.db";
    setenv("ZARVEL_STORE", path_.c_str(), 1);
    setenv("ZARVEL_COMPUTERNAME", computer.c_str(), 1);
    setenv("ZARVEL_USERNAME", "tester", 1);
    setenv("ZARVEL_SLEEP_SCALE", "0", 1);
    CloseCurrentStore();
  }
  ~TempStore() {
    CloseCurrentStore();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  const std::string& dir() const { return dir_; }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace zarvel::host
