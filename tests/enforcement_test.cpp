// zvservice enforcing its levels, end to end: a real service on a machine whose
// disk root is a temporary directory, popups on a real zvmessenger, mail to a
// real SMTP server (Debian's python3-aiosmtpd) on loopback, programs run as
// "nobody", hard limits on a loop-mounted btrfs image.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "zarvel_banner.h"
#include "zarvel_version.h"
#include "platform/eventlog/event_log.h"
#include "platform/process/background_process.h"
#include "tests/e2e_support.h"
#include "tests/support/btrfs_image.h"

namespace zarvel::e2e {
namespace {

namespace fs = std::filesystem;

const char kServerKey[] = "HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Server";

// In a typical test Fill puts a file into the object's directory, Set defines its quota, and the
// service measures it in a later round. The service and the messenger are processes of their own,
// so their effects are polled for with WaitFor in popups, events, the status or the published
// size, and not expected as soon as a command returns.
class EnforcementTest : public FileServerTest {
 protected:
  void SetUp() override {
    FileServerTest::SetUp();
    Host({"machine", "add", "ANNPC"});
    fs::create_directories(dir_ / "disk" / "Users" / "Ann");
    // Drive D of STORE1 is the directory disk, so D:\Users\Ann in the tests is disk/Users/Ann
    // here.
    Host({"disk", "add", "STORE1", "D", (dir_ / "disk").string()});
  }
  void TearDown() override {
    // The processes are let go before the base class gives up the temporary directory, which holds
    // their store and output files.
    service_.reset();
    messenger_.reset();
    smtp_.reset();
    FileServerTest::TearDown();
  }

