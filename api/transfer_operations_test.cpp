/*
 * Runs export, import and copy through kFakeQuotas on FakeServer objects, each holding its
 * definitions and a list of the names set on it. Tests inject failures through the server's
 * fields, then compare the result code, the TransferCounts, the stored definitions and the file on
 * disk. Exports go to a temporary directory, and imports read either a string or such a file.
 * Several tests feed one operation's output to another, so a mismatch between writer and reader
 * shows up too.
 */
#include "api/transfer_operations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "api/transfer_format.h"
#include "api/transfer_test_support.h"
#include "tests/support/test_store.h"

namespace zarvel::api {
namespace {

using testing::FakeServer;
using testing::kFakeQuotas;

class TransferOperationsTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) { return (dir_ / name).string(); }
  // Binary mode keeps CR LF as written, and the temporary stream closes at the end of the
  // statement, so the file is complete before the next call opens it.
  void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int32_t Export(FakeServer* server, const std::string& path, TransferCounts* counts = nullptr) {
    return ExportDefinitions(server->session(), path.c_str(), kFakeQuotas, fields_, counts);
  }
  // Passes the length explicitly, so an empty string arrives as a text of 0 bytes.
  int32_t Import(FakeServer* server, const std::string& text, TransferCounts* counts = nullptr) {
    return ImportText(server->session(), text.data(), text.size(), kFakeQuotas, fields_, counts);
  }

  host::TempStore store_;  // only for its temporary directory
  // Initialised from store_, so it must stay declared after it.
  std::filesystem::path dir_ = store_.dir();
  testing::PlainFieldTexts fields_;
};

TEST_F(TransferOperationsTest, ExportWritesExactlyTheTextAndImportReadsItBack) {
  FakeServer source;
  source.Put("D:/USERS/A", 1000);
  source.Put("D:/USERS/B", 2000);
  std::string path = Path("quotas.txt");
  ASSERT_EQ(Export(&source, path), ZV_OK);
  std::string text = Read(path);
  // Two definitions reserve (2 + 1) * 8192 = 24576 bytes; the file must have been cut back to the
  // text, with no unused tail.
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(text.size(), std::filesystem::file_size(path));
  EXPECT_EQ(text.substr(text.size() - 5), "\t1\t\r\n");  // the last line's end, nothing after
  // 16 is the length of the two titles with their tabs: 9 + 1 + 5 + 1.
  EXPECT_EQ(text.compare(0, 16, "QuotaName\tQuota\t"), 0);
  EXPECT_NE(text.find("\r\nD:/USERS/A\t1000\t"), std::string::npos);

  FakeServer destination;
  ASSERT_EQ(ImportFile(destination.session(), path.c_str(), kFakeQuotas, fields_), ZV_OK);
  // Checked before the lookups below, because [] would add a missing name.
  ASSERT_EQ(destination.definitions.size(), 2u);
  EXPECT_EQ(destination.definitions["D:/USERS/A"].Quota, 1000u);
  EXPECT_EQ(destination.definitions["D:/USERS/B"].Quota, 2000u);
}

TEST_F(TransferOperationsTest, ExportToAnExistingFileLeavesItUntouched) {
  FakeServer source;
  source.Put("A", 1);
  std::string path = Path("exists.txt");
  Write(path, "keep me");
  EXPECT_EQ(Export(&source, path), ZV_CANNOT_CREATE_OUTPUT);
  EXPECT_EQ(Read(path), "keep me");

  // The link's target does not exist. Export must refuse the link itself rather than create the
  // target through it.
  std::string link = Path("link.txt");
  std::filesystem::create_symlink(Path("target.txt"), link);
  EXPECT_EQ(Export(&source, link), ZV_CANNOT_CREATE_OUTPUT);
  EXPECT_FALSE(std::filesystem::exists(Path("target.txt")));
  EXPECT_EQ(Export(&source, Path("no/such/dir.txt")), ZV_CANNOT_CREATE_OUTPUT);
}

