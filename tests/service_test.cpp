// zvservice as a process: the suite's programs work through it while it runs and
// fall back to the registry when it stops or dies.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/files/files.h"
#include "platform/kernel/handle.h"
#include "platform/pipes/pipes.h"
#include "platform/process/background_process.h"
#include "tests/e2e_support.h"
#include "zarvel_banner.h"
#include "zarvel_version.h"

namespace zarvel::e2e {
namespace {

// Runs the service as a real process for STORE1 and drives the client programs against it while it
// serves, after a clean stop and after a kill. Clients learn from the ConnectedAPI value in the
// registry whether to use the pipe: the service sets it when it is ready and clears it on a clean
// stop, and after a kill the first client that fails to connect clears it. The tests read that
// value, the service's state and the recorded sleeps to tell which path was taken. The store must
// look the same by either path.
const char kServerKey[] = "HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Server";
// State under this key holds the Windows service states as little-endian bytes: 04000000 for
// running, 01000000 for stopped.
const char kServiceKey[] = "HKLM\\SYSTEM\\ZarvelHost\\Services\\Zarvel";

class ServiceTest : public FileServerTest {
 protected:
  // The process object goes before the base class takes down the files and the machine that the
  // service uses.
  void TearDown() override {
    service_.reset();
    FileServerTest::TearDown();
  }

