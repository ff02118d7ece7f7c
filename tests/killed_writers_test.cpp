// Writers killed in the middle: a definition's key and its "Data" are one
// transaction (no key is ever left without "Data", on the registry path or in
// the service), and the counts and change stamps kept with each key still
// equal what the writers committed after processes that create and delete keys
// were killed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/events.h"
#include "platform/process/background_process.h"
#include "platform/registry/registry.h"
#include "platform/store/store.h"
#include "tests/support/test_store.h"
#include "tests/admin_test_support.h"

namespace zarvel::e2e {
namespace {

constexpr char kHeader[] =
    "Object,Quota,Subs,Access,Poll,Enabled,Type,UserPopup,AdminPopup,UserMail,AdminMail,"
    "UserExec,AdminExec,UserParams,AdminParams,Levels\n";

class KilledWritersTest : public AdminTest {
 protected:
  // An import file of COUNT new definitions named PREFIX-N.
  std::string ImportFile(const std::string& prefix, int count) {
    std::string text = kHeader;
    for (int n = 0; n < count; ++n)
      text += "D:\\" + prefix + "\\U" + std::to_string(n) +
              ",5000000,1,2,60,1,0,STAFF,BOSS,u@x,a@x,notify,alert,-u,-a,"
              "1,75,0,1,0,1,90,1,0,1,1,100,2,1,1\n";
    return WriteFile(prefix + ".txt", text);
  }
  // Runs SCRIPT (bash) and expects it to end.
  void Script(const std::string& script) {
    host::ProcessResult r = host::RunProcess({"/bin/bash", "-c", script}, options_);
    ASSERT_EQ(r.exit_status, 0) << r.err;
  }
  // KILLS rounds of WRITERS zvimports of new definitions, each killed after
  // SECONDS; every quota key of STORE1 must then have its "Data".
  void ImportAndKill(int writers, int kills, double seconds) {
    for (int k = 0; k < kills; ++k) {
      std::string script = "pids=; ";
      for (int w = 0; w < writers; ++w) {
        std::string file = ImportFile("R" + std::to_string(k) + "W" + std::to_string(w), 20000);
        script += "timeout -s KILL " + std::to_string(seconds) + " " + BinDir() +
                  "/zvimport STORE1 < '" + file + "' > /dev/null & pids=\"$pids $!\"; ";
      }
      script += "for p in $pids; do wait $p; done; exit 0";
      Script(script);
    }
    EXPECT_GT(QuotaKeyCount(), static_cast<size_t>(writers * kills));  // each wrote some
    ExpectEveryKeyHasData();
  }
  size_t QuotaKeyCount() {
    HKEY quotas = OpenQuotas();
    DWORD count = 0;
    EXPECT_EQ(RegQueryInfoKeyA(quotas, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              0L);
    RegCloseKey(quotas);
    return count;
  }
  HKEY OpenQuotas() {
    HKEY root = nullptr, quotas = nullptr;
    EXPECT_EQ(RegConnectRegistryA("STORE1", HKEY_LOCAL_MACHINE, &root), 0L);
    EXPECT_EQ(RegOpenKeyExA(root, "SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas", 0, KEY_READ,
                            &quotas),
              0L);
    RegCloseKey(root);
    return quotas;
  }
  // Every key below Quotas has a "Data" value, and the kept count equals an
  // enumeration.
  //
  // A killed client's last commit may still be under way in a database server:
  // the check waits (up to 10 s) until the count stands still.
  void ExpectEveryKeyHasData() {
    HKEY quotas = OpenQuotas();
    std::vector<host::SubkeyValueRead> reads;
    DWORD count = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      reads.clear();
      count = QuotaKeyCount();
      char name[300];
      for (DWORD i = 0; RegEnumKeyA(quotas, i, name, sizeof name) == 0; ++i) {
        host::SubkeyValueRead read;
        read.subkey = name;
        read.value = "Data";
        reads.push_back(read);
      }
      if (reads.size() == count && QuotaKeyCount() == count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(reads.size(), count);
    ASSERT_EQ(host::QuerySubkeyValues(quotas, &reads), 0L);
    size_t without = 0;
    for (const auto& read : reads)
      if (read.error != 0 || read.data.size() < 100) ++without;
    EXPECT_EQ(without, 0u) << "of " << reads.size() << " definitions";
    RegCloseKey(quotas);
  }
};

TEST_F(KilledWritersTest, AKilledImportLeavesNoKeyWithoutData) { ImportAndKill(1, 6, 1.5); }

TEST_F(KilledWritersTest, EightKilledWritersLeaveNoKeyWithoutData) { ImportAndKill(8, 2, 2); }

TEST_F(KilledWritersTest, AKilledWritingServiceLeavesNoKeyWithoutData) {
  for (int k = 0; k < 4; ++k) {
    std::vector<std::string> argv{BinDir() + "/zvservice", "--machine", "STORE1"};
    auto service = host::BackgroundProcess::Start(argv, options_);
    ASSERT_NE(service, nullptr);
    // Until it serves: "ConnectedAPI" is 1.
    for (int i = 0; i < 500; ++i) {
      host::ProcessResult r =
          Run("zvhost", {"reg", "query", "STORE1", "HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Server",
                         "ConnectedAPI"});
      if (r.out.find("01000000") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto import = host::BackgroundProcess::Start(
        // exec: the kill below reaches zvimport itself, not only its shell.
        {"/bin/bash", "-c", "exec " + BinDir() + "/zvimport STORE1 < '" +
                                ImportFile("S" + std::to_string(k), 20000) + "' > /dev/null"},
        options_);
    ASSERT_NE(import, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200 + 150 * k));
    service->Kill();  // in the middle of some write it was asked for
    EXPECT_EQ(service->Wait(), 128 + 9);
    import->Kill();
    import->Wait();
    Host({"reg", "set", "STORE1", "HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Server", "ConnectedAPI",
          "REG_DWORD", "0"});
  }
  EXPECT_GT(QuotaKeyCount(), 4u);
  ExpectEveryKeyHasData();
}

TEST_F(KilledWritersTest, CountsEqualAnEnumerationAfterKilledCreatorsAndDeleters) {
  // Writers make keys; deleters remove every other one meanwhile; all killed.
  std::string writer = BinDir() + "/registry_writer";
  std::string script = "pids=; for w in 0 1 2 3; do timeout -s KILL 1.5 " + writer +
                       " C$w 1000000 & pids=\"$pids $!\"; done; for d in 0 1; do (for n in $(seq 0 "
                       "2 400); do for w in 0 1 2 3; do " + BinDir() +
                       "/zvhost reg delete LOCALPC \"HKLM\\\\SOFTWARE\\\\Writer\\\\C$w-$n\" "
                       "2>/dev/null; done; done) & pids=\"$pids $!\"; done; sleep 1.6; kill -9 "
                       "$pids 2>/dev/null; for p in $pids; do wait $p; done; exit 0";
  Script(script);
  HKEY writer_key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Writer", 0, KEY_READ, &writer_key), 0L);
  DWORD count = 0, longest = 0;
  ASSERT_EQ(RegQueryInfoKeyA(writer_key, nullptr, nullptr, nullptr, &count, &longest, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr),
            0L);
  char name[300];
  DWORD enumerated = 0, longest_seen = 0;
  for (; RegEnumKeyA(writer_key, enumerated, name, sizeof name) == 0; ++enumerated)
    longest_seen = std::max<DWORD>(longest_seen, static_cast<DWORD>(std::strlen(name)));
  EXPECT_GT(enumerated, 10u);
  EXPECT_EQ(count, enumerated);
  EXPECT_GE(longest, longest_seen);
  RegCloseKey(writer_key);
}

// Killed writers leave the change stamps as exact as the counts. Below the keys
// registry_writer makes (nothing else writes there; it never deletes and sets
// each value once), every key has counted one name change per subkey and one
// value change per value, and the watched key above them all of theirs.
TEST_F(KilledWritersTest, ChangeStampsCountExactlyWhatKilledWritersCommitted) {
  ZARVEL_SKIP_ON_POSTGRES("reads the stamps from the store file");
  // The key the writers write below, watched (so its counts below are kept).
  HKEY watched = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Writer", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &watched, nullptr),
            0L);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(RegNotifyChangeKeyValue(watched, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                    event, TRUE),
            0L);
  std::string script = "pids=; for w in 0 1 2 3; do timeout -s KILL 1.2 " + BinDir() +
                       "/registry_writer S$w 1000000 & pids=\"$pids $!\"; done;"
                       " for p in $pids; do wait $p; done; exit 0";
  Script(script);
  std::shared_ptr<host::Store> store;
  int64_t top = 0;
  ASSERT_EQ(host::StoreKeyOf(watched, 0, &store, &top), 0L);
  RegCloseKey(watched);
  CloseHandle(event);

  struct Row {
    int64_t parent, subkeys, values, names_stamp, values_stamp, below_names, below_values;
  };
  std::map<int64_t, Row> rows;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store->path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT id, coalesce(parent, 0), subkeys, value_count, names_stamp,"
                               " values_stamp, below_names, below_values FROM keys",
                               -1, &s, nullptr),
            SQLITE_OK);
  while (sqlite3_step(s) == SQLITE_ROW) {
    Row& r = rows[sqlite3_column_int64(s, 0)];
    int64_t* fields[] = {&r.parent, &r.subkeys, &r.values, &r.names_stamp, &r.values_stamp,
                         &r.below_names, &r.below_values};
    for (int c = 0; c < 7; ++c) *fields[c] = sqlite3_column_int64(s, c + 1);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);

