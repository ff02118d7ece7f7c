// Support for the end-to-end tests: each test gets a fresh store in a temporary
// directory and runs the suite's programs against it as processes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/support/test_store.h"

namespace zarvel::e2e {

// The directory of the built programs (build/bin).
std::string BinDir();

// A fresh store and working directory for one test. Programs started through
// Run() see ZARVEL_STORE set to the store, ZARVEL_COMPUTERNAME to "LOCALPC",
// ZARVEL_USERNAME to "tester" and ZARVEL_SLEEP_SCALE to 0, with ZARVEL_SLEEP_LOG
// naming sleeps.log in the directory. The same settings are made in this process
// so that in-process calls of the host layer see the same store.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the program NAME of build/bin with ARGS.
  host::ProcessResult Run(const std::string& name, const std::vector<std::string>& args,
                          const std::string& input = "");
  host::ProcessResult Run(const std::string& name, const std::vector<std::string>& args,
                          const host::ProcessOptions& options);
  // zvhost ARGS, expected to succeed.
  void Host(const std::vector<std::string>& args);

  // Writes TEXT to the file NAME of the working directory and returns its path.
  std::string WriteFile(const std::string& name, const std::string& text);
  std::string ReadFile(const std::string& path);
  // The lines of sleeps.log: "Sleep 3000" and so on.
  std::vector<std::string> Sleeps();

  std::unique_ptr<test::TempDir> temp_;
  std::filesystem::path dir_;   // the test's temporary directory (working directory)
  std::string store_;           // the store file
  host::ProcessOptions options_;  // the environment every Run uses
};

// A StoreTest whose store holds the file server STORE1, installed.
class FileServerTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Host({"machine", "add", "STORE1"});
    Host({"install", "STORE1"});
  }
};

}  // namespace zarvel::e2e