  // Starts zvservice for STORE1 with EXTRA options and waits until it serves.
  void StartService(const std::vector<std::string>& extra = {}) {
    // The extra options follow the fixed ones, so a test needs to pass only what it changes.
    std::vector<std::string> argv{BinDir() + "/zvservice", "--machine", "STORE1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    service_ = host::BackgroundProcess::Start(argv, options_, (dir_ / "service.out").string(),
                                              (dir_ / "service.err").string());
    ASSERT_NE(service_, nullptr);
    for (int i = 0; i < 500 && ConnectedApi() != "01000000"; ++i) {
      // Wait(0) gives -1 while the process runs. A service that exits early thus fails the test at
      // once with its own error text, not after the 500 waits of 10 ms. The loop takes
      // ConnectedAPI as the sign of readiness, so a value left set by a killed service has to be
      // cleared before a restart.
      ASSERT_EQ(service_->Wait(0), -1) << ReadFile((dir_ / "service.err").string());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(ConnectedApi(), "01000000");
  }
  // The hex bytes of VALUE under KEY of STORE1, or "" when missing.
  std::string Value(const std::string& key, const std::string& value) {
    host::ProcessResult r = Run("zvhost", {"reg", "query", "STORE1", key, value});
    size_t tab = r.out.rfind('\t');
    // The data stands between the last tab and the closing line feed, and the 2 takes off both:
    // with the tab at 20 and eight hex digits the output is 30 long, and 30 - 20 - 2 gives 8.
    return r.exit_status == 0 && tab != std::string::npos ? r.out.substr(tab + 1, r.out.size() - tab - 2)
                                                          : "";
  }
  std::string ConnectedApi() { return Value(kServerKey, "ConnectedAPI"); }
  std::string ServiceState() { return Value(kServiceKey, "State"); }
  std::string List() {
    host::ProcessResult r = Run("zvexample", {"STORE1", "list", "quota"});
    // ASSERT needs a function that returns void, so a failure here is recorded and the caller
    // still gets the output.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r.out;
  }

  std::unique_ptr<host::BackgroundProcess> service_;
};

// The same steps are checked on both paths: quotas stored through the pipe must be listed
// unchanged from the registry once the service is gone, and a delete must work there too.
TEST_F(ServiceTest, TheDemosStepsRunThroughTheServiceAndThenWithoutIt) {
  StartService();
  EXPECT_EQ(ServiceState(), "04000000");
  host::ProcessResult r = Run("zvexample", {"STORE1", "set", "quota", "D:\\Users\\Bob",
                                            "Quota=300000", "UserMachine=BOBPC"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "stored D:\\Users\\Bob\n");
  r = Run("zvexample", {"STORE1", "set", "quota", "D:\\Users\\Staff"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(List(), "2 quota(s)\n  D:/Users/Bob\n  D:/Users/Staff\n");
  r = Run("zvexample", {"STORE1", "get", "quota", "D:\\Users\\Bob"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("  Quota: 300000\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  UserMachine: BOBPC\n"), std::string::npos) << r.out;
  // What the service stored is the registry's own "Data", with the machine's name.
  EXPECT_EQ(Value("HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas\\D:/Users/Bob", "Data")
                .substr(0, 26),
            "5365727665723a53544f524531");  // "Server:STORE1"

  // A clean stop is a handshake: the service exits with 0 and leaves ConnectedAPI cleared and its
  // state at stopped, so that later clients go straight to the registry.
  service_->Terminate();
  EXPECT_EQ(service_->Wait(), 0);
  // Serving, the end of the first round (run beside the pipe: its count depends
  // on how far the sets got meanwhile), stopped.
  const std::string out = ReadFile((dir_ / "service.out").string());
  // rfind with position 0 looks only at the start, which makes this a test for a prefix. The count
  // after "measured" is left open.
  EXPECT_EQ(out.rfind("zvservice: serving \\\\STORE1\\pipe\\ZVAPIPipe\nzvservice: measured ", 0), 0u)
      << out;
  EXPECT_NE(out.find(" quota object(s)\nzvservice: stopped\n"), std::string::npos) << out;
  EXPECT_EQ(ConnectedApi(), "00000000");
  EXPECT_EQ(ServiceState(), "01000000");
  EXPECT_EQ(List(), "2 quota(s)\n  D:/Users/Bob\n  D:/Users/Staff\n");
  r = Run("zvexample", {"STORE1", "delete", "quota", "D:/Users/Bob"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(List(), "1 quota(s)\n  D:/Users/Staff\n");
  // No client had to wait, neither while the service ran nor after it had stopped.
  EXPECT_TRUE(Sleeps().empty());
}

// Links the whole chain: a file on the disk, the service's measuring, the performance object and
// the query. 1000 bytes of a quota of 5000 give the 20 percent expected.
TEST_F(ServiceTest, ItPublishesTheQuotasPerformanceObject) {
  std::filesystem::create_directories(dir_ / "disk" / "Users" / "Bob");
  WriteFile("disk/Users/Bob/notes.txt", std::string(1000, 'n'));
  Host({"disk", "add", "STORE1", "D", (dir_ / "disk").string()});
  StartService({"--interval", "50"});
  ASSERT_EQ(Run("zvexample", {"STORE1", "set", "quota", "D:\\Users\\Bob", "Quota=5000"})
                .exit_status,
            0);
  std::string out;
  // The quota is set while the service runs, so its size appears only after a measurement. 200
  // waits of 25 ms allow five seconds for it.
  for (int i = 0; i < 200; ++i) {
    out = Run("zvquery", {"STORE1", "D:\\Users\\Bob", "/C"}).out;
    if (out.find("D:\\Users\\Bob, 5000, 1000, 20") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_NE(out.find("D:\\Users\\Bob, 5000, 1000, 20"), std::string::npos) << out;
}

// Each signal needs a service of its own. The second start relies on the first service having
// cleared ConnectedAPI, or StartService would take the old value for readiness.
TEST_F(ServiceTest, SigintAndSighupStopItAsSigtermDoes) {
  struct Case {
    const char* signal;
    void (host::BackgroundProcess::*send)();
  } cases[] = {{"SIGINT", &host::BackgroundProcess::Interrupt},
               {"SIGHUP", &host::BackgroundProcess::Hangup}};
  for (const Case& c : cases) {
    StartService();
    ((*service_).*c.send)();
    // Status 0 shows that the signal was handled; a process ended by one gives 128 plus its
    // number, as in the kill test.
    EXPECT_EQ(service_->Wait(), 0) << c.signal;
    EXPECT_EQ(ConnectedApi(), "00000000") << c.signal;
    EXPECT_EQ(ServiceState(), "01000000") << c.signal;
  }
}

// The limits are set low, at four connections per user and 300 ms of idling, so the test can reach
// them quickly. It fills the places itself, then lets a real client compete for one.
TEST_F(ServiceTest, AUserHoldingIdleConnectionsCannotTurnServiceModeOff) {
  // Once a user could open every instance and keep them idle: every client
  // then waited 20 s, reset ConnectedAPI and went to the registry.
  StartService({"--idle", "300", "--per-user", "4"});
  const char* pipe = "\\\\STORE1\\pipe\\ZVAPIPipe";
  std::vector<HANDLE> held;
  for (int i = 0; i < 4; ++i) {
    // Nothing is sent after the open, so each connection holds its place and counts as idle.
    held.push_back(CreateFileA(pipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                               nullptr));
    ASSERT_NE(held.back(), INVALID_HANDLE_VALUE) << i;
  }
  // A fifth of the same user is told the pipe is busy.
  EXPECT_EQ(CreateFileA(pipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // The error code must be read before another call can replace it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  // A client that really waits (its 20 s are not scaled away) gets in once the
  // oldest idle connection gives way, and service mode stays on.
  host::ProcessOptions waiting = options_;
  // Sleeps are otherwise scaled down for the tests. Here the client has to wait in real time, or
  // it would give up before an idle connection is dropped.
  waiting.env["ZARVEL_SLEEP_SCALE"] = "1";
  host::ProcessResult r = Run("zvexample", {"STORE1", "set", "quota", "D:\\Users\\Bob"}, waiting);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // A connect that failed would have reset ConnectedAPI to 0.
  EXPECT_EQ(ConnectedApi(), "01000000");
  EXPECT_EQ(List(), "1 quota(s)\n  D:/Users/Bob\n");
  // The first (the longest idle) was dropped for good; the others still answer
  // a request for the quota count.
  DWORD mode = PIPE_READMODE_MESSAGE;
  // Only five bytes are given; the language fills the other seven with zero.
  unsigned char count[12] = {0x61, 0x29, 0x76, 0x54, 2};
  char reply[64];
  DWORD read = 0;
  for (size_t i = 0; i < held.size(); ++i) {
    // TransactNamedPipe works only on a handle in message read mode, so the mode is set first.
    EXPECT_TRUE(SetNamedPipeHandleState(held[i], &mode, nullptr, nullptr));
    // Success is expected for each handle but the first, as i != 0 says. The reply's length is
    // checked only for those, since a failed call has no reply to measure.
    EXPECT_EQ(TransactNamedPipe(held[i], count, sizeof count, reply, sizeof reply, &read, nullptr),
              i != 0)
        << i;
    if (i != 0) {
      EXPECT_EQ(read, 20u) << i;
    }
    CloseHandle(held[i]);
  }
}

// The service turns away two requests and answers the third, so exactly two sleeps of 3000 ms are
// recorded and the list still comes through.
TEST_F(ServiceTest, ABusyServiceIsAskedAgainEveryThreeSeconds) {
  StartService({"--busy", "2"});
  EXPECT_EQ(List(), "0 quota(s)\n");
  EXPECT_EQ(Sleeps(), (std::vector<std::string>{"Sleep 3000", "Sleep 3000"}));
}

// A kill leaves no chance to clean up, so ConnectedAPI stays set with nobody behind the pipe. The
// first client must notice this quickly, clear the value and read the registry itself.
TEST_F(ServiceTest, AKilledServiceLeavesClientsToTheRegistryAtOnce) {
  StartService();
  ASSERT_EQ(Run("zvexample", {"STORE1", "set", "quota", "D:\\A"}).exit_status, 0);
  service_->Kill();
  // 137, the usual 128 plus the signal number, here 9 for SIGKILL.
  EXPECT_EQ(service_->Wait(), 128 + 9);
  EXPECT_EQ(ConnectedApi(), "01000000");  // nobody reset it
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(List(), "1 quota(s)\n  D:/A\n");
  // Five seconds is well below the 20 s a client waits for a busy pipe: a dead pipe must not be
  // treated as a busy one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(ConnectedApi(), "00000000");  // the first client reset it
  EXPECT_TRUE(Sleeps().empty());
  // A new service takes the dead one's pipe over.
  StartService();
  // The quota stored before the kill is still there when asked for through the new service.
  EXPECT_EQ(List(), "1 quota(s)\n  D:/A\n");
}

// Run as root, so that another user can be played with setpriv: the peer's
// credentials on the pipe decide, not those of the service.
TEST_F(ServiceTest, WritesFromAUserWhoMayNotWriteTheStoreAreRefused) {
  host::ProcessResult id = host::RunProcess({"/usr/bin/id", "-u"});
  if (id.out != "0\n" || !std::filesystem::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs root and setpriv to act as another user";
  // The other user must be able to enter the test's directory; without this the refusals could
  // come from the file system instead of the service.
  std::filesystem::permissions(dir_, std::filesystem::perms(0755));
  StartService();
  ASSERT_EQ(Run("zvexample", {"STORE1", "set", "quota", "D:\\A"}).exit_status, 0);
  auto as_nobody = [&](const std::vector<std::string>& args) {
    // The command takes on user and group 65534 and drops the extra groups, so no right of root's
    // groups is left to the client.
    std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                  "--clear-groups", BinDir() + "/zvexample", "STORE1"};
    argv.insert(argv.end(), args.begin(), args.end());
    return host::RunProcess(argv, options_);
  };
  host::ProcessResult r = as_nobody({"list", "quota"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "1 quota(s)\n  D:/A\n");
  // Reading was allowed above; a write gives 5, the Windows code for access denied, and so does
  // the delete. The list at the end shows that neither changed the store.
  r = as_nobody({"set", "quota", "D:\\B"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "zvexample: ZVSetQuota: 5\n");
  r = as_nobody({"delete", "quota", "D:/A"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "zvexample: ZVDeleteQuota: 5\n");
  EXPECT_EQ(List(), "1 quota(s)\n  D:/A\n");
}

// The second service fails with 183, the Windows code for something that already exists. On its
// way out it must not clear ConnectedAPI, or clients would stop using the first one.
TEST_F(ServiceTest, OneServicePerMachine) {
  StartService();
  host::ProcessResult r = Run("zvservice", {"--machine", "STORE1"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "zvservice: cannot serve \\\\STORE1\\pipe\\ZVAPIPipe (error 183)\n");
  EXPECT_EQ(ConnectedApi(), "01000000");
}

TEST_F(ServiceTest, BadCommandLines) {
  // Status 2 stands for a command line that is wrong in itself and is followed by the usage line.
  // Status 1 stands for a correct one whose machine cannot be served, with the message alone.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, 2, "zvservice: --machine is required\n"},
      {{"--machine"}, 2, "zvservice: option needs a value: --machine\n"},
      {{"--machine", "STORE1", "extra"}, 2, "zvservice: unexpected argument extra\n"},
      {{"--machine", "STORE1", "--busy", "x"}, 2, "zvservice: --busy takes a number\n"},
      {{"--machine", "STORE1", "--interval", "0"}, 2,
       "zvservice: --interval takes a number of milliseconds\n"},
      {{"--machine", "STORE1", "--idle", "0"}, 2,
       "zvservice: --idle takes a number of milliseconds\n"},
      {{"--machine", "STORE1", "--per-user", "256"}, 2,
       "zvservice: --per-user takes a number from 1 to 255\n"},
      {{"--frobnicate", "1"}, 2, "zvservice: unrecognized option: --frobnicate\n"},
      {{"--machine", "NOSUCH"}, 1, "zvservice: machine NOSUCH is unknown or offline\n"},
      {{"--machine=NOSUCH"}, 1, "zvservice: machine NOSUCH is unknown or offline\n"},
  };
  const std::string usage =
      "usage: zvservice --machine NAME [--busy N] [--interval MS] [--idle MS] [--per-user N]\n";
  for (const auto& c : cases) {
    host::ProcessResult r = Run("zvservice", c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.err;
    EXPECT_EQ(r.err, c.status == 2 ? c.err + usage : c.err);
    EXPECT_EQ(r.out, "");
  }
  // None of the refused starts got as far as announcing a service.
  EXPECT_EQ(ConnectedApi(), "00000000");
}

TEST_F(ServiceTest, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    // Help is given although --machine is missing, so it is handled before the check for required
    // options.
    host::ProcessResult r = Run("zvservice", {"--busy", "1", help});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out.rfind("usage: zvservice --machine NAME [--busy N] [--interval MS] [--idle MS] "
                          "[--per-user N]\n",
                          0),
              0u);
    for (const char* option : {"  --interval MS", "  --idle MS", "  --per-user N"})
      EXPECT_NE(r.out.find(option), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  host::ProcessResult version = Run("zvservice", {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "zvservice (Zarvel) " ZARVEL_VERSION "\n" ZARVEL_COPYRIGHT "\n");
  EXPECT_EQ(ConnectedApi(), "00000000");
}

}  // namespace
}  // namespace zarvel::e2e
