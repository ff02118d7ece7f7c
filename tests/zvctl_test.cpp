// End-to-end tests of zvctl: machines made with zvhost, definitions made with
// the library's example client, and zvctl's output compared with the
// library's own view, with and without a running zvservice.
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <iomanip>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "include/zarvel_names.h"
#include "platform/eventlog/event_log.h"
#include "platform/history/usage_history.h"
#include "platform/kernel/clock.h"
#include "platform/registry/scoped_key.h"
#include "platform/process/background_process.h"
#include "tests/e2e_support.h"
#include "zarvel_banner.h"
#include "zarvel_version.h"

namespace zarvel::e2e {
namespace {

using nlohmann::json;

// Base of the zvctl tests. Machine, Disk and Define build a world with zvhost and zvexample,
// StartService puts a real zvservice on it, and Zvctl or Json run the program under test. Library
// and LibraryNames read the same data back through zvexample, so that zvctl's output is compared
// with another reader of the store and not with itself.
class ZvctlTest : public StoreTest {
 protected:
  // The services go before the base teardown, because they run with the fixture's options_ and
  // write their output files in dir_.
  void TearDown() override {
    services_.clear();
    StoreTest::TearDown();
  }

  // Makes a machine and installs Zarvel on it. A test that wants a machine without the
  // installation calls Host with "machine add" itself, as BARE and OTHER are made.
  void Machine(const std::string& name, const std::string& domain = "") {
    if (domain.empty())
      Host({"machine", "add", name});
    else
      Host({"machine", "add", name, "--domain", domain});
    Host({"install", name});
  }

  // Drive D: of MACHINE with the directories DIRS below Users, FILES bytes each.
  void Disk(const std::string& machine, const std::vector<std::string>& dirs, size_t bytes = 0) {
    // The directory carries the machine's name, such as STORE1-d, so that the disks of two
    // machines in one test do not share files.
    std::filesystem::path root = dir_ / (machine + "-d");
    std::filesystem::create_directories(root / "Users");
    for (const std::string& name : dirs) {
      std::filesystem::create_directories(root / "Users" / name);
      // With 0 bytes the directory stays empty: enough for a test that needs the directories
      // themselves and no usage.
      if (bytes) std::ofstream(root / "Users" / name / "data.bin") << std::string(bytes, 'x');
    }
    Host({"disk", "add", machine, "D", root.string()});
  }