TEST_F(TransferOperationsTest, ExportWithoutDefinitionsMakesNoFile) {
  FakeServer empty;
  std::string path = Path("none.txt");
  EXPECT_EQ(Export(&empty, path), ZV_NOTHING_TO_EXPORT);
  EXPECT_FALSE(std::filesystem::exists(path));

  // Here a definition exists but counting it fails; that error is returned before the file is
  // created.
  FakeServer failing;
  failing.Put("A", 1);
  failing.count_error = ZV_SECURITY;
  EXPECT_EQ(Export(&failing, path), ZV_SECURITY);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(TransferOperationsTest, ExportLeavesOutDefinitionsThatCannotBeRead) {
  FakeServer source;
  source.Put("A", 1);
  source.Put("B", 2);
  source.Put("C", 3);
  // The failed get does not stop the enumeration: C is still written and the result stays ZV_OK,
  // so only the counts tell the caller about B.
  source.failing_gets = {"B"};
  std::string path = Path("partial.txt");
  TransferCounts counts;
  ASSERT_EQ(Export(&source, path, &counts), ZV_OK);
  EXPECT_EQ(counts.written, 2u);
  EXPECT_EQ(counts.failed, 1u);
  std::string text = Read(path);
  EXPECT_NE(text.find("\r\nA\t1\t"), std::string::npos);
  EXPECT_EQ(text.find("\r\nB\t"), std::string::npos);
  EXPECT_NE(text.find("\r\nC\t3\t"), std::string::npos);
}

TEST_F(TransferOperationsTest, FailedEnumerationRemovesTheExportFile) {
  FakeServer source;
  source.Put("A", 1);
  source.Put("B", 2);
  // The count still succeeds, so the file has already been created when the enumeration returns
  // -47018. That is not the end code, so the export discards the file with whatever was written.
  source.fail_next_at = 0;
  std::string path = Path("broken.txt");
  EXPECT_EQ(Export(&source, path), -47018);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// One definition reserves (1 + 1) * 8192 = 16384 bytes, while the four texts alone take 4 * 8096 =
// 32384, so the file has to grow while the line is appended.
TEST_F(TransferOperationsTest, ExportGrowsBeyondTheReservedSize) {
  FakeServer source;
  QuotaRecord& r = source.definitions["BIG"];
  // Cleared before initialising because the memcmp at the end covers the whole record, including
  // bytes that InitQuotaRecord leaves alone and those after each text's NUL.
  std::memset(&r, 0, sizeof r);
  InitQuotaRecord(&r);
  for (char* text : {r.UserMachine, r.UserMailAddress, r.AdminMachine, r.AdminMailAddress}) {
    std::memset(text, 'x', 8096);
    text[8096] = '\0';
  }
  std::string path = Path("big.txt");
  ASSERT_EQ(Export(&source, path), ZV_OK);
  std::string text = Read(path);
  EXPECT_GT(text.size(), 2u * transfer_format::kRoomPerLine);
  FakeServer back;
  ASSERT_EQ(Import(&back, text), ZV_OK);
  EXPECT_EQ(std::memcmp(&back.definitions["BIG"], &r, sizeof r), 0);
}

TEST_F(TransferOperationsTest, ImportSkipsEmptyNamesAndCountsFailedSets) {
  FakeServer server;
  server.failing_sets = {"B"};
  TransferCounts counts;
  // Four lines, one for each case: A is stored, the line starting with a tab has no name and is
  // skipped, B's set fails, and C is stored although its line has no LF.
  ASSERT_EQ(Import(&server, "QuotaName\tQuota\t\r\nA\t1\t\r\n\t2\t\r\nB\t3\t\r\nC\t4\t", &counts),
            ZV_OK);
  EXPECT_EQ(server.sets, (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(counts.written, 2u);
  EXPECT_EQ(counts.failed, 1u);
  EXPECT_EQ(counts.skipped, 1u);
}

TEST_F(TransferOperationsTest, ImportOfEmptyOrMissingInput) {
  FakeServer server;
  EXPECT_EQ(Import(&server, "QuotaName\tQuota\t\r\n"), ZV_EMPTY_IMPORT);
  EXPECT_EQ(Import(&server, ""), ZV_EMPTY_IMPORT);
  std::string header_only = Path("header.txt");
  Write(header_only, "QuotaName\tQuota\t\r\n");
  EXPECT_EQ(ImportFile(server.session(), header_only.c_str(), kFakeQuotas, fields_),
            ZV_EMPTY_IMPORT);
  std::string empty = Path("empty.txt");
  Write(empty, "");
  EXPECT_EQ(ImportFile(server.session(), empty.c_str(), kFakeQuotas, fields_), ZV_EMPTY_IMPORT);
  EXPECT_EQ(ImportFile(server.session(), Path("missing.txt").c_str(), kFakeQuotas, fields_),
            ZV_CANNOT_OPEN_INPUT);
  // Covers all five calls above: none of them reached a set.
  EXPECT_TRUE(server.sets.empty());
}

TEST_F(TransferOperationsTest, CopyOverwritesSameNamesAndKeepsOthers) {
  FakeServer source;
  source.Put("A", 10);
  source.Put("B", 20);
  FakeServer destination;
  // B exists on both sides and must end as 20, while Z exists only here and must survive.
  // Overwriting B counts as written, hence 2 written but 3 definitions.
  destination.Put("B", 1);
  destination.Put("Z", 2);
  TransferCounts counts;
  ASSERT_EQ(CopyDefinitions(source.session(), destination.session(), kFakeQuotas, &counts), ZV_OK);
  EXPECT_EQ(counts.written, 2u);
  ASSERT_EQ(destination.definitions.size(), 3u);
  EXPECT_EQ(destination.definitions["A"].Quota, 10u);
  EXPECT_EQ(destination.definitions["B"].Quota, 20u);
  EXPECT_EQ(destination.definitions["Z"].Quota, 2u);
}

TEST_F(TransferOperationsTest, CopyResults) {
  FakeServer empty;
  FakeServer destination;
  destination.Put("Z", 2);
  EXPECT_EQ(CopyDefinitions(empty.session(), destination.session(), kFakeQuotas), ZV_OK);
  EXPECT_TRUE(destination.sets.empty());

  // This source and the destination serve the following steps too, so each injected failure stays
  // in force until it is cleared.
  FakeServer source;
  source.Put("A", 1);
  source.Put("B", 2);
  source.failing_gets = {"A"};
  TransferCounts counts;
  EXPECT_EQ(CopyDefinitions(source.session(), destination.session(), kFakeQuotas, &counts), ZV_OK);
  EXPECT_EQ(destination.sets, (std::vector<std::string>{"B"}));  // nothing set for a failed get
  EXPECT_EQ(counts.failed, 1u);

  source.failing_gets.clear();
  source.fail_next_at = 0;
  EXPECT_EQ(CopyDefinitions(source.session(), destination.session(), kFakeQuotas), -47018);

  // fail_next_at is still 0, so getting ZV_SECURITY instead of -47018 shows that the source's
  // count is checked before its enumeration starts.
  source.count_error = ZV_SECURITY;
  EXPECT_EQ(CopyDefinitions(source.session(), destination.session(), kFakeQuotas), ZV_SECURITY);

  // Only counting fails on this destination. The count before the copy has its result ignored, so
  // the copy goes ahead, and the count at the end supplies the ZV_SECURITY.
  FakeServer unwritable;
  unwritable.count_error = ZV_SECURITY;
  source.count_error = 0;
  // -1 turns the enumeration failure off again, leaving the source without injected errors.
  source.fail_next_at = -1;
  EXPECT_EQ(CopyDefinitions(source.session(), unwritable.session(), kFakeQuotas), ZV_SECURITY);
}

}  // namespace
}  // namespace zarvel::api
