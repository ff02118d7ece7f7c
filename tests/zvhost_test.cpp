// zvhost as a process: machines, product keys, host keys and registry values of
// a fresh store, checked by exact output and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/e2e_support.h"
#include "zarvel_banner.h"
#include "zarvel_version.h"

namespace zarvel::e2e {
namespace {

// Drives the zvhost program as a child process on the store the fixture provides and compares
// standard output, standard error and exit status with exact text. Tests build up state with Host
// commands, then read it back through zvhost itself by Query and Machines, so the registry code is
// exercised in both directions. Refused wraps a failing command between two snapshots of that
// state. Commands within a test depend on earlier ones: a machine must be added before it is
// installed, served or removed.
class ZvhostTest : public StoreTest {
 protected:
  // A key without values or subkeys gives an empty string, while a missing key makes zvhost fail
  // and so trips the checks here. A test that compares the result with "" therefore also proves
  // that the key exists.
  std::string Query(const std::string& machine, const std::string& path) {
    host::ProcessResult r = Run("zvhost", {"reg", "query", machine, path});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }
  // Expects zvhost ARGS to fail with one line on stderr, changing nothing.
  void Refused(const std::vector<std::string>& args, const std::string& message) {
    // The snapshot joins the direct children of HKLM on LOCALPC with the machine table. A refused
    // "reg set" that had already created HKLM\K, or a refused "machine add" that had left A
    // behind, would show up as a difference.
    std::string before = Query("LOCALPC", "HKLM") + Machines();
    host::ProcessResult r = Run("zvhost", args);
    EXPECT_NE(r.exit_status, 0);
    // The message has to be the whole of standard error, which is why usage hints stand in
    // parentheses on the same line.
    EXPECT_EQ(r.err, "zvhost: " + message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Query("LOCALPC", "HKLM") + Machines(), before);
  }
  // The exit status is not checked here; a failing list shows up as a mismatch in the caller's
  // comparison.
  std::string Machines() { return Run("zvhost", {"machine", "list"}).out; }
};

TEST_F(ZvhostTest, BuildsATwoMachineStoreAndShowsIt) {
  Host({"machine", "add", "STORE2", "--domain", "TARNWICK"});
  Host({"install", "LOCALPC"});
  // The lower-case name finds the machine added as STORE2; the queries below look for the product
  // keys this creates.
  Host({"install", "store2"});
  // Only the backslash separates keys, so "D:/Users" with its colon and slash is one key name
  // under Quotas.
  Host({"reg", "set", "STORE2", "HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas\\D:/Users",
        "Data", "REG_MULTI_SZ", "513a53544f524532000000"});
  // The columns are name, domain, state and serving host. LOCALPC is present without having been
  // added and shows "-" because no host is recorded for it, while a machine added without --host
  // gets testhost.
  EXPECT_EQ(Machines(), "LOCALPC\tWORKGROUP\tonline\t-\nSTORE2\tTARNWICK\tonline\ttesthost\n");
  EXPECT_EQ(Query("STORE2", "HKLM\\SOFTWARE\\Tarnwick\\Zarvel"), "KEY\tClient\nKEY\tServer\n");
  // A machine name may carry leading backslashes, and key paths match in any letter case. Values
  // are listed before subkeys.
  EXPECT_EQ(Query("\\\\STORE2", "HKLM\\software\\tarnwick\\zarvel\\server"),
            "ConnectedAPI\tREG_DWORD\t00000000\nKEY\tQuotas\n");
  EXPECT_EQ(Query("STORE2", "HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas"),
            "KEY\tD:/Users\n");
  EXPECT_EQ(Query("STORE2", "HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas\\d:/users"),
            "Data\tREG_MULTI_SZ\t513a53544f524532000000\n");
  // The Quotas key of LOCALPC exists since its install but stays empty: the value set on STORE2
  // did not spill over to another machine.
  EXPECT_EQ(Query("LOCALPC", "HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas"), "");
}

TEST_F(ZvhostTest, SetsEveryValueTypeFromText) {
  // The key is not created beforehand; the first "reg set" has to make it along with its parents.
  const std::string key = "HKLM\\SOFTWARE\\Values";
  Host({"reg", "set", "LOCALPC", key, "Text", "REG_SZ", "Hi"});
  // The largest 32-bit number; one more would not fit a REG_DWORD.
  Host({"reg", "set", "LOCALPC", key, "Decimal", "REG_DWORD", "4294967295"});
  Host({"reg", "set", "LOCALPC", key, "Hex", "REG_DWORD", "0x1F"});
  Host({"reg", "set", "LOCALPC", key, "List", "REG_MULTI_SZ", "610000"});
  Host({"reg", "set", "LOCALPC", key, "Blob", "REG_BINARY", "00FFa0"});
  Host({"reg", "set", "LOCALPC", key, "Nothing", "REG_BINARY", ""});
  // Values come back sorted by name, not in the order they were set. Text gains a terminating zero
  // byte (Hi is 48 69 00), a number is stored lowest byte first (0x1F is 1f 00 00 00), and hex
  // digits are printed in lower case. An empty binary value is still listed, with nothing after
  // its type.
  EXPECT_EQ(Query("LOCALPC", key),
            "Blob\tREG_BINARY\t00ffa0\n"
            "Decimal\tREG_DWORD\tffffffff\n"
            "Hex\tREG_DWORD\t1f000000\n"
            "List\tREG_MULTI_SZ\t610000\n"
            "Nothing\tREG_BINARY\t\n"
            "Text\tREG_SZ\t486900\n");
  // The name given as "hex" finds the value, and the answer shows its stored spelling "Hex".
  host::ProcessResult one = Run("zvhost", {"reg", "query", "LOCALPC", key, "hex"});
  EXPECT_EQ(one.out, "Hex\tREG_DWORD\t1f000000\n");  // as it is stored
  Host({"reg", "delete", "LOCALPC", key, "Hex"});
  // Deleting a key takes its subkeys along: Values still holds five values at this point, yet HKLM
  // is empty afterwards.
  Host({"reg", "delete", "LOCALPC", "HKLM\\SOFTWARE"});
  EXPECT_EQ(Query("LOCALPC", "HKLM"), "");
}

TEST_F(ZvhostTest, WritesTheHostKeysOfDisksSharesDrivesAndServices) {
  Host({"machine", "add", "STORE2"});
  // The drive letter is accepted in lower case with a colon and recorded as plain D, the name of
  // the value under Disks.
  Host({"disk", "add", "STORE2", "d:", "/srv/store2/d"});
  Host({"share", "add", "STORE2", "users", "/srv/store2/d/users"});
  Host({"service", "add", "STORE2", "Zarvel"});
  // Without --user and --on the mapping goes to HKCU on LOCALPC; with them, as in the next
  // command, it goes to HKU\alice on STORE2.
  Host({"drive", "map", "H", "//store2/users/tester"});
  Host({"drive", "map", "Z:", "\\\\STORE2\\users", "--user", "alice", "--on", "STORE2"});
  EXPECT_EQ(Query("STORE2", "HKLM\\SYSTEM\\ZarvelHost"),
            "Host\tREG_SZ\t74657374686f737400\nKEY\tDisks\nKEY\tServices\nKEY\tShares\n");
  EXPECT_EQ(Query("STORE2", "HKLM\\SYSTEM\\ZarvelHost\\Disks"),
            "D\tREG_SZ\t2f7372762f73746f7265322f6400\n");
  EXPECT_EQ(Query("STORE2", "HKLM\\SYSTEM\\ZarvelHost\\Services"), "KEY\tZarvel\n");
  EXPECT_EQ(Query("LOCALPC", "HKCU\\Network\\H"),
            "RemotePath\tREG_SZ\t5c5c73746f7265325c75736572735c74657374657200\n");
  EXPECT_EQ(Query("STORE2", "HKU\\alice\\Network"), "KEY\tZ\n");
  Host({"service", "remove", "STORE2", "zarvel"});
  // The Services key outlives its last service; were it gone, Query would report a failure.
  EXPECT_EQ(Query("STORE2", "HKLM\\SYSTEM\\ZarvelHost\\Services"), "");
  Host({"machine", "offline", "STORE2"});
  EXPECT_EQ(Machines(), "LOCALPC\tWORKGROUP\tonline\t-\nSTORE2\tWORKGROUP\toffline\ttesthost\n");
  Host({"install", "STORE2"});  // an installer may prepare an offline machine
  Host({"machine", "online", "STORE2"});
  Host({"machine", "remove", "STORE2"});
  EXPECT_EQ(Machines(), "LOCALPC\tWORKGROUP\tonline\t-\n");
}

TEST_F(ZvhostTest, RecordsWhichHostServesAMachine) {
  Host({"machine", "add", "STORE2", "--host", "fs2.tarnwick.example"});
  Host({"machine", "add", "STORE3", "--domain", "TARNWICK", "--host", "FS3"});
  // LOCALPC had no recorded host, so this replaces the "-" in its row. The next command replaces
  // FS3, given when STORE3 was added, and finds the machine by its lower-case name.
  Host({"machine", "host", "LOCALPC", "admin1"});
  Host({"machine", "host", "store3", "fs3.tarnwick.example"});
  EXPECT_EQ(Machines(),
            "LOCALPC\tWORKGROUP\tonline\tadmin1\n"
            "STORE2\tWORKGROUP\tonline\tfs2.tarnwick.example\n"
            "STORE3\tTARNWICK\tonline\tfs3.tarnwick.example\n");
}

TEST_F(ZvhostTest, BadArgumentsChangeNothing) {
  // STORE2 has to exist for the duplicate-name case and for the cases that must get past the
  // machine lookup to reach a later check. STORE9 and A are not added anywhere in this test.
  Host({"machine", "add", "STORE2"});
  // The message is what follows "zvhost: ". The name SIXTEEN-CHARS-XX is refused with exactly 16
  // characters. Messages quote the argument as it was typed, except that path errors may leave out
  // the root key, as in "Missing: not found".
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"machine", "add", "STORE2"}, "STORE2: already exists"},
      {{"machine", "add", "SIXTEEN-CHARS-XX"}, "SIXTEEN-CHARS-XX: invalid name"},
      {{"machine", "add", "A", "--domain"},
       "option needs a value: --domain (usage: zvhost machine add NAME [--domain DOMAIN] [--host HOST])"},
      {{"machine", "add", "A", "--color", "red"},
       "unrecognized option: --color (usage: zvhost machine add NAME [--domain DOMAIN] [--host HOST])"},
      {{"machine", "list", "--domain=X"}, "unrecognized option: --domain (usage: zvhost machine list)"},
      {{"--bogus"}, "unrecognized option: --bogus (zvhost --help lists the commands)"},
      {{"machine", "remove", "LOCALPC"}, "LOCALPC: the local computer cannot be removed"},
      {{"machine", "remove", "STORE9"}, "STORE9: no such machine"},
      {{"machine", "list", "extra"}, "usage: zvhost machine list"},
      {{"machine", "add", "A", "--host", ""}, "--host : invalid name"},
      {{"machine", "add", "A", "--host", "a/b"}, "--host a/b: invalid name"},
      {{"machine", "host", "STORE9", "fs9"}, "STORE9: no such machine"},
      {{"machine", "host", "STORE2", "bad\\host"}, "bad\\host: invalid name"},
      {{"machine", "host", "STORE2"}, "usage: zvhost machine host NAME HOST"},
      {{"install", "STORE9"}, "STORE9: no such machine"},
      {{"disk", "add", "STORE2", "DD", "/srv"}, "not a drive letter: DD"},
      {{"disk", "add", "STORE2", "D", "srv"}, "not an absolute directory: srv"},
      {{"share", "add", "STORE2", "a/b", "/srv"}, "not a share name: a/b"},
      {{"drive", "map", "H", "\\\\STORE2"}, "not a network path \\\\SERVER\\SHARE[\\PATH]: \\\\STORE2"},
      {{"drive", "map", "H", "\\\\STORE2\\s", "--on", "STORE9"}, "STORE9: no such machine"},
      {{"reg", "set", "LOCALPC", "HKLM\\K", "v", "REG_DWORD", "12x"}, "not a 32-bit number: 12x"},
      {{"reg", "set", "LOCALPC", "HKLM\\K", "v", "REG_BINARY", "abc"}, "not hex bytes: abc"},
      {{"reg", "set", "LOCALPC", "HKLM\\K", "v", "REG_QWORD", "1"},
       "not a value type (REG_SZ, REG_DWORD, REG_MULTI_SZ, REG_BINARY): REG_QWORD"},
      {{"reg", "set", "LOCALPC", "HKXX\\K", "v", "REG_SZ", "1"},
       "not a key path (HKLM\\..., HKCU\\... or HKU\\...): HKXX\\K"},
      {{"reg", "set", "LOCALPC", "HKLM\\a\\\\b", "v", "REG_SZ", "1"}, "a\\\\b: invalid argument"},
      {{"reg", "query", "LOCALPC", "HKLM\\Missing"}, "Missing: not found"},
      {{"reg", "query", "LOCALPC", "HKLM", "NoValue"}, "NoValue: not found"},
      {{"reg", "delete", "LOCALPC", "HKLM"}, "a root key cannot be deleted: HKLM"},
      {{"reg", "delete", "LOCALPC", "HKLM\\Missing"}, "HKLM\\Missing: not found"},
  };
  // The cases share one store, and since each must leave the snapshot unchanged, their order does
  // not matter.
  for (const Case& c : cases) Refused(c.args, c.message);
  host::ProcessResult none = Run("zvhost", {});
  EXPECT_EQ(none.exit_status, 2);
  EXPECT_EQ(none.err.find('\n'), none.err.size() - 1);
  // A bad command line exits with 2, a command that fails with 1.
  EXPECT_EQ(Run("zvhost", {"machine", "list", "extra"}).exit_status, 2);
  EXPECT_EQ(Run("zvhost", {"--bogus"}).exit_status, 2);
  EXPECT_EQ(Run("zvhost", {"install", "STORE9"}).exit_status, 1);
}