  // What each key below TOP should have counted below it, from the rows.
  std::map<int64_t, int64_t> names_below, values_below;
  size_t made = 0, wrong = 0;
  std::string first_wrong;
  auto check = [&](bool right, int64_t id, const char* what) {
    if (right) return;
    if (wrong++ == 0) first_wrong = "key " + std::to_string(id) + ": " + what;
  };
  for (const auto& [id, row] : rows) {
    std::vector<int64_t> above;  // the keys above ID, up to TOP
    bool inside = id == top;
    for (int64_t at = row.parent; at != 0 && !inside; at = rows[at].parent) {
      above.push_back(at);
      inside = at == top;
    }
    if (!inside) continue;
    ++made;
    check(row.names_stamp == row.subkeys, id, "names_stamp");
    check(row.values_stamp == row.values, id, "values_stamp");
    for (int64_t a : above) {
      values_below[a] += row.values;
      if (a != row.parent) names_below[a] += 1;  // a name change of ID's parent, below A
    }
  }
  EXPECT_GT(made, 40u);
  // The watched key counted every change below it.
  check(rows[top].below_names == names_below[top], top, "below_names");
  check(rows[top].below_values == values_below[top], top, "below_values");
  EXPECT_EQ(wrong, 0u) << "of " << made << " keys; first " << first_wrong;
}

}  // namespace
}  // namespace zarvel::e2e
