/*
 * Gives each test its own store and environment and runs the suite's programs there as child
 * processes. SetUp fills options_ once; Run with an input string works on a copy, so that input
 * does not reach later runs.
 */
#include "tests/e2e_support.h"

#include <cstdlib>
#include <fstream>

namespace zarvel::e2e {

std::string BinDir() { return ZARVEL_BIN_DIR; }

void StoreTest::SetUp() {
  temp_ = std::make_unique<test::TempDir>("e2e");
  dir_ = temp_->path();
  store_ = test::NewStoreLocator(*temp_);
  test::SetTestEnvironment(store_);
  // Has to be set before the loop below, which copies it for the child processes.
  setenv("ZARVEL_SLEEP_LOG", temp_->Path("sleeps.log").c_str(), 1);
  options_.cwd = dir_.string();
  options_.env.clear();
  // Each of these must be set by now, since a string cannot be made from getenv's null.
  for (const char* name : {"ZARVEL_STORE", "ZARVEL_COMPUTERNAME", "ZARVEL_USERNAME",
                           "ZARVEL_SLEEP_SCALE", "ZARVEL_SLEEP_LOG", "ZARVEL_HOST",
                           "ZARVEL_PIPE_LISTEN"})
    options_.env[name] = std::getenv(name);
}

void StoreTest::TearDown() {
  if (HasFailure() && std::getenv("ZARVEL_KEEP_TEST_DIRS") != nullptr) temp_->Keep();
  temp_.reset();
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
  // A failed ASSERT returns from Host alone; the calling test goes on.
  ASSERT_EQ(r.exit_status, 0) << "zvhost failed: " << r.err;
}

std::string StoreTest::WriteFile(const std::string& name, const std::string& text) {
  return temp_->Write(name, text);
}

std::string StoreTest::ReadFile(const std::string& path) { return test::ReadFile(path); }

std::vector<std::string> StoreTest::Sleeps() {
  std::vector<std::string> lines;
  // Without the file the stream fails at once and the result is empty.
  std::ifstream in(dir_ / "sleeps.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace zarvel::e2e
