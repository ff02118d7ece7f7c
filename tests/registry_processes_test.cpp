// The registry shared by several processes: concurrent writers, a writer killed
// in the middle, and what one process sees of another's changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/events.h"
#include "platform/process/background_process.h"
#include "platform/registry/registry.h"
#include "platform/store/store.h"
#include "platform/text/text.h"
#include "tests/e2e_support.h"

namespace zarvel::e2e {
namespace {

class RegistryProcessesTest : public StoreTest {
 protected:
  std::vector<std::string> Subkeys(const char* path) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != 0) return names;
    char name[256];
    for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == 0; ++i) names.push_back(name);
    RegCloseKey(key);
    return names;
  }
  std::string Data(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return "(no key)";
    char buffer[256];
    DWORD size = sizeof buffer;
    LONG e = RegQueryValueExA(key, "Data", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return e ? "(no value)" : std::string(buffer);
  }
};

TEST_F(RegistryProcessesTest, ConcurrentWritersAndReadersLoseNothing) {
  constexpr int kWriters = 6, kKeys = 60;
  std::string script = "pids=; for w in 0 1 2 3 4 5; do " + BinDir() +
                       "/registry_writer W$w " + std::to_string(kKeys) +
                       " & pids=\"$pids $!\"; done; for p in $pids; do wait $p || exit 1; done";
  host::ProcessResult r = host::RunProcess({"/bin/bash", "-c", script}, options_);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Subkeys("SOFTWARE\\Writer").size(), static_cast<size_t>(kWriters * kKeys));
  for (int w = 0; w < kWriters; ++w)
    for (int n = 0; n < kKeys; ++n) {
      std::string name = std::string("W").append(std::to_string(w)).append("-").append(std::to_string(n));
      ASSERT_EQ(Data("SOFTWARE\\Writer\\" + name + "\\L1\\L2\\L3"), name);
    }
}

TEST_F(RegistryProcessesTest, WalksAcrossPagesWhileOtherProcessesWriteEndAndCountRight) {
  // Four writers make more than two pages of keys while another process
  // deletes keys made before (which no writer reads back); this process walks
  // them meanwhile.
  ASSERT_EQ(Run("registry_writer", {"D", "40"}).exit_status, 0);
  std::string script = "pids=; for w in 0 1 2 3; do " + BinDir() +
                       "/registry_writer W$w 150 & pids=\"$pids $!\"; done; for n in $(seq 0 4 "
                       "36); do " + BinDir() +
                       "/zvhost reg delete LOCALPC \"HKLM\\\\SOFTWARE\\\\Writer\\\\D-$n\" || "
                       "{ kill $pids; exit 1; }; "
                       "done; for p in $pids; do wait $p || exit 1; done";
  auto writers = host::BackgroundProcess::Start({"/bin/bash", "-c", script}, options_);
  ASSERT_NE(writers, nullptr);
  char name[256];
  int walks = 0;
  while (writers->Wait(0) < 0) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Writer", 0, KEY_READ, &key) != 0) continue;
    LONG e = 0;
    for (DWORD i = 0; (e = RegEnumKeyA(key, i, name, sizeof name)) == 0; ++i)
      ASSERT_TRUE(name[0] == 'W' || name[0] == 'D') << name;
    EXPECT_EQ(e, static_cast<LONG>(ERROR_NO_MORE_ITEMS));
    RegCloseKey(key);
    ++walks;
  }
  ASSERT_EQ(writers->Wait(), 0);
  EXPECT_GT(walks, 0);
  // Nothing changes now: one walk names every key once, in order, as many as
  // the count kept with the key.
  std::vector<std::string> names = Subkeys("SOFTWARE\\Writer");
  EXPECT_EQ(names.size(), 4u * 150 + 30);
  EXPECT_GT(names.size(), 2 * static_cast<size_t>(kSubkeyPageSize));
  for (size_t i = 1; i < names.size(); ++i)
    ASSERT_LT(host::CompareNoCase(names[i - 1], names[i]), 0) << names[i];
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Writer", 0, KEY_READ, &key), 0L);
  DWORD count = 0;
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            0L);
  RegCloseKey(key);
  EXPECT_EQ(count, names.size());
}

TEST_F(RegistryProcessesTest, KilledWriterLeavesNoHalfKey) {
  host::ProcessOptions options = options_;
  options.timeout_seconds = 1;  // then SIGKILL, in the middle of some write
  host::ProcessResult r = Run("registry_writer", {"K", "1000000"}, options);
  ASSERT_EQ(r.exit_status, 128 + 9) << r.err;
  std::vector<std::string> made = Subkeys("SOFTWARE\\Writer");
  ASSERT_GT(made.size(), 10u);
  // A path is made in one transaction: every key that exists has all its levels.
  for (const std::string& name : made)
    ASSERT_EQ(Subkeys(("SOFTWARE\\Writer\\" + name + "\\L1\\L2").c_str()),
              std::vector<std::string>{"L3"})
        << name;
  // The store stays usable for the next writer.
  EXPECT_EQ(Run("registry_writer", {"After", "5"}).exit_status, 0);
}

TEST_F(RegistryProcessesTest, EnumerationAndNotificationSeeAnotherProcesssChanges) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Seen", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            0L);
  char name[64];
  EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof name), static_cast<LONG>(ERROR_NO_MORE_ITEMS));
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_EQ(RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), 0L);
  Host({"reg", "set", "LOCALPC", "HKLM\\SOFTWARE\\Seen\\Sub", "v", "REG_SZ", "x"});
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  ASSERT_EQ(RegEnumKeyA(key, 0, name, sizeof name), 0L);
  EXPECT_STREQ(name, "Sub");
  DWORD error = 0;
  std::shared_ptr<host::Store> store = host::CurrentStore(&error);
  ASSERT_NE(store, nullptr);
  const uint64_t seen = store->ChangeCounter();
  Host({"reg", "delete", "LOCALPC", "HKLM\\SOFTWARE\\Seen"});
  // On SQLite at once; on PostgreSQL once the delete's notification is here.
  test::HearOtherConnection(*store, seen);
  EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof name), static_cast<LONG>(ERROR_KEY_DELETED));
  CloseHandle(event);
  RegCloseKey(key);
}

}  // namespace
}  // namespace zarvel::e2e
