/*
 * Lists the paths of a two-level directory tree, creates them, and then deals the files out over
 * that list in turn. File 0 goes to dept0, file 1 to dept0/user0 and file 2000 to dept0 again.
 */
#include "bench/support/file_tree.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace zarvel::bench {

// Names are built with append: GCC 12 misjudges "literal" + std::string here
// (-Werror=restrict).
namespace {
constexpr int kTopDirectories = 40;
constexpr int kSubDirectories = 49;  // 40 + 40 * 49 = 2,000 directories
}  // namespace

int64_t MakeFileTree(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> dirs;
  for (int t = 0; t < kTopDirectories; ++t) {
    std::filesystem::path top = root / std::string("dept").append(std::to_string(t));
    dirs.push_back(top);
    for (int s = 0; s < kSubDirectories; ++s) dirs.push_back(top / std::string("user").append(std::to_string(s)));
  }
  std::error_code error;
  for (const auto& d : dirs) std::filesystem::create_directories(d, error);
  int64_t bytes = 0;
  for (int i = 0; i < kTreeFiles && !error; ++i) {
    std::filesystem::path file =
        dirs[static_cast<size_t>(i) % dirs.size()] / std::string("f").append(std::to_string(i)).append(".dat");
    // The factor is odd, so 65,536 consecutive indexes give each size once: file 1 gets 7919
    // bytes, file 9 gets 71271 - 65536 = 5735.
    uint64_t size = (static_cast<uint64_t>(i) * 7919) % 65536;
    // resize_file needs an existing file; the temporary stream creates it and closes it at the end
    // of this statement.
    std::ofstream(file, std::ios::binary).flush();
    std::filesystem::resize_file(file, size, error);
    bytes += static_cast<int64_t>(size);
  }
  if (error) {
    std::fprintf(stderr, "cannot make the tree below %s: %s\n", root.c_str(),
                 error.message().c_str());
    return -1;
  }
  return bytes;
}

}  // namespace zarvel::bench
