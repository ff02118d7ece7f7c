// Every program on a store that cannot be opened: one line on standard error
// that says why, before the program's own messages, and a failure exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e_support.h"

namespace zarvel::e2e {
namespace {

class UnusableStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Host({"machine", "add", "STORE1"});
    Host({"install", "STORE1"});
  }
  // Runs NAME with ARGS on the store BROKEN and expects it to fail with the
  // reason as the first line on standard error.
  void ExpectReason(const std::string& name, const std::vector<std::string>& args,
                    const std::string& broken, const std::string& reason,
                    const std::string& input = "") {
    host::ProcessOptions options = options_;
    options.env["ZARVEL_STORE"] = broken;
    options.input = input;
    host::ProcessResult r = Run(name, args, options);
    const std::string line = name + ": cannot use the store " + broken + ": " + reason + "\n";
    EXPECT_EQ(r.err.substr(0, line.size()), line) << name << " on " << broken;
    EXPECT_NE(r.exit_status, 0) << name << " on " << broken << "\n" << r.out;
  }
  std::string Garbage() {
    return WriteFile("garbage.db", std::string(4096, 'z') + "not a store at all");
  }
};

TEST_F(UnusableStoreTest, EveryProgramSaysWhyInOneLineAndFails) {
  const std::string garbage = Garbage();
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* input;
  } cases[] = {
      {"zvhost", {"machine", "list"}, ""},
      {"zvservice", {"--machine", "STORE1"}, ""},
      {"zvimport", {"g", "STORE1"}, "header\nD:\\Users\\Staff,5000\n"},
      {"zvreport", {(dir_ / "report.csv").string(), "STORE1"}, ""},
      {"zvquery", {"STORE1", "*"}, ""},
      {"zvdelete", {"STORE1", "*"}, ""},
      {"zvpopfill", {}, "Y\n"},
      {"zvmailfill", {}, "Y\n"},
      {"zvsweep", {}, ""},
      {"quota", {"--list"}, ""},
  };
  for (const Case& c : cases) ExpectReason(c.program, c.args, garbage, "it is not a database", c.input);
}

// The reasons themselves are pinned by platform/store/store_failure_test.cpp.
TEST_F(UnusableStoreTest, ADirectoryIsNamedAsOne) {
  std::string directory = (dir_ / "store.d").string();
  std::filesystem::create_directory(directory);
  ExpectReason("zvhost", {"machine", "list"}, directory, "it is a directory");
  ExpectReason("zvreport", {(dir_ / "report.csv").string(), "STORE1"}, directory,
               "it is a directory");
}

}  // namespace
}  // namespace zarvel::e2e
