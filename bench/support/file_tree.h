// For the measuring benchmarks: the generated tree they measure, 100,000 files
// in 2,000 directories (40 top directories of 49 subdirectories each, files in
// all of them in turn), of sizes from 0 to 65,535 bytes. The files are sparse,
// so the tree is quick to make and small on disk.
#pragma once

#include <cstdint>
#include <filesystem>

namespace zarvel::bench {

inline constexpr int kTreeFiles = 100000;
inline constexpr int kTreeDirectories = 2000;

// Makes the tree below ROOT (made with its parents). The bytes its files hold
// (st_size), or -1 when it cannot be made (the error is printed).
int64_t MakeFileTree(const std::filesystem::path& root);

}  // namespace zarvel::bench