  // Waits (up to 30 s) until DONE holds.
  static bool WaitFor(const std::function<bool()>& done) {
    // 3000 sleeps of 10 ms make the 30 s; the time DONE itself takes, often a whole program run,
    // comes on top.
    for (int i = 0; i < 3000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The state may have changed during the last sleep, so DONE is asked once more.
    return done();
  }

  void StartMessenger() {
    // Standard output goes to popups.out, which Popups reads, and the "serving" line is looked for
    // in the standard error. Waiting for it keeps a test from causing a popup before the messenger
    // can take it.
    messenger_ = host::BackgroundProcess::Start(
        {BinDir() + "/zvmessenger", "--machine", "ANNPC"}, options_,
        (dir_ / "popups.out").string(), (dir_ / "messenger.err").string());
    ASSERT_NE(messenger_, nullptr);
    ASSERT_TRUE(WaitFor([&] {
      return ReadFile((dir_ / "messenger.err").string()).find("serving") != std::string::npos;
    }));
  }
  void StartService() {
    // With an interval of 50 ms a changed file is noticed quickly. The service prints "serving" to
    // standard output once its pipe answers but before its first round has been started, so a
    // return from here says nothing about measurements; Measured is for that.
    service_ = host::BackgroundProcess::Start(
        {BinDir() + "/zvservice", "--machine", "STORE1", "--interval", "50"}, options_,
        (dir_ / "service.out").string(), (dir_ / "service.err").string());
    ASSERT_NE(service_, nullptr);
    ASSERT_TRUE(WaitFor([&] {
      return ReadFile((dir_ / "service.out").string()).find("serving") != std::string::npos;
    }));
  }
  void StopService() {
    // Exit status 0 shows that the service left its loop and shut down in order, rather than being
    // killed.
    service_->Terminate();
    EXPECT_EQ(service_->Wait(), 0);
    service_.reset();
  }
  void Set(const std::vector<std::string>& fields) {
    std::vector<std::string> args = {"STORE1", "set", "quota", "D:\\Users\\Ann"};
    args.insert(args.end(), fields.begin(), fields.end());
    host::ProcessResult r = Run("zvexample", args);
    // This ends Set alone when it fails, not the test that called it.
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }
  // Makes the object hold exactly BYTES, at once: the file is written beside
  // the tree and renamed into place, so the service never measures it half
  // written (a truncated file would re-arm a level and fire it again).
  void Fill(uint64_t bytes) {
    // The new file lies outside disk, so it is no part of the measured tree while it grows.
    const fs::path next = dir_ / "data.next";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // rename.
    std::ofstream(next, std::ios::binary) << std::string(bytes, 'x');
    fs::rename(next, dir_ / "disk" / "Users" / "Ann" / "data");
  }
  // The size the service published for the object ("" until it has).
  std::string Published() {
    std::string out = Run("zvquery", {"STORE1", "D:\\Users\\Ann", "/C"}).out;
    const std::string prefix = "D:\\Users\\Ann, ";
    size_t at = out.find(prefix);
    if (at == std::string::npos) return "";
    std::string rest = out.substr(at + prefix.size());  // QUOTA, SIZE, PERCENT
    // For "1000, 800, 80" the text after the first comma is "800, 80", and the part before its
    // next comma gives "800".
    size_t comma = rest.find(", ");
    if (comma == std::string::npos) return "";
    rest = rest.substr(comma + 2);
    return rest.substr(0, rest.find(','));
  }
  // Waits until the service has measured BYTES and acted on it.
  void Measured(uint64_t bytes) {
    // A size that is already published passes at once. A test that needs proof of a new round
    // therefore has to fill in a size different from the one before.
    ASSERT_TRUE(WaitFor([&] { return Published() == std::to_string(bytes); })) << Published();
  }
  std::vector<std::string> Popups() {
    std::vector<std::string> lines;
    // Each popup is taken to be one line, so the number of lines is the number of popups.
    std::istringstream in(ReadFile((dir_ / "popups.out").string()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Status() {
    std::string out = Run("zvexample", {"STORE1", "get", "quota", "D:\\Users\\Ann"}).out;
    size_t at = out.find("  Status: ");
    // 10 is the length of "  Status: ", so a line "  Status: 1" gives "1". Without that line the
    // result is empty, which a WaitFor simply polls again.
    return at == std::string::npos ? "" : out.substr(at + 10, out.find('\n', at) - at - 10);
  }
  // A program of the system (not of the suite).
  host::ProcessResult System(const std::vector<std::string>& argv) {
    return host::RunProcess(argv, options_);
  }
  // The kinds and texts of STORE1's events, one a line.
  std::string Events() {
    std::vector<host::Event> events;
    // Read in this process and not by a program, which works because SetUp makes the store's
    // settings here as well.
    host::ReadEvents("STORE1", {}, &events);
    std::string text;
    for (const host::Event& e : events) text += e.kind + " " + e.text + "\n";
    return text;
  }

  std::unique_ptr<host::BackgroundProcess> service_, messenger_, smtp_;
};

TEST_F(EnforcementTest, ALevelFiresOncePerCrossingAndNeverAgainAfterARestart) {
  StartMessenger();
  StartService();
  Fill(700);
  // 700 of 1000 bytes are 70%, under level 1's 75%, so the first measurement must neither send a
  // popup nor change the status.
  Set({"Quota=1000", "UserMachine=ANNPC", "L1-Enabled=1", "L1-UserNotify=1"});
  Measured(700);
  EXPECT_TRUE(Popups().empty());
  EXPECT_EQ(Status(), "0");

  Fill(800);  // 80%: level 1 (75%) is crossed
  ASSERT_TRUE(WaitFor([&] { return Popups().size() == 1; }));
  const std::string line = Popups()[0];
  EXPECT_NE(line.find("\tSTORE1\tQuota level 1 reached on STORE1: D:\\Users\\Ann holds 800 bytes, "
                      "80% of its quota of 1000 bytes."),
            std::string::npos)
      << line;
  EXPECT_EQ(line[4], '-');  // 2026-12-22T...
  // The popup and the status reach the test by different ways, so seeing one does not prove the
  // other; the status is waited for separately.
  ASSERT_TRUE(WaitFor([&] { return Status() == "1"; }));

  Fill(900);  // staying above
  Measured(900);
  Fill(745);  // less than a point below: still fired
  Measured(745);
  EXPECT_EQ(Popups().size(), 1u);
  Fill(700);  // re-armed
  Measured(700);
  ASSERT_TRUE(WaitFor([&] { return Status() == "0"; }));
  // 76% after the fall to 70% is a new crossing, hence a second popup.
  Fill(760);
  ASSERT_TRUE(WaitFor([&] { return Popups().size() == 2; }));

  StopService();  // a restart above the level sends nothing
  StartService();
  // 770 differs from the 760 before the stop, so Measured can succeed only through a measurement
  // by the restarted service. Without that, the unchanged popup count could just mean that no
  // round had run yet.
  Fill(770);
  Measured(770);
  EXPECT_EQ(Popups().size(), 2u);
  EXPECT_NE(Events().find("level-crossed"), std::string::npos);
}

TEST_F(EnforcementTest, AJumpOverThreeLevelsGivesThreePopupsInOrder) {
  StartMessenger();
  StartService();
  // The file is in place before the definition, so the first measurement already stands at 500%
  // and passes all three levels in one step.
  Fill(5000);
  Set({"Quota=1000", "UserMachine=ANNPC", "L1-Enabled=1", "L1-UserNotify=1", "L2-Enabled=1",
       "L2-UserNotify=1", "L2-Action=0", "L3-Enabled=1", "L3-UserNotify=1", "L3-Action=0"});
  ASSERT_TRUE(WaitFor([&] { return Popups().size() == 3; }));
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(Popups()[i].find("Quota level " + std::to_string(i + 1) + " reached"),
              std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return Status() == "3"; }));
}

TEST_F(EnforcementTest, IncludeSubsZeroCountsOnlyTheFilesDirectlyInTheDirectory) {
  StartService();
  fs::create_directories(dir_ / "disk" / "Users" / "Ann" / "sub");
  std::ofstream(dir_ / "disk" / "Users" / "Ann" / "sub" / "deep", std::ios::binary)
      << std::string(300, 'y');
  // 100 bytes lie directly in the directory and 300 in sub, so the sizes expected below are 100
  // without subdirectories, 400 with them and 0 once the definition is disabled. Each differs from
  // the one before, so each Measured waits for the new setting to take effect.
  Fill(100);
  Set({"Quota=1000", "IncludeSubs=0"});
  Measured(100);
  Set({"Quota=1000", "IncludeSubs=1"});
  Measured(400);
  Set({"Quota=1000", "Enabled=0"});
  Measured(0);
}

TEST_F(EnforcementTest, MailGoesToARealSmtpServerWithItsHeaders) {
  // The file check comes first, so that the import is not tried with an interpreter that does not
  // exist.
  if (!fs::exists("/usr/bin/python3") ||
      System({"/usr/bin/python3", "-c", "import aiosmtpd"}).exit_status != 0)
    GTEST_SKIP() << "python3-aiosmtpd is not installed";
  // A port from 20000 to 39999, picked at random so that test runs side by side seldom meet on the
  // same one.
  const int port = 20000 + static_cast<int>(std::random_device{}() % 20000);
  const fs::path maildir = dir_ / "maildir";
  smtp_ = host::BackgroundProcess::Start(
      {"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port), "-c",
       "aiosmtpd.handlers.Mailbox", maildir.string()},
      options_, (dir_ / "smtp.out").string(), (dir_ / "smtp.err").string());
  ASSERT_NE(smtp_, nullptr);
  // The probe ends with status 0 once a connection is accepted; a refusal raises an exception and
  // gives another status. The server needs a moment to start listening, so the probe is repeated.
  const std::string probe = "import socket; socket.create_connection(('127.0.0.1', " +
                            std::to_string(port) + "), 1)";
  ASSERT_TRUE(WaitFor([&] { return System({"/usr/bin/python3", "-c", probe}).exit_status == 0; }))
      << ReadFile((dir_ / "smtp.err").string());
  Host({"reg", "set", "STORE1", kServerKey, "MailServer", "REG_SZ",
        "smtp://127.0.0.1:" + std::to_string(port)});
  Host({"reg", "set", "STORE1", kServerKey, "MailFrom", "REG_SZ", "quota@store1.example"});
  StartService();
  Fill(950);
  Set({"Quota=1000", "UserMailAddress=ann@example.org", "AdminMailAddress=ops@example.org",
       "L2-Enabled=1", "L2-UserNotify=1", "L2-AdminNotify=1"});
  std::vector<std::string> mails;
  ASSERT_TRUE(WaitFor([&] {
    // Each poll reads the directory from the start; without the clear, one mail seen twice would
    // count as two.
    mails.clear();
    // In a maildir a message appears under "new" when it is complete, so no half-written mail is
    // read. The directory may not exist before the first delivery.
    if (fs::exists(maildir / "new"))
      for (const auto& f : fs::directory_iterator(maildir / "new")) mails.push_back(ReadFile(f.path()));
    return mails.size() == 2;
  })) << Events();
  for (const std::string& mail : mails) {
    EXPECT_NE(mail.find("From: quota@store1.example"), std::string::npos) << mail;
    // Directory order is unspecified, so each mail may be the user's or the administrator's.
    EXPECT_TRUE(mail.find("To: ann@example.org") != std::string::npos ||
                mail.find("To: ops@example.org") != std::string::npos)
        << mail;
    EXPECT_NE(mail.find("Subject: Quota level 2 reached: D:\\Users\\Ann on STORE1"),
              std::string::npos);
    EXPECT_NE(mail.find("Date: "), std::string::npos);
    EXPECT_NE(mail.find("Message-ID: <"), std::string::npos);
    EXPECT_NE(mail.find("D:\\Users\\Ann holds 950 bytes, 95% of its quota of 1000 bytes."),
              std::string::npos)
        << mail;
  }
  EXPECT_NE(Events().find("mail-sent"), std::string::npos);
}

TEST_F(EnforcementTest, ProgramsRunAsNobodyWithTheirArgumentsWholeAndOnlyFromSafeDirectories) {
  if (System({"/usr/bin/id", "-u"}).out != "0\n") GTEST_SKIP() << "needs root to run as nobody";
  // The test's directory is root's; programs need a way down to them.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  // The script runs as "nobody" and writes its results here, so this directory is open to all
  // users, while bin can be written by its owner alone.
  const fs::path out = dir_ / "out";
  fs::create_directories(out);
  fs::permissions(out, fs::perms::all);
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  fs::permissions(bin, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  // The script records its user, then prints each argument in brackets on a line of its own, so
  // that an argument split in two or joined with another would show.
  const std::string script = "#!/bin/sh\nid -un > " + (out / "user").string() +
                             "\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " +
                             (out / "args").string() + "\n";
  std::ofstream(bin / "notify") << script;
  fs::permissions(bin / "notify", fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  const fs::path open_dir = dir_ / "open";
  fs::create_directories(open_dir);
  // The same script with a copy's name and content: what differs from bin is the mode of the
  // directory, which anyone may write to. This one has to be refused.
  fs::copy_file(bin / "notify", open_dir / "notify");
  fs::permissions(open_dir, fs::perms::all);

  StartService();
  Fill(950);
  // The quotes in UserExecParams make "%OBJECT%; rm -rf /" one argument. Five are expected:
  // STORE1, the object with the text after it, level 2, 95 percent, and 950/1000. The semicolon
  // must arrive as plain text, not start a second command.
  Set({"Quota=1000", "L2-Enabled=1", "L2-Action=1", "L2-UserNotify=1", "L2-AdminNotify=1",
       "UserExecName=" + (bin / "notify").string(),
       "UserExecParams=%SERVER% \"%OBJECT%; rm -rf /\" %LEVEL% %PERCENT% %USED%/%QUOTA%",
       "AdminExecName=" + (open_dir / "notify").string()});
  // The script finishes the file user before it opens args, so user is complete once args exists.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(out / "args"); }));
  ASSERT_TRUE(WaitFor([&] { return Events().find("program-refused") != std::string::npos; }));
  EXPECT_EQ(ReadFile((out / "user").string()), "nobody\n");
  EXPECT_EQ(ReadFile((out / "args").string()),
            "[STORE1]\n[D:\\Users\\Ann; rm -rf /]\n[2]\n[95]\n[950/1000]\n");
}

TEST_F(EnforcementTest, AHardLimitHoldsOnABtrfsSubvolumeAndGoesWithItsDefinition) {
  std::string why;
  auto image = test::BtrfsImage::Make(&why);
  if (!image) GTEST_SKIP() << why;
  const std::string subvolume = image->Subvolume("ann");
  ASSERT_FALSE(subvolume.empty());
  Host({"disk", "add", "STORE1", "H", subvolume});
  StartService();
  // Level 3 stands at 50% of 4000000, which is 2000000 bytes. The 8 MiB written below are 8388608
  // bytes, more than both figures.
  ASSERT_EQ(Run("zvexample", {"STORE1", "set", "quota", "H:\\", "Quota=4000000", "L3-Enabled=1",
                              "L3-Threshold=50", "L3-Action=2"})
                .exit_status,
            0);
  ASSERT_TRUE(WaitFor([&] { return Events().find("limit-set") != std::string::npos; }));
  // conv=fsync makes dd wait until the data is on the disk. Without it the write could end in the
  // page cache and dd could exit before an error of the file system shows.
  const std::string dd = "dd if=/dev/zero of='" + subvolume + "/big' bs=1M count=8 conv=fsync";
  host::ProcessResult r = System({"/bin/sh", "-c", dd});
  EXPECT_NE(r.exit_status, 0);
  EXPECT_NE(r.err.find("quota"), std::string::npos) << r.err;
  ASSERT_EQ(Run("zvexample", {"STORE1", "delete", "quota", "H:\\"}).exit_status, 0);
  // The delete returns without waiting for the service to lift the limit, so the event is awaited
  // before writing again.
  ASSERT_TRUE(WaitFor([&] { return Events().find("limit-lifted") != std::string::npos; }));
  r = System({"/bin/sh", "-c", dd});
  EXPECT_EQ(r.exit_status, 0) << r.err;
}

TEST_F(EnforcementTest, TheMessengersCommandLine) {
  for (const char* help : {"--help", "-h"}) {
    host::ProcessResult r = Run("zvmessenger", {help});
    EXPECT_EQ(r.exit_status, 0);
    // rfind with position 0 looks at the start of the text alone: 0 means that the output begins
    // with the usage line.
    EXPECT_EQ(r.out.rfind("usage: zvmessenger --machine NAME [--desktop]\n", 0), 0u) << r.out;
  }
  host::ProcessResult version = Run("zvmessenger", {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "zvmessenger (Zarvel) " ZARVEL_VERSION "\n" ZARVEL_COPYRIGHT "\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* error;
  };
  // Status 2 stands for a bad command line, 1 for a well-formed one whose machine cannot be
  // served. The errors are compared as parts of the output, so text around them does not matter.
  for (const Case& c : std::vector<Case>{
           {{}, 2, "--machine is required"},
           {{"--machine"}, 2, "option needs a value: --machine"},
           {{"--machine=ANNPC", "extra"}, 2, "unexpected argument extra"},
           {{"--bogus"}, 2, "unrecognized option"},
           {{"--machine", "NOSUCHPC"}, 1, "machine NOSUCHPC is unknown or offline"}}) {
    host::ProcessResult r = Run("zvmessenger", c.args);
    EXPECT_EQ(r.exit_status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

// How often TEXT occurs in TEXTS.
size_t Occurrences(const std::string& texts, const std::string& text) {
  size_t n = 0;
  // The search goes on one character after each find, so overlapping places count too: "aa" occurs
  // twice in "aaa".
  for (size_t at = texts.find(text); at != std::string::npos; at = texts.find(text, at + 1)) ++n;
  return n;
}

TEST_F(EnforcementTest, AnUnreachableMachineOrRelayIsRetriedAndGivenUpWhileTheOtherPopupGoesOut) {
  Host({"machine", "add", "GHOSTPC"});  // known, but nobody serves its messenger
  // A relay nobody listens on: the port of a socket bound and closed again.
  const std::string probe =
      "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])";
  const std::string port = System({"/usr/bin/python3", "-c", probe}).out;
  ASSERT_FALSE(port.empty());
  // The last character of port is the newline of print, which must not get into the address.
  Host({"reg", "set", "STORE1", kServerKey, "MailServer", "REG_SZ",
        "smtp://127.0.0.1:" + port.substr(0, port.size() - 1)});
  StartMessenger();
  StartService();
  Fill(800);
  Set({"Quota=1000", "UserMachine=GHOSTPC", "AdminMachine=ANNPC",
       "UserMailAddress=ann@example.org", "L1-Enabled=1", "L1-UserNotify=1",
       "L1-AdminNotify=1"});
  ASSERT_TRUE(WaitFor([&] { return Popups().size() == 1; }));
  // Waits are scaled to nothing here: every retry is made at once.
  ASSERT_TRUE(WaitFor([&] { return Occurrences(Events(), "Given up after 5 tries") == 2; }))
      << Events();
  // One copy of the events serves all the counts, so they describe the same moment. Each of the
  // two deliveries fails 5 times, and a failure is followed by another try except for the fifth: 2
  // times 4 gives the 8 below.
  const std::string events = Events();
  EXPECT_EQ(Occurrences(events, "popup-failed"), 5u) << events;
  EXPECT_EQ(Occurrences(events, "mail-failed"), 5u) << events;
  EXPECT_EQ(Occurrences(events, "Trying again in"), 8u) << events;
  EXPECT_NE(events.find("popup-sent"), std::string::npos);
  // The retries to GHOSTPC must not repeat the popup that ANNPC has already received.
  EXPECT_EQ(Popups().size(), 1u);
}

TEST_F(EnforcementTest, MoreThanTheHourlyCeilingToOneMachineIsDroppedWithAnEvent) {
  StartMessenger();
  StartService();
  // Seven objects jumping over all three levels at once: 21 popups due to ANNPC.
  for (int i = 0; i < 7; ++i) {
    const std::string name = std::string("U").append(std::to_string(i));
    fs::create_directories(dir_ / "disk" / "Users" / name);
    // Written in place, unlike Fill, because no definition exists yet and so the service cannot
    // measure a half-written file. 2000 bytes are 200% of the quota set next.
    std::ofstream(dir_ / "disk" / "Users" / name / "data", std::ios::binary)
        << std::string(2000, 'x');
    host::ProcessResult r = Run(
        "zvexample", {"STORE1", "set", "quota", std::string("D:\\Users\\").append(name), "Quota=1000",
                      "UserMachine=ANNPC", "L1-Enabled=1", "L1-UserNotify=1", "L2-Enabled=1",
                      "L2-UserNotify=1", "L2-Action=0", "L3-Enabled=1", "L3-UserNotify=1",
                      "L3-Action=0"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }
  ASSERT_TRUE(WaitFor([&] { return Events().find("notify-suppressed") != std::string::npos; }));
  ASSERT_TRUE(WaitFor([&] { return Popups().size() == 20; })) << Popups().size();
  // 20 popups are also there for a moment if a 21st is on its way; the pause gives it time to show
  // up.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Popups().size(), 20u);
  EXPECT_NE(Events().find("No popup to ANNPC: it had 20 in the last hour."), std::string::npos)
      << Events();
}

TEST_F(EnforcementTest, AnUnknownActionOnlyNotifiesNoRelayIsSaidAndAnUnenforceableLimitIsSaidOnce) {
  StartMessenger();
  StartService();
  Fill(950);
  // The disk is a plain directory: no quota group can hold level 3's limit.
  // No MailServer is set: the mail that is due is an event, not a mail.
  Set({"Quota=1000", "UserMachine=ANNPC", "UserMailAddress=ann@example.org", "L1-Enabled=1",
       "L1-UserNotify=1", "L1-Action=7", "L3-Enabled=1", "L3-Action=2"});
  // Level 1 is the one level that asks for a user notice, so a single popup is due. It has to
  // arrive although the level's action code is unknown.
  ASSERT_TRUE(WaitFor([&] { return Popups().size() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return Events().find("mail-not-configured") != std::string::npos; }));
  ASSERT_TRUE(WaitFor([&] { return Events().find("limit-not-enforced") != std::string::npos; }));
  EXPECT_NE(Events().find("action-unknown Level 1 has the unknown action code 7"), std::string::npos)
      << Events();
  // The events outlive the process, so the text read after the restart holds those of both runs.
  StopService();
  StartService();
  Fill(960);
  Measured(960);
  const std::string events = Events();
  // First and last occurrence at the same place means exactly one, as the wait above has already
  // seen the event.
  EXPECT_EQ(events.find("limit-not-enforced"), events.rfind("limit-not-enforced")) << events;
  EXPECT_EQ(events.find("limit-set"), std::string::npos);
  EXPECT_EQ(Popups().size(), 1u);
}

TEST_F(EnforcementTest, APollIntervalOfItsOwnKeepsADefinitionFromBeingMeasuredEveryRound) {
  fs::create_directories(dir_ / "disk" / "Users" / "Bob");
  StartService();  // --interval 50 ms
  Fill(100);
  Set({"Quota=1000", "PollInterval=3600"});
  ASSERT_EQ(Run("zvexample", {"STORE1", "set", "quota", "D:\\Users\\Bob", "Quota=1000"}).exit_status,
            0);
  // Ann's first measurement starts her interval of 3600 s; changing her file before it would leave
  // nothing to hold back.
  Measured(100);
  // Ann's file changes before Bob's does, so a round that finds Bob's 300 bytes comes after both
  // changes and had the chance to measure Ann as well.
  Fill(200);
  std::ofstream(dir_ / "disk" / "Users" / "Bob" / "data", std::ios::binary) << std::string(300, 'x');
  // Bob, at the service's interval, is measured again; Ann waits for her hour.
  ASSERT_TRUE(WaitFor([&] {
    return Run("zvquery", {"STORE1", "D:\\Users\\Bob", "/C"}).out.find(", 300,") != std::string::npos;
  }));
  // About six more rounds of 50 ms in which Ann's 200 bytes must stay unpublished.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Published(), "100");
  // A change of the definition measures it at once.
  Set({"Quota=2000", "PollInterval=3600"});
  Measured(200);
}

TEST_F(EnforcementTest, ChangesThroughThePipeAreEventsWithThePeersUser) {
  StartService();
  Set({"Quota=1000"});
  // The forward-slash form names the same object that Set defined with backslashes.
  ASSERT_EQ(Run("zvexample", {"STORE1", "delete", "quota", "D:/Users/Ann"}).exit_status, 0);
  const std::string user = System({"/usr/bin/id", "-un"}).out;  // the peer: this test's user
  const std::string events = Events();
  // The output of id ends in a newline, which is cut off here; the comparison at the end adds one
  // to the event's user instead.
  EXPECT_NE(events.find("definition-set The definition of D:\\Users\\Ann was set through the pipe "
                        "by " + user.substr(0, user.size() - 1) + "."),
            std::string::npos)
      << events;
  EXPECT_NE(events.find("definition-deleted"), std::string::npos) << events;
  std::vector<host::Event> read;
  ASSERT_EQ(host::ReadEvents("STORE1", {}, &read), 0u);
  ASSERT_FALSE(read.empty());
  EXPECT_EQ(read.back().user + "\n", user);
}

TEST_F(EnforcementTest, TheServiceAndTheMessengerTellSystemdWhenTheyAreReadyAndStop) {
  const std::string path = (dir_ / "notify").string();
  // A datagram socket keeps messages apart, so each recv gives one whole message, even when two
  // are waiting.
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because the terminating null is copied along with the path.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Bound before a program starts: the name must exist when the first message is sent to it, and
  // messages then wait in the socket until read.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The next message systemd would get ("" after 30 s without one).
  auto next = [&] {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) != 1) return std::string();
    char buffer[512];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  };
  // A copy, so that NOTIFY_SOCKET is set for these two programs and not for other runs.
  host::ProcessOptions options = options_;
  options.env["NOTIFY_SOCKET"] = path;
  const std::vector<std::vector<std::string>> programs = {
      {BinDir() + "/zvservice", "--machine", "STORE1"},
      {BinDir() + "/zvmessenger", "--machine", "ANNPC"}};
  for (const std::vector<std::string>& argv : programs) {
    auto process = host::BackgroundProcess::Start(argv, options);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(next(), "READY=1") << argv[0];
    // Sent after READY=1 has been read, so the program is known to be up when it is told to stop.
    process->Terminate();
    EXPECT_EQ(next(), "STOPPING=1") << argv[0];
    EXPECT_EQ(process->Wait(), 0) << argv[0];
  }
  close(fd);
}

}  // namespace
}  // namespace zarvel::e2e
