// A fleet on one PostgreSQL, end to end across hosts: zvservice for STORE1,
// STORE2 and STORE3 on the hosts fs1, fs2 and fs3, and the administration
// programs on a fourth host, admin; each host a network namespace of its own
// (tests/network_hosts.h), each process with its own host and computer name,
// every pipe over TCP with TLS.
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/eventlog/event_log.h"
#include "platform/registry/registry.h"
#include "platform/store/store.h"
#include "platform/text/text.h"
#include "tests/admin_test_support.h"
#include "tests/network_hosts.h"

namespace zarvel::e2e {
namespace {

namespace fs = std::filesystem;

const char kSettings[] =
    "[Default Quota Settings]\n"
    "Quota=5000000\nAccessModel=1\nIncludeSubs=1\nInterval=60\nEnabled=1\nObjectType=0\n"
    "[Default Threshold Settings]\n"
    "Level1Enabled=0\nLevel2Enabled=0\nLevel3Enabled=0\n"
    "Level1Threshold=75\nLevel2Threshold=90\nLevel3Threshold=100\n"
    "Level1Action=0\nLevel2Action=0\nLevel3Action=0\n"
    "Level1UserNotify=0\nLevel2UserNotify=0\nLevel3UserNotify=0\n"
    "Level1AdminNotify=0\nLevel2AdminNotify=0\nLevel3AdminNotify=0\n"
    "[Default Notification Settings]\n"
    "UserExec=\nUserExecParams=\nAdminExec=\nAdminExecParams=\n"
    "UserPopUp=\nUserMail=\nAdminPopup=\nAdminMail=\n";
const char kSetOk[] = "\nQuota Set OK.\n";
const char kPipeKey[] = "SYSTEM\\ZarvelHost\\Pipes\\ZVAPIPipe";

// Waits (up to 30 s) until DONE holds.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The login of this process's user, which the test cluster made a member of
// zarvel_write (tests/support/postgres_fixture.sh).
std::string ThisUser() {
  passwd* entry = getpwuid(geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

class MultiHostTest : public AdminTest {
 protected:
  void SetUp() override {
    if (!test::TestsOnPostgres()) GTEST_SKIP() << "the hosts of a fleet share a PostgreSQL store";
    std::vector<std::string> hosts = {"admin"};
    for (int i = 1; i <= machines_; ++i) hosts.push_back(Host(i));
    std::string why;
    if (!network_.Make(hosts, &why)) GTEST_SKIP() << why;
    AdminTest::SetUp();
    WriteFile("SETTINGS.DEF", kSettings);
    for (int i = 1; i <= machines_; ++i) {
      const std::string machine = Machine(i);
      const fs::path users = dir_ / ("disk" + std::to_string(i)) / "Users";
      for (const char* user : {"Ann", "Bob", "Carl"}) {
        fs::create_directories(users / user);
        std::ofstream(users / user / "data", std::ios::binary)
            << std::string(Size(i, user), 'x');
      }
      if (i == 1)
        AdminTest::Host({"machine", "host", machine, Host(i)});  // added by AdminTest
      else
        AdminTest::Host({"machine", "add", machine, "--host", Host(i)});
      AdminTest::Host({"install", machine});
      AdminTest::Host({"disk", "add", machine, "D", users.parent_path().string()});
      AdminTest::Host({"share", "add", machine, "users", users.string()});
    }
  }
  void TearDown() override {
    services_.clear();
    AdminTest::TearDown();
  }

  static std::string Machine(int i) { return "STORE" + std::to_string(i); }
  static std::string Host(int i) { return "fs" + std::to_string(i); }
  // USER's directory on STORE<I> and the bytes in it.
  static std::string Object(int i, const std::string& user = "ann") {
    return "\\\\" + Machine(i) + "\\d$\\users\\" + user;
  }
  static uint64_t Size(int i, const std::string& user) {
    const uint64_t per_machine = host::EqualNoCase(user, "ann")   ? 1000
                                 : host::EqualNoCase(user, "bob") ? 500
                                                                  : 250;
    return per_machine * static_cast<uint64_t>(i);
  }

  // The environment of a process on HOST, which is the computer COMPUTER.
  host::ProcessOptions On(const std::string& host, const std::string& computer) {
    host::ProcessOptions options = options_;
    options.env["ZARVEL_HOST"] = host;
    options.env["ZARVEL_COMPUTERNAME"] = computer;
    options.env["ZARVEL_PIPE_TRANSPORT"] = "tcp";
    options.env["ZARVEL_PIPE_LISTEN"] = network_.Address(host);
    return options;
  }

  // Starts zvservice for STORE<I> on its host and waits until it serves.
  void StartService(int i) {
    const std::string out = (dir_ / (Host(i) + ".out")).string();
    const std::string err = (dir_ / (Host(i) + ".err")).string();
    std::filesystem::remove(out);
    services_[i] = host::BackgroundProcess::Start(
        network_.On(Host(i),
                    {BinDir() + "/zvservice", "--machine", Machine(i), "--interval", "50"}),
        On(Host(i), Machine(i)), out, err);
    ASSERT_NE(services_[i], nullptr);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(out).find("serving") != std::string::npos; }))
        << ReadFile(err);
  }

