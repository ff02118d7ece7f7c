// Every program on a store that cannot be opened: one line on standard error
// that says why, before the program's own messages, and a failure exit status.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e_support.h"

namespace zarvel::e2e {
namespace {

class UnusableStoreTest : public FileServerTest {
 protected:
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
  // A copy of the test's store, its journal folded in, with the root page of
  // TABLE overwritten (when given) and cut to CUT bytes (when not 0): a file
  // that opens but cannot be read, or one that does not open.
  std::string DamagedCopy(const std::string& name, const char* table, uintmax_t cut) {
    sqlite3* db = nullptr;
    int page = 0;
    int page_size = 0;
    EXPECT_EQ(sqlite3_open(store_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size)"
                       " FROM sqlite_schema WHERE name = ?1", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, table != nullptr ? table : "keys", -1, SQLITE_STATIC);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      page = sqlite3_column_int(stmt, 0);
      page_size = sqlite3_column_int(stmt, 1);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    EXPECT_GT(page, 1);
    const std::filesystem::path copy = dir_ / name;
    std::filesystem::copy_file(store_, copy);
    if (table != nullptr) {
      std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(page - 1) * page_size);
      file << std::string(static_cast<size_t>(page_size), 'z');
    }
    if (cut != 0) std::filesystem::resize_file(copy, cut);
    return copy.string();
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
      {"zvctl", {"list", "STORE1"}, ""},
      {"zvctl", {"status"}, ""},
      {"zvmessenger", {"--machine", "STORE1"}, ""},
  };
  for (const Case& c : cases) ExpectReason(c.program, c.args, garbage, "it is not a database", c.input);
}

// The rows of quota --list would look like a user without drives: on a store
// that cannot be used it lists nothing and fails, also when the damage shows
// only after the store opened.
TEST_F(UnusableStoreTest, QuotaListListsNothingFromAStoreItCannotUse) {
  ZARVEL_SKIP_ON_POSTGRES("damages copies of the store file");
  Host({"share", "add", "STORE1", "apps", dir_.string()});
  Host({"drive", "map", "M", "\\\\STORE1\\apps"});
  ASSERT_EQ(Run("quota", {"--list"}).out, "M:\tSTORE1\t\t\t\n");
  std::string directory = (dir_ / "store.d").string();
  std::filesystem::create_directory(directory);
  const uintmax_t size = std::filesystem::file_size(DamagedCopy("whole.db", nullptr, 0));
  struct Case {
    std::string store;
    const char* reason;
  } cases[] = {
      {Garbage(), "it is not a database"},
      {directory, "it is a directory"},
      {DamagedCopy("truncated.db", nullptr, size / 2), "it is damaged"},
      {DamagedCopy("header.db", nullptr, 50), "it is damaged"},
      {DamagedCopy("keys.db", "keys", 0), "it is damaged"},
      {DamagedCopy("values.db", "reg_values", 0), "it is damaged"},
      // Not made for a program that only reads: a new store lists nothing.
      {(dir_ / "missing.db").string(), "it does not exist"},
      {(dir_ / "no-such-dir" / "store.db").string(), "it does not exist"},
  };
  for (const Case& c : cases) {
    host::ProcessOptions options = options_;
    options.env["ZARVEL_STORE"] = c.store;
    host::ProcessResult r = Run("quota", {"--list"}, options);
    const std::string line = "quota: cannot use the store " + c.store + ": " + c.reason + "\n";
    EXPECT_EQ(r.err.substr(0, line.size()), line) << r.err;
    EXPECT_EQ(r.out, "") << c.store;
    EXPECT_EQ(r.exit_status, 1) << c.store;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.db"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no-such-dir"));
}

// A store whose values cannot be read is not a store of default definitions:
// the definitions' keys are listed, but reading one fails and says so.
TEST_F(UnusableStoreTest, DefinitionsThatCannotBeReadAreNotShownAsDefaults) {
  ZARVEL_SKIP_ON_POSTGRES("damages copies of the store file");
  Host({"share", "add", "STORE1", "apps", dir_.string()});
  ASSERT_EQ(Run("zvctl", {"new", "STORE1", "\\\\STORE1\\apps", "quota=5000"}).exit_status, 0);
  host::ProcessOptions options = options_;
  options.env["ZARVEL_STORE"] = DamagedCopy("values.db", "reg_values", 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", "STORE1"},
        std::vector<std::string>{"show", "STORE1", "\\\\STORE1\\apps"}}) {
    host::ProcessResult r = Run("zvctl", args, options);
    EXPECT_EQ(r.err, "zvctl: STORE1: reading \\\\STORE1\\apps failed: error 1009\n") << args[0];
    EXPECT_EQ(r.out.find("yes"), std::string::npos) << args[0] << ": " << r.out;
    EXPECT_NE(r.exit_status, 0) << args[0];
  }
  host::ProcessResult status = Run("zvctl", {"status", "STORE1", "--json"}, options);
  EXPECT_NE(status.out.find("\"error\": \"reading \\\\\\\\STORE1\\\\apps failed: error 1009\""),
            std::string::npos) << status.out;
  EXPECT_NE(status.out.find("\"limit\": null"), std::string::npos) << status.out;
  const std::string page = (dir_ / "report.html").string();
  host::ProcessResult report = Run("zvctl", {"report", "--html", page, "STORE1"}, options);
  EXPECT_EQ(report.err, "zvctl: STORE1: reading \\\\STORE1\\apps failed: error 1009\n");
  EXPECT_EQ(report.exit_status, 2);
  EXPECT_NE(ReadFile(page).find("Not read: STORE1: reading"), std::string::npos);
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
