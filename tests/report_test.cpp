// End-to-end tests of zvreport, zvquery and zvsweep: machines made with zvhost,
// performance objects published in-process through the host layer's publisher.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/background_process.h"
#include "platform/perf/perf_data.h"
#include "platform/registry/registry.h"
#include "platform/store/machines.h"
#include "platform/text/text.h"
#include "tests/e2e_support.h"

namespace zarvel::e2e {
namespace {

using host::PerfInstance;

// Runs the report, query and sweep programs as child processes against machines built for each
// test, and compares their output, files and exit status with exact expected text. A test first
// makes its machines, then gives them data along two separate paths: instances of the "Quotas"
// performance object, which carry quota and size, and definition keys in the registry. The report
// prints only instances that also have a key, while the query needs no key and selects by pattern.
// Later tests replace the in-process publisher with real service processes, so the sizes then come
// from files on a test disk.
constexpr const char* kNotice = "Copyright (C) 1996-1999 Tarnwick Software. All rights reserved.";
// Values in a published instance are matched to these names by position, so this order and the one
// PublishQuotas writes must change together.
const std::vector<std::string> kQuotaCounters = {"Current Size", "Quota Limit"};
// The rule above zvquery's summary.
const char* kRuleLine = "\n----------------------------------------------------------\n";

// Machine, PublishQuotas and Define are separate steps so that a test can leave one out: an
// instance without a key, or a machine with nothing published. The machine has to exist before the
// other two, since both address it by name and assert success.
class ReportTest : public StoreTest {
 protected:
  // Publishes the "Quotas" object on MACHINE: one instance per (path, quota, size),
  // as 32-bit counters, as a publisher other than zvservice may write them: they
  // read and print as they always have (a top bit set prints negative).
  void PublishQuotas(const std::string& machine,
                     const std::vector<std::tuple<std::string, DWORD, DWORD>>& objects) {
    // Filled in by the registration and passed on to the publishing call, which ties the instances
    // to the object. A failed ASSERT in this helper leaves only the helper; the calling test goes
    // on.
    DWORD index = 0;
    ASSERT_EQ(host::RegisterPerfObject(machine, "Quotas", kQuotaCounters, &index), 0u);
    std::vector<PerfInstance> instances;
    // The tuple holds quota before size, but the instance wants size first, as in kQuotaCounters.
    // {"D:\\USERS\\SALES", 80000, 25400} is published as {25400, 80000}.
    for (const auto& [path, quota, size] : objects) instances.push_back({path, {size, quota}});
    ASSERT_EQ(host::PublishPerfInstances(machine, index, instances), 0u);
  }

  // Gives MACHINE a definition key for the quota object PATH.
  void Define(const std::string& machine, std::string path) {
    // A backslash separates levels in a registry path, so the object's own backslashes become
    // slashes and D:\USERS\SALES is one key named D:/USERS/SALES. PATH is passed by value, which
    // leaves the caller's string as it was.
    for (char& c : path)
      if (c == '\\') c = '/';
    HKEY root = nullptr;
    ASSERT_EQ(RegConnectRegistryA(machine.c_str(), HKEY_LOCAL_MACHINE, &root), 0);
    HKEY key = nullptr;
    std::string name = "SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas\\" + path;
    // The call opens the key if it is already there, so defining an object twice does no harm. No
    // value is written: the key's presence alone makes the report include the object.
    ASSERT_EQ(
        RegCreateKeyExA(root, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        0);
    RegCloseKey(key);
    RegCloseKey(root);
  }

  // Without a domain the option is left out altogether rather than passed empty; such a machine is
  // listed under WORKGROUP by the sweep.
  void Machine(const std::string& name, const std::string& domain = "") {
    if (domain.empty())
      Host({"machine", "add", name});
    else
      Host({"machine", "add", name, "--domain", domain});
    // This does not make the sweep find the product. SweepOfTwoDomains installs STORE2 this way
    // and still expects "No ZV installed" there, because the sweep goes by the service that is
    // added separately.
    Host({"install", name});
  }
};

// Compared as a whole, so each tab, blank and line feed counts. The first literal is made a
// std::string because two character pointers cannot be added with +.
const std::string kReportUsage =
    std::string("\n\nZarvel(TM) Usage Reporting Utility V4.1F.\n") + kNotice + "\n" +
    "-------------------------------------------\n"
    "\nUsage:\tZVREPORT outputfilename servername1 servername2 servername3 ...\n\n"
    "\tRetrieves all quotas and their current sizes from the specified list of\n\tservers and "
    "prints them to the specified file."
    " The file contains comma\n\tseparated values for easy importing to spreadsheet programs etc."
    "\n\nExample of usage:   ZVREPORT  MyQuotas.Dat  STORE_4  STORE_5\n\n"
    "Example of output:\n"
    "\tSTORE_4, D:\\USERS\\SALES, 80000, 25400\n"
    "\tSTORE_4, D:\\USERS\\TRAINEE, 80000, 66300\n\n";

// Expected on standard output when the object argument is missing. The blank after DEP1* and the
// three line feeds before "Supply" belong to the text.
const std::string kQueryUsage = std::string("\n\nZarvel(TM) Quota Query Utility V4.1E.\n") +
                                kNotice + "\n" +
                                "-----------------------------------------------\n"
                                "Queries the quota and current size on a defined quota object."
                                "\n\nUsage:\tZVQUERY  server_name  quota_object [/C]"
                                "\n\nExamples of usage:    ZVQUERY  STORE2  D:\\Users\\DEP1* \n\n"
                                "                      ZVQUERY  STORE2  D:\\Users\\Guest  /C\n\n"
                                "\nSupply the optional /C switch to output data comma separated.\n";

// An output file name with no server after it counts as too few arguments, just like an empty
// command line. Both print the usage text and still exit with 0.
TEST_F(ReportTest, ReportUsageWithoutServers) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"out.csv"}}) {
    host::ProcessResult r = Run("zvreport", args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, kReportUsage);
  }
  // The arguments are checked before the output file is opened, so a mistyped command leaves no
  // empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.csv"));
}