  // Runs the program NAME on the admin host (computer ADMINPC); LOGIN, when
  // given, is the database login it uses.
  host::ProcessResult Admin(const std::string& name, const std::vector<std::string>& args,
                            const std::string& login = "", const std::string& user = "") {
    host::ProcessOptions options = On("admin", "ADMINPC");
    if (!login.empty()) options.env["ZARVEL_STORE"] = store_ + "&user=" + login;
    if (!user.empty()) options.env["ZARVEL_USERNAME"] = user;
    std::vector<std::string> argv = {BinDir() + "/" + name};
    argv.insert(argv.end(), args.begin(), args.end());
    return host::RunProcess(network_.On("admin", argv), options);
  }

  // zvset of the quota BYTES for USER's directory on STORE<I>, from the admin host.
  host::ProcessResult SetQuota(int i, uint64_t bytes, const std::string& login = "",
                               const std::string& user = "ann") {
    return Admin("zvset",
                 {Object(i, user), "/TC=" + Machine(i), "/QS=" + std::to_string(bytes), "/UP=ANN"},
                 login);
  }
  // The quota of USER's directory on STORE<I>, as the registry holds it.
  std::string StoredQuota(int i, const std::string& user = "ann") {
    return Definition(Machine(i), "//" + Machine(i) + "/d$/users/" + user)["Quota"];
  }

  // What zvquery prints on the admin host for MASK on STORE<I>.
  host::ProcessResult Query(int i, const std::string& mask) {
    return Admin("zvquery", {Machine(i), mask, "/C"});
  }
  // Waits until zvquery shows USER's directory on STORE<I> with QUOTA and its
  // size, as the service measured it.
  void Measured(int i, uint64_t quota, const std::string& user = "ann") {
    const std::string line = Object(i, user) + ", " + std::to_string(quota) + ", " +
                             std::to_string(Size(i, user)) + ",";
    std::string out;
    EXPECT_TRUE(WaitFor([&] {
      out = Query(i, Object(i, user)).out;
      return out.find(line) != std::string::npos;
    })) << out;
  }

  // The events of STORE<I> after the sequence AFTER.
  static std::vector<host::Event> Events(int i, uint64_t after = 0) {
    host::EventQuery query;
    query.after_sequence = after;
    std::vector<host::Event> events;
    host::ReadEvents(Machine(i), query, &events);
    return events;
  }
  static uint64_t LastEvent(int i) {
    std::vector<host::Event> events = Events(i);
    return events.empty() ? 0 : events.back().sequence;
  }
  // Whether the last event of STORE<I> after AFTER is KIND by USER.
  static ::testing::AssertionResult LastEventIs(int i, uint64_t after, const std::string& kind,
                                                const std::string& user) {
    std::vector<host::Event> events = Events(i, after);
    if (events.empty()) return ::testing::AssertionFailure() << Machine(i) << " wrote no event";
    const host::Event& last = events.back();
    if (last.kind != kind || last.user != user)
      return ::testing::AssertionFailure() << Machine(i) << ": " << last.kind << " by "
                                           << last.user << ": " << last.text;
    return ::testing::AssertionSuccess();
  }

  // The value NAME (REG_SZ) of the pipe entry of STORE<I>, "" when missing;
  // or sets it to TEXT.
  static std::string PipeValue(int i, const std::string& name) {
    HKEY root = nullptr, key = nullptr;
    std::string text(256, '\0');
    DWORD size = static_cast<DWORD>(text.size());
    if (RegConnectRegistryA(Machine(i).c_str(), HKEY_LOCAL_MACHINE, &root) == 0 &&
        RegOpenKeyExA(root, kPipeKey, 0, KEY_READ, &key) == 0 &&
        RegQueryValueExA(key, name.c_str(), nullptr, nullptr,
                         reinterpret_cast<BYTE*>(text.data()), &size) == 0)
      text.resize(strnlen(text.data(), size));
    else
      text.clear();
    if (key != nullptr) RegCloseKey(key);
    if (root != nullptr) RegCloseKey(root);
    return text;
  }
  static void SetPipeValue(int i, const std::string& name, const std::string& text) {
    HKEY root = nullptr, key = nullptr;
    ASSERT_EQ(RegConnectRegistryA(Machine(i).c_str(), HKEY_LOCAL_MACHINE, &root), 0);
    ASSERT_EQ(RegOpenKeyExA(root, kPipeKey, 0, KEY_ALL_ACCESS, &key), 0);
    EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              0);
    RegCloseKey(key);
    RegCloseKey(root);
  }