  // Starts zvservice for MACHINE and returns once its first round has measured. The next round is
  // 60,000 ms away, so disks and definitions a test wants measured have to exist before this call.
  // A failed assertion here leaves this helper, not the calling test.
  void StartService(const std::string& machine) {
    std::string out = (dir_ / (machine + ".out")).string();
    services_.push_back(host::BackgroundProcess::Start(
        {BinDir() + "/zvservice", "--machine", machine, "--interval", "60000"}, options_, out,
        (dir_ / (machine + ".err")).string()));
    ASSERT_NE(services_.back(), nullptr);
    // Serving at once; the sizes are known once the first round has measured.
    for (int i = 0; i < 500 && ReadFile(out).find("measured") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above gives up after 500 waits of 10 ms, about 5 seconds. This check tells the two
    // ways out of it apart and shows what the service printed.
    ASSERT_NE(ReadFile(out).find("measured"), std::string::npos) << ReadFile(out);
  }

  // Writes one definition through zvexample instead of zvctl, so a fault in zvctl's own writing
  // cannot hide one in its reading. FIELDS are "Name=text" pairs passed on as they are; KIND is
  // "quota" or "template".
  void Define(const std::string& server, const std::string& object,
              const std::vector<std::string>& fields, const char* kind = "quota") {
    std::vector<std::string> args = {server, "set", kind, object};
    args.insert(args.end(), fields.begin(), fields.end());
    host::ProcessResult r = Run("zvexample", args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }

  // The library's view of one definition: field name -> text, from zvexample.
  std::map<std::string, std::string> Library(const std::string& server, const std::string& object,
                                             const char* kind = "quota") {
    // A failed call is recorded as a test failure but still returns what was parsed. Callers index
    // the result directly, so a field that is not there reads as an empty text and fails their
    // comparison.
    host::ProcessResult r = Run("zvexample", {server, "get", kind, object});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::map<std::string, std::string> fields;
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);  // the name
    while (std::getline(in, line)) {
      // For "  Quota: 80000" the colon is at 7: the name is the 5 characters from 2, the value
      // starts at 9. The first ": " ends the name, so a value may contain ": " itself. Lines
      // without the indent or the colon are passed over.
      size_t colon = line.find(": ");
      if (line.rfind("  ", 0) == 0 && colon != std::string::npos)
        fields[line.substr(2, colon - 2)] = line.substr(colon + 2);
    }
    return fields;
  }

  // The key names zvexample lists for SERVER.
  std::vector<std::string> LibraryNames(const std::string& server) {
    // The names come back in key form, with slashes: D:/Users/Ann for the object D:\Users\Ann.
    // Comparisons with zvctl's output have to convert them first.
    host::ProcessResult r = Run("zvexample", {server, "list", "quota"});
    std::vector<std::string> names;
    std::istringstream in(r.out);
    std::string line;
    // The first line is a heading. Each later line is a name behind two characters of indent,
    // which substr(2) takes off.
    std::getline(in, line);
    while (std::getline(in, line)) names.push_back(line.substr(2));
    return names;
  }

  // Each field of the JSON definition DEFINITION equals the library's text.
  void ExpectSameAsLibrary(const json& definition, const std::map<std::string, std::string>& library) {
    // Without the exact count an empty or half-parsed map would pass, since the loop below checks
    // just the fields it is given. A field added to the library's definition has to be counted
    // here too.
    ASSERT_EQ(library.size(), 31u);
    for (const auto& [name, text] : library) {
      // The test for the name comes first because operator[] on a const JSON object must not be
      // given a key that is missing.
      ASSERT_TRUE(definition.contains(name)) << name;
      // The JSON type picks the comparison: texts as they are, booleans against "0" or anything
      // else, numbers as doubles. A double holds whole numbers up to 2^53 exactly, so a quota of
      // 5368709120 bytes loses nothing.
      const json& value = definition[name];
      if (value.is_string())
        EXPECT_EQ(value.get<std::string>(), text) << name;
      else if (value.is_boolean())
        EXPECT_EQ(value.get<bool>(), text != "0") << name;
      else
        EXPECT_EQ(value.get<double>(), std::stod(text)) << name;
    }
  }

  // INPUT is what zvctl reads when it asks a question, such as "n\n" for the delete prompt; by
  // default it gets no answer.
  host::ProcessResult Zvctl(const std::vector<std::string>& args, const std::string& input = "") {
    return Run("zvctl", args, input);
  }

  // Runs zvctl and parses its output. The status is checked apart from the parsing because some
  // commands print complete JSON and still exit with another status than 0: plan and drift with 3
  // when there are changes, plan with 2 when a server was skipped.
  json Json(const std::vector<std::string>& args, int expected_status = 0) {
    host::ProcessResult r = Zvctl(args);
    EXPECT_EQ(r.exit_status, expected_status) << r.err;
    try {
      return json::parse(r.out);
    } catch (const std::exception& e) {
      // The parser throws on bad input. Caught here, it becomes a failure that shows the output,
      // and the caller gets a null value whose size is 0, so a size assertion stops the test
      // before it indexes anything.
      ADD_FAILURE() << "not JSON: " << r.out << " (" << e.what() << ")";
      return json();
    }
  }

  // Owns the service processes of the test, in the order they were started; TearDown empties it.
  std::vector<std::unique_ptr<host::BackgroundProcess>> services_;
};

// --- list and show --------------------------------------------------------

TEST_F(ZvctlTest, ListAndShowMatchTheLibraryWithAndWithoutTheService) {
  Machine("STORE1");
  Disk("STORE1", {"Ann", "Bob"}, 3000);
  // The fields cover each way a value is shown: a number beyond 32 bits, switches turned both
  // ways, a fraction and texts. Bob's AdminExecParams adds a comma and quotation marks, which JSON
  // has to escape.
  Define("STORE1", "D:\\Users\\Ann",
         {"Quota=5368709120", "Enabled=0", "L1-Enabled=1", "L1-Threshold=80.5",
          "UserMachine=ANNPC", "UserMailAddress=ann@tarnwick.example", "Editor=zvctl",
          "L2-Action=7"});
  Define("STORE1", "D:\\Users\\Bob", {"Quota=4000", "AdminExecParams=a, \"b\""});
  // The order matters: the first pass needs a machine without a service, and the service started
  // in the second pass runs until TearDown. Both passes make the same comparisons, so the two ways
  // of reading must give the same definitions.
  for (bool service : {false, true}) {
    SCOPED_TRACE(service ? "through the service" : "from the registry");
    if (service) StartService("STORE1");
    json list = Json({"list", "STORE1", "--json"});
    ASSERT_TRUE(list.is_array());
    std::vector<std::string> names = LibraryNames("STORE1");
    ASSERT_EQ(list.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      // zvctl shows objects with backslashes and the library lists keys with slashes, so
      // D:/Users/Ann becomes D:\Users\Ann before the comparison. The calls of Library keep the key
      // form.
      std::string object = names[i];
      for (char& c : object)
        if (c == '/') c = '\\';
      EXPECT_EQ(list[i]["object"], object);
      ExpectSameAsLibrary(list[i], Library("STORE1", names[i]));
      json shown = Json({"show", "STORE1", object, "--json"});
      ExpectSameAsLibrary(shown, Library("STORE1", names[i]));
      // Show and list must agree on the whole object, usage fields included, and not just on the
      // 31 fields the library knows.
      EXPECT_EQ(shown, list[i]);
    }
    // Usage only while the service publishes it: Bob holds 3000 of 4000 bytes;
    // Ann's definition is disabled, so she is not measured.
    if (service) {
      EXPECT_EQ(list[0]["used"], 0);
      EXPECT_EQ(list[1]["used"], 3000);
      // 3000 / 4000 is 75%. Level 1's threshold is 75% unless set, but the level itself is off
      // unless enabled, so Bob stays at level 0.
      EXPECT_EQ(list[1]["percent"], 75.0);
      EXPECT_EQ(list[1]["level"], 0);
    } else {
      EXPECT_TRUE(list[1]["used"].is_null());
    }
  }
}

TEST_F(ZvctlTest, TemplatesMatchTheLibrary) {
  Machine("STORE1");
  // A server without templates is an empty array and status 0; status 2 is kept for a server that
  // cannot be read, as at the end of this test.
  EXPECT_EQ(Json({"templates", "STORE1", "--json"}), json::array());
  Define("STORE1", "Staff", {"Quota=5368709120", "UserMailAddress={user}@tarnwick.example"}, "template");
  Define("STORE1", "Guests", {"Quota=1000", "L3-Enabled=1"}, "template");
  json templates = Json({"templates", "STORE1", "--json"});
  ASSERT_EQ(templates.size(), 2u);
  // Each entry is looked up by the name it gives itself, so the test does not depend on the order
  // of the templates.
  for (const json& entry : templates)
    ExpectSameAsLibrary(entry, Library("STORE1", entry["name"].get<std::string>(), "template"));
  host::ProcessResult r = Zvctl({"templates", "STORE1"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("5.0 GiB"), std::string::npos) << r.out;
  EXPECT_EQ(Zvctl({"templates", "NOSUCH"}).exit_status, 2);
}

TEST_F(ZvctlTest, ListPrintsAReadableTableAndRfc4180Csv) {
  Machine("STORE1");
  // Smith is defined before Ann and listed after her: the output is in name order. The pattern
  // differs from the names in case and slashes and still matches, while D:\Staff\Ann stays out.
  // 80000 / 1024 is 78.125, shown as 78.1 KiB; 1610612736 is 1.5 GiB.
  Define("STORE1", "D:\\Users\\Smith, John", {"Quota=1610612736", "UserMachine=JSPC"});
  Define("STORE1", "D:\\Users\\Ann", {"Quota=80000"});
  Define("STORE1", "D:\\Staff\\Ann", {"Quota=80000"});
  host::ProcessResult r = Zvctl({"list", "STORE1", "d:/users/*"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out,
            "OBJECT                   QUOTA  USED  USE%  LEVEL  FULL IN  USER POPUP  USER MAIL  ENABLED\n"
            "D:\\Users\\Ann          78.1 KiB     -     -      -  -                               yes\n"
            "D:\\Users\\Smith, John   1.5 GiB     -     -      -  -        JSPC                   yes\n");
  r = Zvctl({"list", "STORE1", "D:\\Users\\Smith, John", "--bytes"});
  EXPECT_NE(r.out.find("1610612736"), std::string::npos) << r.out;

  // Python's csv module reads the same fields back.
  std::string csv = WriteFile("list.csv", Zvctl({"list", "STORE1", "--csv"}).out);
  // The comma in "Smith, John" forces a quoted field, which an outside parser must undo. The file
  // is opened with newline='' so that the csv module sees the line ends as written. Row 2 is Smith
  // because D:\Staff\Ann and D:\Users\Ann sort before him.
  host::ProcessResult check = host::RunProcess(
      {"/usr/bin/python3", "-c",
       "import csv,sys\n"
       "rows=list(csv.DictReader(open(sys.argv[1],newline='')))\n"
       "print(len(rows), rows[2]['object'], rows[2]['Quota'], rows[2]['UserMachine'])\n",
       csv},
      options_);
  EXPECT_EQ(check.out, "3 D:\\Users\\Smith, John 1610612736 JSPC\n") << check.err;
}

TEST_F(ZvctlTest, JsonParsesWithPython) {
  Machine("STORE1");
  // A raw tab is not allowed inside a JSON string and Python's parser refuses one, so this passes
  // only if zvctl escapes it. repr then shows the tab as \t, and the usage, null without a
  // service, as None.
  Define("STORE1", "D:\\Users\\Ann", {"Quota=5368709120", "UserMachine=tab\there"});
  std::string out = WriteFile("list.json", Zvctl({"list", "STORE1", "--json"}).out);
  host::ProcessResult check = host::RunProcess(
      {"/usr/bin/python3", "-c",
       "import json,sys\n"
       "d=json.load(open(sys.argv[1]))\n"
       "print(d[0]['object'], d[0]['Quota'], repr(d[0]['UserMachine']), d[0]['used'])\n",
       out},
      options_);
  EXPECT_EQ(check.out, "D:\\Users\\Ann 5368709120 'tab\\there' None\n") << check.err;
}

TEST_F(ZvctlTest, MissingServersAndDefinitionsExitWithTwo) {
  Machine("STORE1");
  // BARE is added but not installed: it can be reached and has no quotas key, which must read
  // differently from NOSUCH, which cannot be reached.
  Host({"machine", "add", "BARE"});
  // Status 1 is for a command line that is wrong in itself; status 2 is for a well-formed one
  // whose server or definition is not there. The messages are compared whole, so a change of
  // wording has to be made here too.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"list", "NOSUCH"}, 2, "zvctl: NOSUCH: cannot be reached (error 53)\n"},
      {{"list", "BARE"}, 2,
       "zvctl: BARE: Zarvel is not installed (no SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas)\n"},
      {{"show", "STORE1", "D:\\Nobody"}, 2, "zvctl: STORE1: no definition for D:\\Nobody\n"},
      {{"set", "STORE1", "D:\\Nobody", "Quota=5G"}, 2,
       "zvctl: STORE1: no definition for D:\\Nobody (zvctl new makes one)\n"},
      {{"list"}, 1, "zvctl: usage: zvctl list SERVER [PATTERN]\n"},
      {{"frobnicate"}, 1, "zvctl: unknown command 'frobnicate' (zvctl --help lists them)\n"},
      {{"list", "STORE1", "--dry-run"}, 1, "zvctl: --dry-run is not an option of list\n"},
      {{"list", "STORE1", "--json", "--csv"}, 1, "zvctl: --json and --csv exclude each other\n"},
      {{"list", "--bogus"}, 1, "zvctl: unrecognized option: --bogus (zvctl --help lists the options)\n"},
  };
  for (const Case& c : cases) {
    host::ProcessResult r = Zvctl(c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err);
  }
  // Show of a missing object leaves no empty key behind.
  EXPECT_TRUE(LibraryNames("STORE1").empty());
  host::ProcessResult version = Zvctl({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "zvctl (Zarvel) " ZARVEL_VERSION "\n" ZARVEL_COPYRIGHT "\n");
  // The two lengths, 40 and 30, are those of the expected beginnings, which stop in the middle of
  // a word. Text and length have to change together.
  EXPECT_EQ(Zvctl({"--help"}).out.substr(0, 40), "usage: zvctl [--help] [--version] COMMAN");
  EXPECT_EQ(Zvctl({"list", "--help"}).out.substr(0, 30), "usage: zvctl list SERVER [PATT");
}

// --- set, new, delete ----------------------------------------------------

TEST_F(ZvctlTest, SetNewAndDeleteWriteOnlyWhatParses) {
  Machine("STORE1");
  // The template's quota of 1 differs from the 80000 of the definitions, so that a definition made
  // from it can be told apart below.
  Define("STORE1", "Ann", {"Quota=1"}, "template");
  Define("STORE1", "D:\\Users\\Ann", {"Quota=80000"});
  Define("STORE1", "D:\\Users\\Bob", {"Quota=80000"});

  // The first assignment is good and the second is not. The quota must still be 80000 afterwards:
  // every assignment is parsed before anything is written.
  host::ProcessResult r = Zvctl({"set", "STORE1", "D:\\Users\\Ann", "quota=5G", "L1-Threshold=200x"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "zvctl: L1-Threshold: not a percentage from 0 to 1000: 200x\n");
  EXPECT_EQ(Library("STORE1", "D:\\Users\\Ann")["Quota"], "80000");
  r = Zvctl({"set", "STORE1", "D:\\Users\\Ann", "Colour=red"});
  EXPECT_EQ(r.err, "zvctl: no field named Colour (zvctl show lists the fields)\n");

  // Object and field names are given in another case and with slashes, and the output shows them
  // in their stored spelling. 5G is 5 x 2^30 = 5368709120 bytes.
  r = Zvctl({"set", "STORE1", "d:/users/ann", "Quota=5G", "l1-enabled=yes", "--dry-run"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out,
            "STORE1\n  ~ quota D:\\Users\\Ann\n      Quota: 78.1 KiB -> 5.0 GiB\n"
            "      L1-Enabled: no -> yes\n1 change(s) would be made.\n");
  EXPECT_EQ(Library("STORE1", "D:\\Users\\Ann")["Quota"], "80000");
  r = Zvctl({"set", "STORE1", "d:/users/ann", "Quota=5G", "l1-enabled=yes"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The last 18 characters are the closing line with a one-digit count, line end included.
  EXPECT_EQ(r.out.substr(r.out.size() - 18), "1 change(s) made.\n");
  EXPECT_EQ(Library("STORE1", "D:\\Users\\Ann")["Quota"], "5368709120");
  EXPECT_EQ(Library("STORE1", "D:\\Users\\Ann")["L1-Enabled"], "1");

  r = Zvctl({"new", "STORE1", "D:\\Users\\Ann"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "zvctl: STORE1: D:\\Users\\Ann is defined already (zvctl set changes it)\n");
  // A template that does not exist is something missing on the server, so the status is 2, while
  // the definition that exists already gave 1.
  r = Zvctl({"new", "STORE1", "D:\\Users\\Cy", "--template", "Nope"});
  EXPECT_EQ(r.exit_status, 2);
  // "ann" finds the template Ann in spite of the case. The quota of 1 comes from the template and
  // UserMachine from the command line, both in one change.
  json created = Json({"new", "STORE1", "D:\\Users\\Cy", "--template", "ann", "UserMachine=CYPC", "--json"});
  EXPECT_EQ(created["changes"], 1);
  EXPECT_EQ(created["servers"][0]["changes"][0]["result"], 0);
  EXPECT_EQ(Library("STORE1", "D:\\Users\\Cy")["Quota"], "1");
  EXPECT_EQ(Library("STORE1", "D:\\Users\\Cy")["UserMachine"], "CYPC");

  // More than one asks; no answer deletes nothing.
  r = Zvctl({"delete", "STORE1", "--prefix", "D:\\USERS\\"}, "n\n");
  EXPECT_EQ(r.exit_status, 1);
  // The prompt goes to standard error without a line end, so the refusal follows on the same line.
  // The three definitions are Ann, Bob and Cy, made just above; the prefix matches them although
  // its case differs.
  EXPECT_EQ(r.err, "Delete 3 definitions on STORE1? [y/N] zvctl: nothing deleted\n");
  EXPECT_EQ(LibraryNames("STORE1").size(), 3u);
  r = Zvctl({"delete", "STORE1", "--prefix", "D:\\USERS\\", "--dry-run"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(LibraryNames("STORE1").size(), 3u);
  r = Zvctl({"delete", "STORE1", "D:/Users/Bob"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(LibraryNames("STORE1"), (std::vector<std::string>{"D:/Users/Ann", "D:/Users/Cy"}));
  // --yes stands in for the answer: two definitions are left and no input is given.
  r = Zvctl({"delete", "STORE1", "--prefix", "D:\\USERS\\", "--yes"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(LibraryNames("STORE1").empty());
  EXPECT_EQ(Zvctl({"delete", "STORE1", "D:\\Users\\Bob"}).exit_status, 2);
}

// --- status --------------------------------------------------------------

TEST_F(ZvctlTest, StatusHasALinePerMachine) {
  Machine("STORE1", "BRANCH");
  Machine("STORE2", "BRANCH");
  Host({"machine", "add", "OTHER", "--domain", "HQ"});
  // STORE2 is installed first and then taken offline, so it is still a known machine of its domain
  // and keeps its line in the status.
  Host({"machine", "offline", "STORE2"});
  Disk("STORE1", {"Ann", "Bob"}, 900);
  Define("STORE1", "D:\\Users\\Ann", {"Quota=1000", "L1-Enabled=1", "L2-Enabled=1"});
  Define("STORE1", "D:\\Users\\Bob", {"Quota=2000"});
  StartService("STORE1");
  // The domain is matched whatever its case. The status is 0 although STORE2 is offline; naming
  // STORE2 itself, near the end of this test, gives 2.
  json status = Json({"status", "--domain", "branch", "--json"});
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0]["machine"], "STORE1");
  EXPECT_EQ(status[0]["online"], true);
  EXPECT_EQ(status[0]["installed"], true);
  EXPECT_EQ(status[0]["service"], "running");
  EXPECT_EQ(status[0]["definitions"], 2);
  // Ann has both levels enabled and is counted at level 2 alone: a definition counts once, at the
  // highest level it has reached. Bob is at 900 of 2000, 45%.
  EXPECT_EQ(status[0]["level1"], 0);
  EXPECT_EQ(status[0]["level2"], 1);  // 90% of 1000
  // The sums over both definitions: 900 + 900 bytes used, and a limit of 1000 + 2000.
  EXPECT_EQ(status[0]["used"], 1800);
  EXPECT_EQ(status[0]["limit"], 3000);
  EXPECT_EQ(status[1]["machine"], "STORE2");
  EXPECT_EQ(status[1]["online"], false);
  json all = Json({"status", "--all", "--json"});
  // Domains in name order: BRANCH, HQ, and WORKGROUP with the local computer.
  ASSERT_EQ(all.size(), 4u) << all.dump();
  EXPECT_EQ(all[2]["machine"], "OTHER");
  EXPECT_EQ(all[2]["installed"], false);
  EXPECT_EQ(all[2]["error"],
            "Zarvel is not installed (no SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas)");
  EXPECT_EQ(all[3]["machine"], "LOCALPC");
  EXPECT_EQ(Zvctl({"status", "STORE2"}).exit_status, 2);
  EXPECT_EQ(Zvctl({"status", "--domain", "NOWHERE"}).exit_status, 2);
}

// --- plan, apply, drift --------------------------------------------------

class ZvctlFleetTest : public ZvctlTest {
 protected:
  void SetUp() override {
    ZvctlTest::SetUp();
    Machine("STORE1");
    Machine("STORE2", "BRANCH");
    Machine("STORE3", "BRANCH");
    // The entry with from_directories turns D:\Users\* into one definition per directory found
    // here: ann, which exists and is changed, and bob, which is new.
    Disk("STORE1", {"ann", "bob"});
    // STORE1: ann exists with another quota; an extra definition stays (no prune).
    Define("STORE1", "D:\\Users\\ann", {"Quota=1000", "UserMachine=ann"});
    Define("STORE1", "D:\\Extra", {"Quota=1"});
    // STORE2 is pruned: its extra definition and template go.
    Define("STORE2", "D:\\Old", {"Quota=1"});
    Define("STORE2", "OldTemplate", {"Quota=1"}, "template");
    // Its quota already equals the template's 5G, so a plan must leave Quota out of this change
    // and list just the fields that differ.
    Define("STORE2", "D:\\Shared", {"Quota=5368709120", "Enabled=0"});
    // The file has 22 lines, and the test of refused files appends to it and expects line numbers
    // from 23 on. A line added or removed here shifts those numbers.
    fleet_ = WriteFile("fleet.toml",
                       "[[template]]\n"
                       "name = \"Staff\"\n"
                       "servers = [\"STORE1\", \"domain:BRANCH\"]\n"
                       "quota = \"5G\"\n"
                       "L1-Enabled = true\n"
                       "L1-Threshold = \"80%\"\n"
                       "\n"
                       "[[quota]]\n"
                       "servers = [\"STORE1\"]\n"
                       "object = 'D:\\Users\\*'\n"
                       "from_directories = true\n"
                       "template = \"Staff\"\n"
                       "UserMachine = \"{dir}PC\"\n"
                       "\n"
                       "[[quota]]\n"
                       "servers = [\"domain:BRANCH\"]\n"
                       "object = 'D:\\Shared'\n"
                       "template = \"Staff\"\n"
                       "AdminMailAddress = \"admin@tarnwick.example\"\n"
                       "\n"
                       "[server.STORE2]\n"
                       "prune = true\n");
  }

  std::string fleet_;
};

TEST_F(ZvctlFleetTest, PlanApplyAndAnEmptyPlanAfter) {
  // Status 3 means that the plan has changes to make.
  host::ProcessResult r = Zvctl({"plan", fleet_});
  EXPECT_EQ(r.exit_status, 3) << r.err;
  // Nine changes: three on STORE1, four on STORE2 and two on STORE3, the last two servers reached
  // through domain:BRANCH. STORE1's D:\Extra does not appear, since only STORE2 is set to prune. A
  // changed entry shows old and new values, a new one just the values it gets.
  EXPECT_EQ(r.out,
            "STORE1\n"
            "  + template Staff\n"
            "      Quota: 5.0 GiB\n"
            "      L1-Enabled: yes\n"
            "      L1-Threshold: 80%\n"
            "  ~ quota D:\\Users\\ann\n"
            "      Quota: 1000 B -> 5.0 GiB\n"
            "      L1-Enabled: no -> yes\n"
            "      L1-Threshold: 75% -> 80%\n"
            "      UserMachine: \"ann\" -> \"annPC\"\n"
            "  + quota D:\\Users\\bob\n"
            "      Quota: 5.0 GiB\n"
            "      L1-Enabled: yes\n"
            "      L1-Threshold: 80%\n"
            "      UserMachine: \"bobPC\"\n"
            "STORE2\n"
            "  + template Staff\n"
            "      Quota: 5.0 GiB\n"
            "      L1-Enabled: yes\n"
            "      L1-Threshold: 80%\n"
            "  ~ quota D:\\Shared\n"
            "      L1-Enabled: no -> yes\n"
            "      L1-Threshold: 75% -> 80%\n"
            "      AdminMailAddress: \"\" -> \"admin@tarnwick.example\"\n"
            "      Enabled: no -> yes\n"
            "  - template OldTemplate\n"
            "  - quota D:\\Old\n"
            "STORE3\n"
            "  + template Staff\n"
            "      Quota: 5.0 GiB\n"
            "      L1-Enabled: yes\n"
            "      L1-Threshold: 80%\n"
            "  + quota D:\\Shared\n"
            "      Quota: 5.0 GiB\n"
            "      L1-Enabled: yes\n"
            "      L1-Threshold: 80%\n"
            "      AdminMailAddress: \"admin@tarnwick.example\"\n"
            "9 change(s) to make.\n");
  // A plan writes nothing.
  EXPECT_EQ(LibraryNames("STORE3").size(), 0u);

  json drift = Json({"drift", fleet_, "--json"}, 3);
  EXPECT_EQ(drift["changes"], 9);
  // Server 1 is STORE2 and its change 1 is D:\Shared, after the template. L1-Enabled comes first
  // because the quota is equal and left out. The JSON carries real booleans where the text form
  // prints "no" and "yes".
  EXPECT_EQ(drift["servers"][1]["changes"][1]["fields"][0]["field"], "L1-Enabled");
  EXPECT_EQ(drift["servers"][1]["changes"][1]["fields"][0]["old"], false);
  EXPECT_EQ(drift["servers"][1]["changes"][1]["fields"][0]["new"], true);

  // A dry run of apply exits with 0 although changes are pending, where plan exits with 3 for the
  // same nine.
  r = Zvctl({"apply", fleet_, "--dry-run"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(LibraryNames("STORE3").size(), 0u);
  r = Zvctl({"apply", fleet_});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.size() - 18), "9 change(s) made.\n");
  EXPECT_EQ(Library("STORE1", "D:\\Users\\bob")["UserMachine"], "bobPC");
  EXPECT_EQ(Library("STORE1", "D:\\Users\\bob")["Quota"], "5368709120");
  EXPECT_EQ(Library("STORE3", "D:\\Shared")["L1-Threshold"], "80");
  // Prune off keeps STORE1's extra definition; STORE2's went.
  EXPECT_EQ(LibraryNames("STORE1"),
            (std::vector<std::string>{"D:/Extra", "D:/Users/ann", "D:/Users/bob"}));
  EXPECT_EQ(LibraryNames("STORE2"), (std::vector<std::string>{"D:/Shared"}));

  // Applying must reach a fixed point: a second plan finds nothing, which also shows that values
  // are stored in a form that compares equal to the file's, such as "80%" with 80.
  r = Zvctl({"plan", fleet_});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(r.out, "STORE1: no changes\nSTORE2: no changes\nSTORE3: no changes\n0 change(s) to make.\n");
  r = Zvctl({"apply", fleet_});
  EXPECT_EQ(r.out.substr(r.out.size() - 18), "0 change(s) made.\n");
  // ... also through a service.
  StartService("STORE2");
  EXPECT_EQ(Zvctl({"drift", fleet_}).exit_status, 0);
}

TEST_F(ZvctlFleetTest, AnUnreachableServerIsReportedAndSkipped) {
  Host({"machine", "offline", "STORE3"});
  // STORE9 is a server that was not made at all, beside STORE3, which exists but is offline. Both
  // must be skipped in the same way.
  std::string fleet = WriteFile("more.toml", ReadFile(fleet_) +
                                                 "\n[[quota]]\nservers = [\"STORE9\"]\n"
                                                 "object = 'D:\\X'\n");
  host::ProcessResult r = Zvctl({"apply", fleet});
  // The status is 2 although the other servers were written. Of the nine changes STORE3's two are
  // left out, which gives the 7 below.
  EXPECT_EQ(r.exit_status, 2) << r.err;
  EXPECT_NE(r.out.find("STORE3: cannot be reached (error 53), skipped\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("STORE9: cannot be reached (error 53), skipped\n"), std::string::npos);
  EXPECT_NE(r.out.find("7 change(s) made, 2 server(s) skipped.\n"), std::string::npos) << r.out;
  EXPECT_EQ(LibraryNames("STORE1").size(), 3u);
  // The reachable servers are up to date by now, so 0 changes remain, and the skipped servers
  // still make the status 2.
  json plan = Json({"plan", fleet, "--json"}, 2);
  EXPECT_EQ(plan["changes"], 0);
  EXPECT_EQ(plan["servers"][2]["reachable"], false);
}

TEST_F(ZvctlFleetTest, AHostileFleetFileIsRefusedWithItsLineAndNothingWritten) {
  struct Case {
    std::string text;
    std::string err;
  } cases[] = {
      {ReadFile(fleet_) + "[[quota]]\nservers = [\"STORE3\"]\nobject = 'D:\\X'\nUserMachine = \"" +
           std::string(10 << 20, 'x') + "\"\n",
       "hostile.toml:26: UserMachine: longer than 8095 characters"},
      {ReadFile(fleet_) + "colour = 1\n", "hostile.toml:23: unknown key 'colour'"},
      {ReadFile(fleet_) + "[[quota]]\nservers = [\"STORE3\"]\nobject = 5\n",
       "hostile.toml:25: 'object' must be a string, not an integer"},
      {"x = " + std::string(3000, '[') + std::string(3000, ']') + "\n", "hostile.toml:1: "},
      // A fault that shows only against the servers also stops every write.
      {ReadFile(fleet_) + "[[quota]]\nservers = [\"STORE3\"]\nobject = 'D:\\Y'\ntemplate = \"Nope\"\n",
       "hostile.toml:23: STORE3: no template named Nope in the file or on the server"},
  };
  for (const Case& c : cases) {
    std::string file = WriteFile("hostile.toml", c.text);
    host::ProcessResult r = Zvctl({"apply", file});
    EXPECT_EQ(r.exit_status, 1);
    // The message starts with "zvctl: ", 7 characters, and the full path. The last 12 characters
    // of the path are "hostile.toml"; they are cut off here and compared with the rest of the
    // message below, as the directory differs from run to run.
    EXPECT_EQ(r.err.substr(0, 7 + file.size() - 12), "zvctl: " + file.substr(0, file.size() - 12));
    std::string message = r.err.substr(r.err.find("hostile.toml"));
    EXPECT_EQ(message.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.out, "");
  }
  // Checked after all the cases: STORE3 still has no definition, and STORE1 has the two from
  // SetUp, ann and D:\Extra.
  EXPECT_EQ(LibraryNames("STORE3").size(), 0u);
  EXPECT_EQ(LibraryNames("STORE1").size(), 2u);
  // A fleet file that is missing, or is a directory, counts as a wrong command line and not as a
  // missing server, so the status is 1.
  EXPECT_EQ(Zvctl({"plan", (dir_ / "missing.toml").string()}).exit_status, 1);
  EXPECT_EQ(Zvctl({"plan", dir_.string()}).exit_status, 1);
}

// --- events ----------------------------------------------------------------

TEST_F(ZvctlTest, EventsReadTheServiceLogAndFollowIt) {
  Machine("STORE1");
  EXPECT_EQ(Json({"events", "STORE1", "--json"}), json::array());  // no log yet
  std::unique_ptr<host::EventLogWriter> writer;
  // The test writes the log itself under the service's name, so it decides which events exist and
  // when, without a zvservice running.
  ASSERT_EQ(host::EventLogWriter::Open("STORE1", "zvservice", &writer), 0u);
  auto append = [&](const std::string& kind, const std::string& object, uint32_t level) {
    host::Event event;
    event.kind = kind;
    event.severity = host::EventSeverity::kWarning;
    event.object = object;
    event.level = level;
    event.text = kind + " on " + object;
    ASSERT_EQ(writer->Append(&event, false), 0u);
  };
  append("level-crossed", "D:\\Users\\Ann", 1);
  append("level-rearmed", "D:\\Users\\Ann", 0);
  json events = Json({"events", "store1", "--json"});
  ASSERT_EQ(events.size(), 2u);
  // The log gives the numbers: the events are appended without one and come back counted from 1.
  EXPECT_EQ(events[0]["sequence"], 1);
  EXPECT_EQ(events[0]["kind"], "level-crossed");
  EXPECT_EQ(events[0]["severity"], "warning");
  EXPECT_EQ(events[0]["object"], "D:\\Users\\Ann");
  EXPECT_EQ(events[0]["level"], 1);
  EXPECT_EQ(events[0]["source"], "zvservice");
  // Both events were written moments ago, so the last hour holds them, while a start in 2999
  // leaves none.
  EXPECT_EQ(Json({"events", "STORE1", "--since", "1h", "--json"}).size(), 2u);
  EXPECT_EQ(Json({"events", "STORE1", "--since", "2999-01-01", "--json"}).size(), 0u);
  host::ProcessResult r = Zvctl({"events", "STORE1", "--since", "yesterday"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "zvctl: --since: not a time (2026-12-22T08:00, 2026-12-22, 30m, 2h, 1d): yesterday\n");
  EXPECT_EQ(Zvctl({"events", "NOSUCH"}).exit_status, 2);

  // --follow prints what comes, one JSON object a line.
  std::string out = (dir_ / "follow.out").string();
  // The follower first prints the two events that are in the log already and then keeps running
  // until it is terminated.
  std::unique_ptr<host::BackgroundProcess> follower = host::BackgroundProcess::Start(
      {BinDir() + "/zvctl", "events", "STORE1", "--follow", "--json"}, options_, out);
  ASSERT_NE(follower, nullptr);
  auto lines = [&] {
    std::istringstream in(ReadFile(out));
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  };
  // The third event is appended after the first two have been printed. Appended earlier, it could
  // be part of the first reading and would prove nothing about following.
  for (int i = 0; i < 500 && lines().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  append("notify-failed", "D:\\Users\\Bob", 2);
  for (int i = 0; i < 500 && lines().size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  follower->Terminate();
  follower->Wait();
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 3u) << ReadFile(out);
  EXPECT_EQ(json::parse(got[2])["kind"], "notify-failed");
  EXPECT_EQ(json::parse(got[2])["sequence"], 3);
}


// --- history, forecasts and the report ------------------------------------

constexpr uint64_t kGiB = uint64_t{1} << 30;

// Writes a sample an hour of OBJECT on SERVER over the HOURS before NOW (and
// at NOW), BYTES(t) each, as the quota service records them.
void WriteHistory(const std::string& server, const std::string& object, int64_t now, int hours,
                  const std::function<double(int64_t)>& bytes) {
  // The scoped keys close themselves when an assertion returns early. SERVER must be installed
  // already, since the quotas key is opened here and not created.
  host::ScopedKey root, quotas;
  ASSERT_EQ(RegConnectRegistryA(server.c_str(), HKEY_LOCAL_MACHINE, root.out()), 0);
  ASSERT_EQ(RegOpenKeyExA(root.get(), kQuotasKey, 0, KEY_ALL_ACCESS, quotas.out()), 0);
  // Records are filed under the key form of the object, with slashes, so D:\Users\Ann is written
  // as D:/Users/Ann.
  std::string key = object;
  for (char& c : key)
    if (c == '\\') c = '/';
  std::vector<host::UsageRecord> records;
  // Counts down to 0 inclusive, oldest first: 72 hours give 73 records, the first at NOW - 259,200
  // s and the last at NOW. BYTES must not return a negative number, because the result is
  // converted to an unsigned one.
  for (int h = hours; h >= 0; --h) {
    int64_t t = now - int64_t{h} * 3600;
    records.push_back({key, t, static_cast<uint64_t>(bytes(t))});
  }
  ASSERT_EQ(host::AppendUsageHistory(quotas.get(), records), 0);
}

// Adds definitions with a made-up history to the base fixture, chosen so that each outcome of a
// forecast occurs: a date, "never", and none for want of data.
class ZvctlHistoryTest : public ZvctlTest {
 protected:
  // STORE1: Ann grows 1 GiB a day and has 27.5 days left of 100 GiB (level 1
  // at 80% in 7.5 days), Bob is flat, Carl has no history, Dave only 10 hours.
  void SetUp() override {
    ZvctlTest::SetUp();
    Machine("STORE1");
    Define("STORE1", "D:\\Users\\Ann", {"Quota=107374182400", "L1-Enabled=1", "L1-Threshold=80"});
    Define("STORE1", "D:\\Users\\Bob", {"Quota=2147483648"});
    Define("STORE1", "D:\\Users\\Carl", {"Quota=2147483648"});
    Define("STORE1", "D:\\Users\\Dave", {"Quota=2147483648"});
    // Read once and kept, so that the samples and the times the tests expect count from the same
    // second.
    now_ = host::UnixTimeMillis() / 1000;
    const double day = 86400;
    // The line ends at 72.5 GiB now; 72 hours ago it was 72.5 - 3 = 69.5 GiB. At 1 GiB a day, 80
    // GiB is reached in 7.5 days and 100 GiB in 27.5.
    WriteHistory("STORE1", "D:\\Users\\Ann", now_, 72,
                 [&](int64_t t) { return 72.5 * kGiB - (now_ - t) / day * kGiB; });
    WriteHistory("STORE1", "D:\\Users\\Bob", now_, 72, [](int64_t) { return 1.0 * kGiB; });
    WriteHistory("STORE1", "D:\\Users\\Dave", now_, 10, [](int64_t t) { return 1e6 + t % 1000; });
  }

  int64_t now_ = 0;
};

TEST_F(ZvctlHistoryTest, HistoryPrintsTheSamplesOldestFirst) {
  json all = Json({"history", "STORE1", "d:/users/ann", "--json"});
  ASSERT_EQ(all.size(), 73u) << all.dump();
  // Equality is fair here: the oldest sample is exactly 3 days old and 69.5 x 2^30 is a whole
  // number, so no rounding comes in.
  EXPECT_EQ(all.front()["used"], static_cast<uint64_t>(69.5 * kGiB));
  EXPECT_EQ(all.back()["used"], static_cast<uint64_t>(72.5 * kGiB));
  EXPECT_EQ(all.back()["kind"], "sample");
  // The times are texts of fixed width from year to second, so comparing them as texts compares
  // them in time.
  EXPECT_LT(all.front()["time"].get<std::string>(), all.back()["time"].get<std::string>());
  // The last 90 minutes: the samples of an hour ago and of now.
  EXPECT_EQ(Json({"history", "STORE1", "D:\\Users\\Ann", "--since", "90m", "--json"}).size(), 2u);
  host::ProcessResult r = Zvctl({"history", "STORE1", "D:\\Users\\Ann", "--since", "90m"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("72.5 GiB  sample"), std::string::npos) << r.out;
  // Carl is defined but has no samples: an empty array and status 0. Nobody has no definition,
  // which is status 2.
  EXPECT_EQ(Json({"history", "STORE1", "D:\\Users\\Carl", "--json"}).size(), 0u);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"history", "STORE1", "D:\\Users\\Nobody"},
        {"history", "NOSUCH", "D:\\Users\\Ann"}})
    EXPECT_EQ(Zvctl(args).exit_status, 2) << args[1];
  EXPECT_EQ(Zvctl({"history", "STORE1", "D:\\Users\\Ann", "--since", "soon"}).exit_status, 1);
}

TEST_F(ZvctlHistoryTest, ListAndShowForecastTheLimitAndTheLevels) {
  json list = Json({"list", "STORE1", "--json"});
  ASSERT_EQ(list.size(), 4u);
  std::map<std::string, json> by_object;
  for (const json& d : list) by_object[d["object"]] = d;
  // The forecast of 27.5 days is shown in whole days, rounded down.
  EXPECT_EQ(by_object["D:\\Users\\Ann"]["full_in"], "27 d");
  // Flat usage gives "never", which is a forecast. Null, as for Carl and Dave below, means that
  // there is too little history to make one: none at all, or 10 hours.
  EXPECT_EQ(by_object["D:\\Users\\Bob"]["full_in"], "never");
  EXPECT_EQ(by_object["D:\\Users\\Bob"]["full_at"], "never");
  for (const char* object : {"D:\\Users\\Carl", "D:\\Users\\Dave"}) {
    EXPECT_TRUE(by_object[object]["full_in"].is_null()) << object;
    EXPECT_TRUE(by_object[object]["full_at"].is_null()) << object;
  }
  json ann = Json({"show", "STORE1", "D:\\Users\\Ann", "--json"});
  // The time is in UTC, so timegm turns it back into seconds; mktime would apply the local time
  // zone.
  auto at = [](const json& text) {
    std::tm tm{};
    std::istringstream in(text.get<std::string>());
    in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%SZ");
    return static_cast<int64_t>(timegm(&tm));
  };
  // 27.5 days are 2,376,000 seconds from now_; ten minutes either way are allowed.
  EXPECT_NEAR(at(ann["full_at"]) - now_, 27.5 * 86400, 600);
  EXPECT_NEAR(at(ann["level1_at"]) - now_, 7.5 * 86400, 600);
  EXPECT_TRUE(ann["level2_at"].is_null());  // not enabled
  host::ProcessResult r = Zvctl({"list", "STORE1"});
  EXPECT_NE(r.out.find("FULL IN"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("27 d"), std::string::npos) << r.out;
}

TEST_F(ZvctlHistoryTest, ADeletedDefinitionTakesItsHistoryWithIt) {
  ASSERT_EQ(Zvctl({"delete", "STORE1", "D:\\Users\\Ann"}).exit_status, 0);
  // Defined again under the same name, Ann would show her old samples if the delete had left them
  // behind. Bob's 73 show that the delete took no more than hers.
  Define("STORE1", "D:\\Users\\Ann", {"Quota=107374182400"});
  EXPECT_EQ(Json({"history", "STORE1", "D:\\Users\\Ann", "--json"}).size(), 0u);
  EXPECT_EQ(Json({"history", "STORE1", "D:\\Users\\Bob", "--json"}).size(), 73u);
}

TEST_F(ZvctlHistoryTest, TheReportLoadsInABrowserWithARowAndSparklinePerObject) {
  Machine("STORE2");
  Define("STORE2", "E:\\Projects\\Atlas", {"Quota=10737418240"});
  // 30 days of hourly samples, 721 in all, with values that vary by a few bytes around 5 GB.
  WriteHistory("STORE2", "E:\\Projects\\Atlas", now_, 24 * 30, [](int64_t t) { return 5e9 + t % 7; });
  std::string page = (dir_ / "report.html").string();
  host::ProcessResult r = Zvctl({"report", "--html", page, "STORE1", "STORE2"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, page + ": 2 servers\n");
  EXPECT_EQ(Zvctl({"report", "STORE1"}).exit_status, 1);  // no --html
  // A server that cannot be read is named on the page and in the exit status.
  std::string partial = (dir_ / "partial.html").string();
  // The unreadable server does not stop the report: the page is still written, and the status is
  // 2.
  EXPECT_EQ(Zvctl({"report", "--html", partial, "STORE1", "NOSUCH"}).exit_status, 2);
  EXPECT_NE(ReadFile(partial).find("Not read: "), std::string::npos);

  // The picture is written next to the program directory and not in dir_, where the pages of this
  // test are.
  std::string screenshot = BinDir() + "/../report-screenshot.png";
  // Five rows are STORE1's four definitions and STORE2's one, and a sparkline is expected for
  // each, Carl included. The tooltip is Ann's: 72.5 of 100 GiB is below her 80% threshold, hence
  // level 0.
  host::ProcessResult check = host::RunProcess(
      {"/usr/bin/python3", std::string(ZARVEL_SOURCE_DIR) + "/tests/browser/report_page_check.py",
       page, "--servers", "2", "--rows", "5", "--sparklines", "5", "--tooltip",
       "STORE1 D:\\Users\\Ann: 72.5 GiB used of 100.0 GiB (72.5%), level 0, full in 27 d",
       "--screenshot", screenshot},
      options_);
  // Exit status 77 of the check counts as a skip and not as a failure. The assertions on the exit
  // statuses and on the page with NOSUCH have been made by then.
  if (check.exit_status == 77) GTEST_SKIP() << check.err;
  EXPECT_EQ(check.exit_status, 0) << check.err;
}

}  // namespace
}  // namespace zarvel::e2e
