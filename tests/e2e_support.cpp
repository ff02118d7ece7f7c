#include "tests/e2e_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zarvel::e2e {

std::string BinDir() { return ZARVEL_BIN_DIR; }

void StoreTest::SetUp() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "zarvel-e2e-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  ASSERT_NE(mkdtemp(buffer.data()), nullptr);
  dir_ = buffer.data();
  store_ = (dir_ / "store.db").string();
  options_.cwd = dir_.string();
  options_.env = {{"ZARVEL_STORE", store_},
                  {"ZARVEL_COMPUTERNAME", "LOCALPC"},
                  {"ZARVEL_USERNAME", "tester"},
                  {"ZARVEL_SLEEP_SCALE", "0"},
                  {"ZARVEL_SLEEP_LOG", (dir_ / "sleeps.log").string()}};
  for (const auto& [name, value] : options_.env) setenv(name.c_str(), value.c_str(), 1);
}

void StoreTest::TearDown() {
  if (!HasFailure() || std::getenv("ZARVEL_KEEP_TEST_DIRS") == nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

host::ProcessResult StoreTest::Run(const std::string& name, const std::vector<std::string>& args,
                                   const std::string& input) {
  host::ProcessOptions options = options_;
  options.input = input;
  return Run(name, args, options);
}

host::ProcessResult StoreTest::Run(const std::string& name, const std::vector<std::string>& args,
                                   const host::ProcessOptions& options) {
  std::vector<std::string> argv{BinDir() + "/" + name};
  argv.insert(argv.end(), args.begin(), args.end());
  return host::RunProcess(argv, options);
}

void StoreTest::Host(const std::vector<std::string>& args) {
  host::ProcessResult r = Run("zvhost", args);
  ASSERT_EQ(r.exit_status, 0) << "zvhost failed: " << r.err;
}

std::string StoreTest::WriteFile(const std::string& name, const std::string& text) {
  std::filesystem::path path = dir_ / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

std::string StoreTest::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> StoreTest::Sleeps() {
  std::vector<std::string> lines;
  std::ifstream in(dir_ / "sleeps.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace zarvel::e2e