  int machines_ = 3;
  NetworkHosts network_;
  std::map<int, std::unique_ptr<host::BackgroundProcess>> services_;
};

TEST_F(MultiHostTest, ThreeHostsServeTheirMachinesToAFourth) {
  for (int i = 1; i <= 3; ++i) StartService(i);
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(PipeValue(i, "TcpAddress").rfind(network_.Address(Host(i)) + ":", 0), 0u)
        << PipeValue(i, "TcpAddress");

  // Each write from the admin host goes through the machine's own service,
  // which names the user the client proved through the database.
  for (int i = 1; i <= 3; ++i) {
    uint64_t seen = LastEvent(i);
    host::ProcessResult r = SetQuota(i, 100000 * i);
    EXPECT_EQ(r.out, kSetOk) << r.err;
    EXPECT_TRUE(LastEventIs(i, seen, "definition-set", ThisUser()));
    EXPECT_EQ(StoredQuota(i), std::to_string(100000 * i));
  }
  for (int i = 1; i <= 3; ++i) Measured(i, 100000 * i);
  host::ProcessResult r = Admin("zvreport", {"usage.csv", "STORE1", "STORE2", "STORE3"});
  EXPECT_EQ(r.exit_status, 0) << r.out;
  EXPECT_EQ(ReadFile((dir_ / "usage.csv").string()),
            "STORE1,\\\\STORE1\\d$\\users\\ann,100000,1000\r\n"
            "STORE2,\\\\STORE2\\d$\\users\\ann,200000,2000\r\n"
            "STORE3,\\\\STORE3\\d$\\users\\ann,300000,3000\r\n");
  for (int i = 1; i <= 3; ++i)
    AdminTest::Host({"drive", "map", std::string(1, static_cast<char>('G' + i)),
                     "\\\\" + Machine(i) + "\\users", "--user", "ann", "--on", "ADMINPC"});
  r = Admin("quota", {"--list"}, "", "ann");
  EXPECT_EQ(r.out,
            "H:\tSTORE1\t100000\t1000\t99000\n"
            "I:\tSTORE2\t200000\t2000\t198000\n"
            "J:\tSTORE3\t300000\t3000\t297000\n")
      << r.err;

  // A login in zarvel_read only is refused, and STORE2's event log names it
  // with the admin host's address.
  uint64_t seen = LastEvent(2);
  r = SetQuota(2, 7000000, test::kPostgresReader);
  EXPECT_NE(r.out, kSetOk);
  EXPECT_NE(r.exit_status, 0);
  EXPECT_EQ(StoredQuota(2), "200000");
  EXPECT_TRUE(LastEventIs(2, seen, "write-refused", test::kPostgresReader));
  EXPECT_NE(Events(2, seen).back().text.find(" refused to " + network_.Address("admin") + ":"),
            std::string::npos)
      << Events(2, seen).back().text;

  // A server that does not show the published fingerprint is not spoken to:
  // the client leaves the pipe and writes through the database itself.
  const std::string fingerprint = PipeValue(3, "Fingerprint");
  ASSERT_EQ(fingerprint.size(), 64u);
  SetPipeValue(3, "Fingerprint", std::string(64, '0'));
  seen = LastEvent(3);
  r = SetQuota(3, 7000000);
  EXPECT_EQ(r.out, kSetOk) << r.err;
  EXPECT_TRUE(Events(3, seen).empty()) << Events(3, seen).back().text;
  EXPECT_EQ(StoredQuota(3), "7000000");
  EXPECT_EQ(Run("zvhost", {"reg", "query", "STORE3", "HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Server",
                           "ConnectedAPI"})
                .out,
            "ConnectedAPI\tREG_DWORD\t00000000\n");
  // The service started again publishes a new certificate and serves.
  services_[3]->Terminate();
  EXPECT_EQ(services_[3]->Wait(), 0);
  StartService(3);
  EXPECT_NE(PipeValue(3, "Fingerprint"), fingerprint);

  // STORE2's service is killed: the others keep serving, and STORE2's
  // definitions are still read from the database.
  services_[2]->Kill();
  services_[2]->Wait();
  for (int i : {1, 3}) {
    seen = LastEvent(i);
    r = SetQuota(i, 50000 * i);
    EXPECT_EQ(r.out, kSetOk) << r.err;
    EXPECT_TRUE(LastEventIs(i, seen, "definition-set", ThisUser()));
    Measured(i, 50000 * i);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    r = Query(2, Object(2));
    EXPECT_NE(r.out.find(Object(2) + ", 200000, 2000,"), std::string::npos) << r.out;
  }
}