// STORE1 is there and online, which leaves the missing directory as the one cause of failure. The
// expected output has no "Retrieving" line: the file is opened before a server is contacted.
TEST_F(ReportTest, ReportCannotCreateOutputFile) {
  Machine("STORE1");
  host::ProcessResult r = Run("zvreport", {"no/such/dir/out.csv", "STORE1"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "Error: Could not create output file: no/such/dir/out.csv\n");
}

// Four kinds of server in one run: one with data, one with no "Quotas" object, one offline and one
// unknown. A server that fails gets its message and the run goes on to the next, with exit status
// 0 at the end.
TEST_F(ReportTest, ReportOverSeveralServers) {
  Machine("STORE1");
  Machine("STORE2");
  Machine("STORE3");
  Host({"machine", "offline", "STORE3"});
  // The percent sign in a name must come out unchanged, which it would not if the name were used
  // as a format string. The quota 0x80000000 has only the top bit set and prints as the signed
  // value -2147483648.
  PublishQuotas("STORE1", {{"D:\\USERS\\SALES", 80000, 25400},
                           {"D:\\USERS\\GONE", 1000, 10},  // no definition: left out
                           {"D:\\USERS\\100%", 0x80000000u, 7},
                           {"D:\\USERS\\TRAINEE", 80000, 66300}});
  Define("STORE1", "D:\\USERS\\SALES");
  Define("STORE1", "D:\\USERS\\100%");
  Define("STORE1", "D:\\USERS\\TRAINEE");
  // The server is typed as store1, but the messages and the file both show STORE1: the report
  // upper-cases server names before using them.
  host::ProcessResult r = Run("zvreport", {"usage.csv", "store1", "STORE2", "STORE3", "NOSUCH"});
  EXPECT_EQ(r.exit_status, 0);
  // Each server's text starts with a line feed and ends without one; a single line feed closes the
  // run. ReportOverManyServersSaysWhatEachServerAloneSays relies on this when it joins the outputs
  // of separate runs.
  EXPECT_EQ(r.out,
            "\nRetrieving data from STORE1 \nConnected OK to STORE1.done."
            "\nRetrieving data from STORE2 \nConnected OK to STORE2."
            "ERROR: NO QUOTAS AVAILABLE ON STORE2."
            "\nRetrieving data from STORE3 ERROR: COULD NOT CONNECT TO STORE3 (NTERR 53)."
            "\nRetrieving data from NOSUCH ERROR: COULD NOT CONNECT TO NOSUCH (NTERR 53).\n");
  // Rows keep the order in which the instances were published, with quota before size, and each
  // ends in CR LF.
  EXPECT_EQ(ReadFile((dir_ / "usage.csv").string()),
            "STORE1,D:\\USERS\\SALES,80000,25400\r\n"
            "STORE1,D:\\USERS\\100%,-2147483648,7\r\n"
            "STORE1,D:\\USERS\\TRAINEE,80000,66300\r\n");
}

// More servers than zvreport reads ahead at once, of every kind: the report
// over all of them is what each server's report alone says, in argument order.
TEST_F(ReportTest, ReportOverManyServersSaysWhatEachServerAloneSays) {
  // The first argument is the output file, which is why the loop over single servers below starts
  // at index 1.
  std::vector<std::string> args = {"all.csv"};
  for (int i = 0; i < 104; ++i) {
    const std::string name = "BATCH" + std::to_string(i);
    ASSERT_EQ(host::AddMachine(name, ""), 0u);
    // The remainder picks the kind of server, so the kinds alternate along the argument list
    // instead of standing in blocks. Remainders 3 and 4 both reach the default branch and make up
    // the servers with rows to report.
    switch (i % 5) {
      case 0:  // nothing published
        break;
      case 1:
        ASSERT_EQ(host::SetMachineOnline(name, false), 0u);
        break;
      case 2:  // published, no definitions at all
        PublishQuotas(name, {{"D:\\USERS\\A", 100, 1}});
        break;
      default:
        // The size is the machine's own number, so rows that end up under the wrong server show as
        // a difference: BATCH3 must report 3 and BATCH104 would report 104.
        PublishQuotas(name, {{"D:\\USERS\\A", 100, static_cast<DWORD>(i)},
                             {"D:\\Users\\b", 200, 2},
                             {"D:\\USERS\\UNDEFINED", 300, 3}});
        // The keys differ from the published names in letter case and must still match. UNDEFINED
        // gets no key and must not appear in the file.
        Define(name, "d:\\users\\a");
        Define(name, "D:\\USERS\\B");
    }
    // Even numbers are typed in lower case, as batch0 beside BATCH1, so upper-casing is exercised
    // all along the list.
    args.push_back(i % 2 ? name : host::LowerCase(name));
    // BATCH0 to BATCH50 are servers 1 to 51, which puts the unknown name in place 52, among
    // servers that answer.
    if (i == 50) args.push_back("NOSUCH");
    if (i == 99) args.push_back("batch3");  // once more, in the next batch
  }
  host::ProcessResult all = Run("zvreport", args);
  ASSERT_EQ(all.exit_status, 0) << all.err;
  std::string out, csv;
  for (size_t i = 1; i < args.size(); ++i) {
    // Each single run writes to the same alone.csv, so its content has to be collected before the
    // next run replaces it.
    host::ProcessResult alone = Run("zvreport", {"alone.csv", args[i]});
    ASSERT_EQ(alone.exit_status, 0) << args[i];
    // An empty output would make size() - 1 below wrap around to a huge value.
    ASSERT_FALSE(alone.out.empty());
    out += alone.out.substr(0, alone.out.size() - 1);  // each ends the run with a line feed
    csv += ReadFile((dir_ / "alone.csv").string());
  }
  // The line feed cut from each single output is added back once, as the combined run prints it
  // only at its end.
  EXPECT_EQ(all.out, out + "\n");
  EXPECT_EQ(ReadFile((dir_ / "all.csv").string()), csv);
  // The comparisons above would also hold if both sides were wrong in the same way, for instance
  // both empty. This pins down real rows: BATCH3 with size 3, and its second object in the letter
  // case of the published name, not of the key.
  EXPECT_NE(csv.find("BATCH3,D:\\USERS\\A,100,3\r\nBATCH3,D:\\Users\\b,200,2\r\n"),
            std::string::npos);
}

// A field is put in double quotes when it holds a comma, a double quote, a CR or an LF, and a
// double quote inside it is doubled. Other fields stay bare, so ordinary reports keep their form.
TEST_F(ReportTest, FieldsWithACommaQuoteOrLineEndAreQuoted) {
  // An object named "D:\Users\Smith, John" once made a line of five fields.
  Machine("STORE1");
  // One plain name as a control, then one name for each character that forces quoting.
  const std::vector<std::string> objects = {"D:\\USERS\\SALES", "D:\\Users\\Smith, John",
                                            "D:\\Users\\say \"hi\"", "D:\\Users\\a\rb",
                                            "D:\\Users\\c\nd"};
  std::vector<std::tuple<std::string, DWORD, DWORD>> published;
  for (const std::string& object : objects) {
    published.emplace_back(object, 80000, 100);
    Define("STORE1", object);
  }
  PublishQuotas("STORE1", published);
  ASSERT_EQ(Run("zvreport", {"usage.csv", "STORE1"}).exit_status, 0);
  // Text mode: the line feed inside the quoted field becomes CR LF too.
  EXPECT_EQ(ReadFile((dir_ / "usage.csv").string()),
            "STORE1,D:\\USERS\\SALES,80000,100\r\n"
            "STORE1,\"D:\\Users\\Smith, John\",80000,100\r\n"
            "STORE1,\"D:\\Users\\say \"\"hi\"\"\",80000,100\r\n"
            "STORE1,\"D:\\Users\\a\rb\",80000,100\r\n"
            "STORE1,\"D:\\Users\\c\r\nd\",80000,100\r\n");
  // The query applies the same quoting, but on standard output the line feed in the last name
  // stays a bare LF, whereas the report's file gets CR LF. The percentage is cut to a whole
  // number: 100 of 80000 is 0.125 and prints as 0.
  host::ProcessResult r = Run("zvquery", {"STORE1", "*", "/C"});
  EXPECT_EQ(r.out,
            "\nObject, Quota, Current Size, Percent Used"
            "\nD:\\USERS\\SALES, 80000, 100, 0"
            "\n\"D:\\Users\\Smith, John\", 80000, 100, 0"
            "\n\"D:\\Users\\say \"\"hi\"\"\", 80000, 100, 0"
            "\n\"D:\\Users\\a\rb\", 80000, 100, 0"
            "\n\"D:\\Users\\c\nd\", 80000, 100, 0" +
                std::string(kRuleLine) + "Reported 5 quota(s) of 5 available quota(s) on STORE1.\n");
  // The labelled form shows the name as it is.
  r = Run("zvquery", {"STORE1", "D:\\Users\\Smith, John"});
  // 36 is the length of the expected start: 10 characters up to the name, 20 for the name, a line
  // feed and the 5 of "Quota".
  EXPECT_EQ(r.out.substr(0, 36), "\nObject\t: D:\\Users\\Smith, John\nQuota");
}

// Opening /dev/full works but writes to it fail for lack of space, which separates a failed write
// from the failed open in ReportCannotCreateOutputFile.
TEST_F(ReportTest, AnOutputFileThatCannotBeWrittenIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  Machine("STORE1");
  PublishQuotas("STORE1", {{"D:\\USERS\\SALES", 80000, 25400}});
  Define("STORE1", "D:\\USERS\\SALES");
  // STORE1 is named twice, yet the expected text has one retrieval: the failed write ends the run
  // before the second server is asked.
  host::ProcessResult r = Run("zvreport", {"/dev/full", "STORE1", "STORE1"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out,
            "\nRetrieving data from STORE1 \nConnected OK to STORE1.done."
            "\nError: Could not write output file: /dev/full\n");
  // Nothing to write is no failure.
  Machine("STORE2");
  // STORE2 has no quotas, so no byte is written to the full device and the run counts as a
  // success.
  r = Run("zvreport", {"/dev/full", "STORE2"});
  EXPECT_EQ(r.exit_status, 0);
}

// A registered object that yields no rows ends in a plain "done.". The message "NO QUOTAS
// AVAILABLE" is for servers where "Quotas" was not registered, as with STORE2 in
// ReportOverSeveralServers.
TEST_F(ReportTest, QuotasWithoutCurrentSizeOrInstancesReportNothing) {
  Machine("STORE1");
  Machine("STORE2");
  DWORD index = 0;
  // "Quotas" is in the name table but has no "Current Size" counter.
  ASSERT_EQ(host::RegisterPerfObject("STORE1", "Quotas", {"Size", "Limit"}, &index), 0u);
  ASSERT_EQ(host::PublishPerfInstances("STORE1", index, {{"D:\\A", {1, 2}}}), 0u);
  // Registered, nothing published.
  ASSERT_EQ(host::RegisterPerfObject("STORE2", "Quotas", kQuotaCounters, &index), 0u);
  host::ProcessResult r = Run("zvreport", {"out.csv", "STORE1", "STORE2"});
  EXPECT_EQ(r.out,
            "\nRetrieving data from STORE1 \nConnected OK to STORE1.done."
            "\nRetrieving data from STORE2 \nConnected OK to STORE2.done.\n");
  EXPECT_EQ(ReadFile((dir_ / "out.csv").string()), "");
}

// One argument is one too few. No machine is made here, as the usage text comes before an attempt
// to connect.
TEST_F(ReportTest, QueryUsage) {
  host::ProcessResult r = Run("zvquery", {"STORE1"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kQueryUsage);
}

// No object here has a definition key: the query reports what is published, unlike the report.
// Both counts in the summary come from the published instances, first those that matched, then
// all.
TEST_F(ReportTest, QueryPatterns) {
  Machine("STORE2");
  // The numbers pick out the edge cases of the percentage: 300 of 200 gives 150, above the quota;
  // a quota of 0 gives 0 instead of a division by zero; 4000000000 is past the signed 32-bit range
  // and prints as -294967296, yet the two equal values still give 100.
  PublishQuotas("STORE2", {{"D:\\USERS\\DEP1", 1000, 250},
                           {"d:\\users\\dep12", 200, 300},
                           {"D:\\Users\\DEP2", 0, 5},
                           {"D:\\Users\\Guest", 4000000000u, 4000000000u}});
  // The status is 0 when at least one object is reported and 2 when none is. A star counts as a
  // wildcard at the end of a pattern but not at its start, and without one the whole name must
  // match, so DEP1 does not find dep12. Arguments go by position: /C in first place is taken for
  // the server name.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"STORE2", "D:\\Users\\DEP1*"},
       0,
       "\nObject\t: D:\\USERS\\DEP1\nQuota\t: 1000 Bytes\nCurrent\t: 250 Bytes\nUsed%\t: 25 %\n"
       "\nObject\t: d:\\users\\dep12\nQuota\t: 200 Bytes\nCurrent\t: 300 Bytes\nUsed%\t: 150 %\n" +
           std::string(kRuleLine) + "Reported 2 quota(s) of 4 available quota(s) on STORE2.\n"},
      {{"store2", "d:\\users\\dep2"},
       0,
       "\nObject\t: D:\\Users\\DEP2\nQuota\t: 0 Bytes\nCurrent\t: 5 Bytes\nUsed%\t: 0 %\n" +
           std::string(kRuleLine) + "Reported 1 quota(s) of 4 available quota(s) on store2.\n"},
      {{"STORE2", "*", "/c"},
       0,
       "\nObject, Quota, Current Size, Percent Used"
       "\nD:\\USERS\\DEP1, 1000, 250, 25\nd:\\users\\dep12, 200, 300, 150\nD:\\Users\\DEP2, 0, 5, 0"
       "\nD:\\Users\\Guest, -294967296, -294967296, 100" +
           std::string(kRuleLine) + "Reported 4 quota(s) of 4 available quota(s) on STORE2.\n"},
      {{"/C", "STORE2", "D:\\Users\\Guest"},
       2,
       "ERROR: COULD NOT CONNECT TO /C (NTERR 53)." + std::string(kRuleLine) +
           "Reported 0 quota(s) of 0 available quota(s) on /C.\n"},
      {{"STORE2", "D:\\Users\\DEP1"},
       0,
       "\nObject\t: D:\\USERS\\DEP1\nQuota\t: 1000 Bytes\nCurrent\t: 250 Bytes\nUsed%\t: 25 %\n" +
           std::string(kRuleLine) + "Reported 1 quota(s) of 4 available quota(s) on STORE2.\n"},
      {{"STORE2", "D:\\Nothing*", "/C"},
       2,
       std::string(kRuleLine) + "Reported 0 quota(s) of 4 available quota(s) on STORE2.\n"},
      {{"STORE2", "*D:\\Users\\DEP2"},
       2,
       std::string(kRuleLine) + "Reported 0 quota(s) of 4 available quota(s) on STORE2.\n"},
  };
  for (const Case& c : cases) {
    host::ProcessResult r = Run("zvquery", c.args);
    // Each case has at least two arguments, so args[1] is there to tell the cases apart in a
    // failure message.
    EXPECT_EQ(r.exit_status, c.status) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
  }
}

// Names beyond ASCII: the server upper-cased by Unicode rules, objects matched in
// any letter case, instance names back from UTF-16 as they were published.
TEST_F(ReportTest, NonAsciiServerAndObjectNames) {
  // Names are written as UTF-8 bytes in hex escapes. An escape takes in all hex digits that follow
  // it, so a name with a digit or a letter from A to F right after one needs its literal split.
  Machine("ST\xC3\x96RE1");  // STÖRE1
  PublishQuotas("ST\xC3\x96RE1", {{"D:\\USERS\\J\xC3\x89R\xC3\x94ME", 1000, 250},  // JÉRÔME
                                   {"D:\\Users\\Zo\xC3\xAB", 200, 20},               // Zoë
                                   {"D:\\Users\\\xCE\xA9", 10, 1}});                 // Ω, no definition
  // Both keys use the other letter case for the accented letters too, so a match by ASCII rules
  // alone would drop these rows from the report.
  Define("ST\xC3\x96RE1", "d:\\users\\j\xC3\xA9r\xC3\xB4me");
  Define("ST\xC3\x96RE1", "D:\\USERS\\ZO\xC3\x8B");
  host::ProcessResult r = Run("zvreport", {"usage.csv", "st\xC3\xB6re1"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "\nRetrieving data from ST\xC3\x96RE1 \nConnected OK to ST\xC3\x96RE1.done.\n");
  EXPECT_EQ(ReadFile((dir_ / "usage.csv").string()),
            "ST\xC3\x96RE1,D:\\USERS\\J\xC3\x89R\xC3\x94ME,1000,250\r\n"
            "ST\xC3\x96RE1,D:\\Users\\Zo\xC3\xAB,200,20\r\n");

  // Each pattern finds exactly one of the three instances. The object without a key is missing
  // from the report above but is found here.
  struct Case {
    std::string pattern, out;
  } const cases[] = {
      {"d:\\users\\ZO\xC3\x8B", "\nD:\\Users\\Zo\xC3\xAB, 200, 20, 10"},
      {"D:\\users\\j\xC3\xa9*", "\nD:\\USERS\\J\xC3\x89R\xC3\x94ME, 1000, 250, 25"},
      {"d:\\users\\\xCF\x89", "\nD:\\Users\\\xCE\xA9, 10, 1, 10"},  // ω finds Ω
  };
  for (const Case& c : cases) {
    // The summary repeats the server name as typed, in lower case, where the report printed it in
    // upper case.
    r = Run("zvquery", {"st\xC3\xB6re1", c.pattern, "/c"});
    EXPECT_EQ(r.exit_status, 0) << c.pattern;
    EXPECT_EQ(r.out, "\nObject, Quota, Current Size, Percent Used" + c.out + kRuleLine +
                         "Reported 1 quota(s) of 3 available quota(s) on st\xC3\xB6re1.\n")
        << c.pattern;
  }
}

// A server that cannot be reached and a server without the object differ only in the error text;
// both give status 2 and a summary of 0 of 0. The %s in the first name must be printed literally.
TEST_F(ReportTest, QueryReaderErrors) {
  Machine("STORE1");
  host::ProcessResult r = Run("zvquery", {"NOSUCH%s", "*"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "ERROR: COULD NOT CONNECT TO NOSUCH%s (NTERR 53)." + std::string(kRuleLine) +
                       "Reported 0 quota(s) of 0 available quota(s) on NOSUCH%s.\n");
  r = Run("zvquery", {"store1", "*"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "ERROR: NO QUOTAS AVAILABLE ON store1." + std::string(kRuleLine) +
                       "Reported 0 quota(s) of 0 available quota(s) on store1.\n");
}

// The reader gives up on a name table larger than its buffer and reports error 234, the Windows
// code for more data being available, instead of working with a part of it.
TEST_F(ReportTest, CounterNamesLargerThanTheReadersBuffer) {
  Machine("STORE1");
  // 30 objects of 31 names of some 240 characters: more than the reader's 200000 bytes.
  for (int i = 0; i < 30; ++i) {
    std::vector<std::string> names;
    // The letters repeat after 26 names, so the number at the end keeps names 0 and 26 apart. One
    // object's names come to 7492 characters and 30 objects to 224760, past the limit even at one
    // byte a character.
    for (int c = 0; c < 31; ++c)
      names.push_back(std::string(240, 'a' + c % 26) + std::to_string(c));
    DWORD index = 0;
    ASSERT_EQ(host::RegisterPerfObject("STORE1", "Object" + std::to_string(i), names, &index), 0u);
  }
  host::ProcessResult r = Run("zvreport", {"out.csv", "STORE1"});
  EXPECT_EQ(r.out,
            "\nRetrieving data from STORE1 \nConnected OK to STORE1."
            "ERROR: COULD NOT RETRIEVE COUNTER NAMES FROM STORE1 (ERROR 234).\n");
}

const char* kSweepHead =
    "\nZarvel(TM) Network Sweeper Copyright (C) 1996-1999 Tarnwick Software. All rights reserved."
    "\n================================================================";
// Starts with a line feed and ends without one, as the text that follows brings its own.
const char* kSweepRule = "\n================================================================";

// Domains are listed in alphabetical order and compared in any letter case, so "Tarnwick" joins
// TARNWICK. The service name is matched the same way, "zarvel" counting as installed, while
// "Other" does not count. LOCALPC is not made here but is there from the start, which brings the
// total to five.
TEST_F(ReportTest, SweepOfTwoDomains) {
  Machine("STORE1", "TARNWICK");
  Machine("STORE2", "TARNWICK");
  Machine("STORE3", "Tarnwick");
  Machine("ZETA", "BRANCH");
  Host({"machine", "offline", "STORE3"});
  Host({"service", "add", "STORE1", "Zarvel"});
  Host({"service", "add", "ZETA", "zarvel"});
  Host({"service", "add", "STORE2", "Other"});
  host::ProcessResult r = Run("zvsweep", {});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, std::string(kSweepHead) +
                       "\nNetwork Type: Zarvel Host Network\n"
                       "\n\nSweeping Domain: BRANCH\n"
                       "========================================================="
                       "\n\tContacting: ZETA...\t ZV installed."
                       "\n\nSweeping Domain: TARNWICK\n"
                       "========================================================="
                       "\n\tContacting: STORE1...\t ZV installed."
                       "\n\tContacting: STORE2...\t No ZV installed."
                       "\n\tContacting: STORE3...\t Error connecting SCM (1722)."
                       "\n\nSweeping Domain: WORKGROUP\n"
                       "========================================================="
                       "\n\tContacting: LOCALPC...\t No ZV installed." +
                       kSweepRule +
                       "\nNumber of checked machines.............5"
                       "\nNumber of installed Zarvels............2"
                       "\nNumber of errors when checking.........1"
                       "\nTotal Error Sum........................0xc0d90005\n");
}

// STORE1 is added without a domain and so shares WORKGROUP with LOCALPC. An offline machine counts
// as checked and as an error, and one such error makes the exit status 1.
TEST_F(ReportTest, SweepCountsOfflineMachinesAsErrors) {
  Host({"machine", "add", "STORE1"});
  Host({"machine", "offline", "STORE1"});
  host::ProcessResult r = Run("zvsweep", {});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, std::string(kSweepHead) +
                       "\nNetwork Type: Zarvel Host Network\n"
                       "\n\nSweeping Domain: WORKGROUP\n"
                       "========================================================="
                       "\n\tContacting: LOCALPC...\t No ZV installed."
                       "\n\tContacting: STORE1...\t Error connecting SCM (1722)." +
                       kSweepRule +
                       "\nNumber of checked machines.............2"
                       "\nNumber of installed Zarvels............0"
                       "\nNumber of errors when checking.........1"
                       "\nTotal Error Sum........................0xc0dc0002\n");
}

// Two machines served by real zvservice processes, which measure their disks.
class ReportServiceTest : public ReportTest {
 protected:
  // The process objects go first, so the services are let go before the base class takes down the
  // setup they run on.
  void TearDown() override {
    services_.clear();
    ReportTest::TearDown();
  }

  // A disk D: for MACHINE holding FILES (path below the root, bytes).
  void Disk(const std::string& machine, const std::vector<std::pair<std::string, size_t>>& files) {
    std::filesystem::path root = dir_ / (machine + "-d");
    for (const auto& [name, bytes] : files) {
      std::filesystem::create_directories((root / name).parent_path());
      std::ofstream(root / name, std::ios::binary) << std::string(bytes, 'x');
    }
    // Needed when FILES is empty: the loop then creates nothing, and the disk would point to a
    // directory that is not there.
    std::filesystem::create_directories(root);
    Host({"disk", "add", machine, "D", root.string()});
  }

  void StartService(const std::string& machine) {
    std::string out = (dir_ / (machine + ".out")).string();
    // An interval of 60000 ms keeps the next timed round a minute away, so a change seen sooner
    // must come from something other than the timer.
    services_.push_back(host::BackgroundProcess::Start(
        {BinDir() + "/zvservice", "--machine", machine, "--interval", "60000"}, options_, out,
        (dir_ / (machine + ".err")).string()));
    ASSERT_NE(services_.back(), nullptr);
    // It serves at once and measures beside it: the sizes are there after its
    // first round.
    for (int i = 0; i < 1000 && ReadFile(out).find("measured") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above also ends after 1000 waits of 10 ms, so the word is looked for once more to
    // tell success from a timeout.
    ASSERT_NE(ReadFile(out).find("measured"), std::string::npos);
  }

  // zvquery's output for ARGS once it equals EXPECTED, or after five seconds.
  std::string QueryUntil(const std::vector<std::string>& args, const std::string& expected) {
    std::string out;
    // 250 waits of 20 ms make the five seconds, without the time the queries take. On a timeout
    // the last output is returned, so the caller's comparison shows what differed.
    for (int i = 0; i < 250; ++i) {
      out = Run("zvquery", args).out;
      if (out == expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return out;
  }

  // Kept in the order they were started, so back() is the service started last.
  std::vector<std::unique_ptr<host::BackgroundProcess>> services_;
};

TEST_F(ReportServiceTest, ReportsTheSizesTheServicesMeasure) {
  Machine("STORE1");
  Machine("STORE2");
  // The size of a quota object covers its subdirectories: 1200 + 34 gives the 1234 expected for
  // D:\Users\Staff.
  Disk("STORE1", {{"Users/Staff/plan.doc", 1200}, {"Users/Staff/sub/x.xls", 34}});
  Disk("STORE2", {{"users/bob/notes.txt", 900}});
  // Both quotas are stored before the services start, so the first round, which StartService waits
  // for, already covers them.
  ASSERT_EQ(
      Run("zvexample", {"STORE1", "set", "quota", "D:\\Users\\Staff", "Quota=5000"}).exit_status,
      0);
  ASSERT_EQ(Run("zvexample", {"STORE2", "set", "quota", "D:\\users\\bob", "Quota=600"}).exit_status,
            0);
  StartService("STORE1");
  StartService("STORE2");
  host::ProcessResult r = Run("zvreport", {"usage.csv", "STORE1", "store2"});
  EXPECT_EQ(r.out,
            "\nRetrieving data from STORE1 \nConnected OK to STORE1.done."
            "\nRetrieving data from STORE2 \nConnected OK to STORE2.done.\n");
  EXPECT_EQ(ReadFile((dir_ / "usage.csv").string()),
            "STORE1,D:\\Users\\Staff,5000,1234\r\nSTORE2,D:\\users\\bob,600,900\r\n");

  // A set through the service is published at once, not at the next interval;
  // a size of 4 GiB or more publishes whole.
  std::filesystem::path big = dir_ / "STORE2-d" / "users" / "big";
  std::filesystem::create_directories(big);
  std::ofstream(big / "sparse.img").close();
  // The file grows to 5 GiB, 5368709120 bytes, without data being written. Kept in 32 bits, that
  // size would come out as 1 GiB.
  std::filesystem::resize_file(big / "sparse.img", 5ull << 30);
  ASSERT_EQ(Run("zvexample", {"STORE2", "set", "quota", "D:\\users\\big", "Quota=4294967295"})
                .exit_status,
            0);
  const std::string expected =
      "\nObject, Quota, Current Size, Percent Used\nD:\\users\\big, 4294967295, 5368709120, 125" +
      std::string(kRuleLine) + "Reported 1 quota(s) of 2 available quota(s) on STORE2.\n";
  // Repeated until it fits, since the set may return before the new object has been measured.
  EXPECT_EQ(QueryUntil({"STORE2", "D:\\USERS\\BIG", "/c"}, expected), expected);

  // Stopped, the service withdraws its instances.
  services_.back()->Terminate();
  EXPECT_EQ(services_.back()->Wait(), 0);
  r = Run("zvquery", {"STORE2", "*"});
  EXPECT_EQ(r.exit_status, 2);
  // There is no "NO QUOTAS AVAILABLE" line: the object is still registered and merely has no
  // instances.
  EXPECT_EQ(r.out,
            std::string(kRuleLine) + "Reported 0 quota(s) of 0 available quota(s) on STORE2.\n");
}

TEST_F(ReportServiceTest, SizesOf2GiBAndMoreAreNotPrintedNegative) {
  Machine("STORE1");
  Disk("STORE1", {});
  // Sparse files: 3 GiB (past the signed 32-bit range) and 5 GiB (past 32 bits).
  for (const auto& [name, bytes] : {std::pair{"three", 3ull << 30}, std::pair{"five", 5ull << 30}}) {
    std::filesystem::path dir = dir_ / "STORE1-d" / "Users" / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "sparse.img").close();
    std::filesystem::resize_file(dir / "sparse.img", bytes);
  }
  // 4294967296 is 2 to the power of 32 and would be 0 in 32 bits. 3221225472 of it is 75 percent.
  ASSERT_EQ(Run("zvexample", {"STORE1", "set", "quota", "D:\\Users\\three", "Quota=4294967296"})
                .exit_status,
            0);
  ASSERT_EQ(Run("zvexample", {"STORE1", "set", "quota", "D:\\Users\\five", "Quota=10737418240"})
                .exit_status,
            0);
  StartService("STORE1");
  const std::string expected = "\nObject\t: D:\\Users\\three\nQuota\t: 4294967296 Bytes"
                               "\nCurrent\t: 3221225472 Bytes\nUsed%\t: 75 %\n" +
                               std::string(kRuleLine) +
                               "Reported 1 quota(s) of 2 available quota(s) on STORE1.\n";
  EXPECT_EQ(QueryUntil({"STORE1", "D:\\Users\\three"}, expected), expected);
  ASSERT_EQ(Run("zvreport", {"usage.csv", "STORE1"}).exit_status, 0);
  // Objects come in the order five, three, although three was created and given its quota first.
  EXPECT_EQ(ReadFile((dir_ / "usage.csv").string()),
            "STORE1,D:\\Users\\five,10737418240,5368709120\r\n"
            "STORE1,D:\\Users\\three,4294967296,3221225472\r\n");
}

}  // namespace
}  // namespace zarvel::e2e