TEST_F(ZvhostTest, TakesGnuOptionsHelpAndVersion) {
  // --opt=VALUE as well as --opt VALUE, options before the command, and "--"
  // before an argument that begins with a dash.
  Host({"--domain=TARNWICK", "machine", "add", "STORE3"});
  Host({"machine", "add", "STORE4", "--domain", "OTHER"});
  EXPECT_NE(Machines().find("STORE3\tTARNWICK\tonline\ttesthost\n"), std::string::npos);
  EXPECT_NE(Machines().find("STORE4\tOTHER\tonline\ttesthost\n"), std::string::npos);
  // Without "--" the value "-dash" would be taken for an option. The stored bytes keep the dash
  // (2d).
  Host({"reg", "set", "LOCALPC", "HKLM\\K", "v", "REG_SZ", "--", "-dash"});
  EXPECT_EQ(Query("LOCALPC", "HKLM\\K"), "v\tREG_SZ\t2d6461736800\n");

  for (const char* help : {"--help", "-h"}) {
    host::ProcessResult r = Run("zvhost", {help});
    EXPECT_EQ(r.exit_status, 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.out.rfind("usage: zvhost ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  zvhost drive map LETTER"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  // The option wins over a valid command beside it: the output is the version text alone, without
  // the machine list.
  host::ProcessResult version = Run("zvhost", {"machine", "list", "--version"});
  EXPECT_EQ(version.exit_status, 0);
  // The pieces are joined at compile time, so both macros must be string literals.
  EXPECT_EQ(version.out, "zvhost (Zarvel) " ZARVEL_VERSION "\n" ZARVEL_COPYRIGHT "\n");
}

TEST_F(ZvhostTest, ConcurrentWritersLoseNothing) {
  // Several processes write distinct values and create the same keys at once.
  constexpr int kWriters = 6, kValues = 15;
  std::vector<std::string> scripts;
  std::string script;
  for (int w = 0; w < kWriters; ++w) {
    // With "set -e" a script stops with a failure at its first failed write, which the waiting
    // shell can then see.
    script = "set -e\n";
    for (int i = 0; i < kValues; ++i)
      script += BinDir() + "/zvhost reg set LOCALPC 'HKLM\\SOFTWARE\\Shared\\K" +
                std::to_string(i) + "' W" + std::to_string(w) + " REG_DWORD " + std::to_string(i) +
                "\n";
    scripts.push_back(WriteFile("writer" + std::to_string(w) + ".sh", script));
  }
  // Each script runs in the background and is waited for by its own process id, because a plain
  // "wait" returns 0 whatever the scripts returned.
  std::string all = "pids=; for s in ";
  for (const std::string& s : scripts) all += s + " ";
  all += "; do bash $s & pids=\"$pids $!\"; done; for p in $pids; do wait $p || exit 1; done\n";
  host::ProcessResult r = host::RunProcess({"/bin/bash", "-c", all}, options_);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(Query("LOCALPC", "HKLM\\SOFTWARE\\Shared"),
            [&] {
              // Keys are listed in text order, not by number: K0, K1, K10 to K14, then K2. Sorting
              // the names as strings gives the same order.
              std::vector<std::string> sorted;
              for (int i = 0; i < kValues; ++i) sorted.push_back(std::string("K").append(std::to_string(i)));
              std::sort(sorted.begin(), sorted.end());
              std::string s;
              for (auto& k : sorted) s += "KEY\t" + k + "\n";
              return s;
            }());
  for (int i = 0; i < kValues; ++i) {
    std::string expected;
    char hex[16];
    // The value fits the lowest byte as long as kValues is at most 256; 10 becomes 0a000000.
    snprintf(hex, sizeof hex, "%02x000000", i);
    // Each key must hold the values of all six writers, so one lost update is enough to fail. With
    // more than ten writers W10 would sort before W2 and this order would no longer match.
    for (int w = 0; w < kWriters; ++w)
      expected += "W" + std::to_string(w) + "\tREG_DWORD\t" + hex + "\n";
    EXPECT_EQ(Query("LOCALPC", "HKLM\\SOFTWARE\\Shared\\K" + std::to_string(i)), expected);
  }
}

}  // namespace
}  // namespace zarvel::e2e