// The database restarted under a running service: the service makes its
// connections again, a write after the restart lands, nothing is lost. The
// test cluster is one of its own, since the fixture's serves other tests.
class DatabaseRestartTest : public MultiHostTest {
 protected:
  void SetUp() override {
    if (!test::TestsOnPostgres()) GTEST_SKIP() << "the hosts of a fleet share a PostgreSQL store";
    cluster_ = std::make_unique<test::TempDir>("restarted-pg");
    const std::string script = std::string(ZARVEL_SOURCE_DIR) + "/tests/support/postgres_fixture.sh";
    host::ProcessResult r = host::RunProcess({"/bin/sh", script, "start", cluster_->Path("c")});
    const std::string locator = test::ReadFile(cluster_->Path("c/locator"));
    if (locator.empty()) GTEST_SKIP() << "no PostgreSQL cluster of its own: " << r.out << r.err;
    shared_locator_ = std::getenv("ZARVEL_TEST_POSTGRES");
    setenv("ZARVEL_TEST_POSTGRES", locator.substr(0, locator.find('\n')).c_str(), 1);
    machines_ = 1;
    MultiHostTest::SetUp();
  }
  void TearDown() override {
    MultiHostTest::TearDown();
    host::CloseCurrentStore();
    if (!shared_locator_.empty()) setenv("ZARVEL_TEST_POSTGRES", shared_locator_.c_str(), 1);
    if (cluster_ != nullptr)
      host::RunProcess({"/bin/sh", std::string(ZARVEL_SOURCE_DIR) + "/tests/support/postgres_fixture.sh",
                        "stop", cluster_->Path("c")});
  }
  // Stops the cluster, waits PAUSE seconds and starts it again.
  bool Restart(int pause) {
    host::ProcessResult r = host::RunProcess(
        {"/bin/sh", std::string(ZARVEL_SOURCE_DIR) + "/tests/support/postgres_fixture.sh",
         "restart", cluster_->Path("c"), std::to_string(pause)});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    return r.exit_status == 0;
  }

  std::unique_ptr<test::TempDir> cluster_;
  std::string shared_locator_;
};

TEST_F(DatabaseRestartTest, AServiceOutlivesARestartOfItsDatabase) {
  StartService(1);
  ASSERT_EQ(SetQuota(1, 100000).out, kSetOk);
  Measured(1, 100000);
  const std::vector<host::Event> logged = Events(1);
  // Down for a second: the service finds the store out of reach meanwhile.
  ASSERT_TRUE(Restart(1));

  // A write through the service lands, one behind its back is seen, and the
  // definition from before is still measured.
  uint64_t seen = LastEvent(1);
  host::ProcessResult r = SetQuota(1, 200000, "", "bob");
  EXPECT_EQ(r.out, kSetOk) << r.err;
  EXPECT_TRUE(LastEventIs(1, seen, "definition-set", ThisUser()));
  Measured(1, 200000, "bob");
  const std::string data = Run("zvhost", {"reg", "query", "STORE1",
                                          QuotaKeyPath("//STORE1/d$/users/bob"), "Data"})
                               .out;
  const std::string hex = data.substr(data.rfind('\t') + 1);
  AdminTest::Host({"reg", "set", "STORE1", QuotaKeyPath("//STORE1/d$/users/carl"), "Data",
                   "REG_MULTI_SZ", hex.substr(0, hex.find('\n'))});
  Measured(1, 200000, "carl");
  r = Query(1, "\\\\STORE1\\d$\\users\\*");
  EXPECT_NE(r.out.find(Object(1) + ", 100000, 1000,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Reported 3 quota(s) of 3 available"), std::string::npos) << r.out;
  EXPECT_EQ(StoredQuota(1), "100000");

  // The event log holds what it held.
  std::vector<host::Event> now = Events(1);
  ASSERT_GE(now.size(), logged.size());
  for (size_t e = 0; e < logged.size(); ++e)
    EXPECT_EQ(now[e].sequence, logged[e].sequence) << now[e].text;
  EXPECT_EQ(services_[1]->Wait(0), -1) << ReadFile((dir_ / "fs1.err").string());
  services_[1]->Terminate();
  EXPECT_EQ(services_[1]->Wait(), 0) << ReadFile((dir_ / "fs1.err").string());
}

}  // namespace
}  // namespace zarvel::e2e
