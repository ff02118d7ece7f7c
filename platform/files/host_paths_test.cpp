/*
 * Checks that drive, UNC and POSIX paths resolve to the right POSIX path or the right error. The
 * fixture registers a second machine and writes disk and share roots as registry values in a
 * temporary store. Those roots point at real directories, because the resolver compares components
 * with the entries on disk. The last test covers the cache of roots: it counts store statements to
 * show that repeated lookups cost none, then changes a root through a second connection and
 * expects the new one.
 */
#include "platform/files/host_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/store/machines.h"
#include "platform/store/store.h"
#include "platform/registry/registry.h"
#include "tests/support/test_store.h"

namespace {

namespace fs = std::filesystem;
using zarvel::host::ResolveHostPath;

class HostPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The machine has to exist before SetText can connect to its registry.
    ASSERT_EQ(zarvel::host::AddMachine("STORE2", "TARNWICK"), ERROR_SUCCESS);
    disk_ = fs::path(store_.dir()) / "disk-d";
    share_ = fs::path(store_.dir()) / "staff-share";
    // The names are in mixed case so that paths written in another case show whether the spelling
    // on disk is returned.
    fs::create_directories(disk_ / "Users" / "Staff");
    fs::create_directories(share_ / "Alice");
    // Drive D has the same root here and on STORE2, so "D:\" and "\\STORE2\d$" must lead to the
    // same directory.
    SetText("", HKEY_LOCAL_MACHINE, "SYSTEM\\ZarvelHost\\Disks", "D", disk_.string());
    SetText("STORE2", HKEY_LOCAL_MACHINE, "SYSTEM\\ZarvelHost\\Disks", "D", disk_.string());
    SetText("STORE2", HKEY_LOCAL_MACHINE, "SYSTEM\\ZarvelHost\\Shares", "staff", share_.string());
  }

  // Writes a REG_SZ value on MACHINE ("" for this computer's own ROOT).
  void SetText(const char* machine, HKEY root, const char* key, const char* name,
               const std::string& text) {
    // Stays equal to ROOT for this computer; the comparison at the end uses that to close only a
    // handle that was connected here.
    HKEY base = root;
    if (*machine != '\0') {
      // A failed ASSERT leaves only this helper; the calling test goes on.
      ASSERT_EQ(RegConnectRegistryA(machine, root, &base), ERROR_SUCCESS);
    }
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(base, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating null, which belongs to REG_SZ data.
    ASSERT_EQ(RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(handle);
    if (base != root) RegCloseKey(base);
  }

  // The resolver writes its output only on success, so an expected error returns an empty string
  // that callers can ignore.
  std::string Resolve(const char* path, DWORD expected = ERROR_SUCCESS) {
    std::string out;
    EXPECT_EQ(ResolveHostPath(path, &out), expected) << path;
    return out;
  }

  zarvel::host::TempStore store_;
  fs::path disk_;
  fs::path share_;
};

TEST_F(HostPathsTest, ClassifiesTheThreeForms) {
  using zarvel::host::ClassifyPath;
  using zarvel::host::PathForm;
  EXPECT_EQ(ClassifyPath("D:\\Users"), PathForm::kDrive);
  // A drive needs the end of the string or a separator after the colon, which is why "D:x" below
  // is a POSIX path.
  EXPECT_EQ(ClassifyPath("d:"), PathForm::kDrive);
  EXPECT_EQ(ClassifyPath("\\\\STORE2\\staff"), PathForm::kUnc);
  EXPECT_EQ(ClassifyPath("//store2/staff"), PathForm::kUnc);
  EXPECT_EQ(ClassifyPath("/tmp/export.txt"), PathForm::kPosix);
  EXPECT_EQ(ClassifyPath("export.txt"), PathForm::kPosix);
  EXPECT_EQ(ClassifyPath("D:x"), PathForm::kPosix);
  EXPECT_EQ(Resolve("relative/file.txt"), "relative/file.txt");
}

TEST_F(HostPathsTest, ResolvesDrivesSharesAndAdministrativeSharesWithoutRegardToCase) {
  std::string staff = (disk_ / "Users" / "Staff").string();
  EXPECT_EQ(Resolve("D:\\USERS\\staff"), staff);
  EXPECT_EQ(Resolve("d:/users/staff/"), staff);
  EXPECT_EQ(Resolve("\\\\store2\\D$\\Users\\Staff"), staff);
  // Empty components are dropped, so doubled and trailing separators change nothing.
  EXPECT_EQ(Resolve("//STORE2/d$/users//staff"), staff);
  EXPECT_EQ(Resolve("\\\\STORE2\\STAFF\\alice"), (share_ / "Alice").string());
  // A component that does not exist is kept as written, below the matched ones.
  EXPECT_EQ(Resolve("\\\\STORE2\\staff\\ALICE\\New"), (share_ / "Alice" / "New").string());
}

TEST_F(HostPathsTest, ReachesANetworkDriveOfTheCurrentUser) {
  // H has no disk root, so the lookup goes on to the user's network drives. The remote path and
  // the rest are joined as "\\STORE2\staff\\Alice" and resolved as a UNC path.
  SetText("", HKEY_CURRENT_USER, "Network\\H", "RemotePath", "\\\\STORE2\\staff");
  EXPECT_EQ(Resolve("H:\\Alice"), (share_ / "Alice").string());
}

TEST_F(HostPathsTest, RefusesUnknownMachinesSharesDrivesAndClimbingAboveTheRoot) {
  Resolve("\\\\NOSUCH\\staff\\x", ERROR_BAD_NETPATH);
  Resolve("\\\\STORE2\\nosuch\\x", ERROR_BAD_NET_NAME);
  Resolve("\\\\STORE2\\e$", ERROR_BAD_NET_NAME);
  // A UNC path needs a machine and a share; with one component it is refused before the machine is
  // looked up.
  Resolve("\\\\STORE2", ERROR_BAD_NET_NAME);
  Resolve("Q:\\x", ERROR_PATH_NOT_FOUND);
  // The first ".." already fails, since no component below the share has been entered yet.
  Resolve("\\\\STORE2\\staff\\..\\..\\etc", ERROR_INVALID_NAME);
  // Here ".." only undoes "Alice", so the path stays within the share.
  EXPECT_EQ(Resolve("\\\\STORE2\\staff\\Alice\\..\\alice"), (share_ / "Alice").string());
  ASSERT_EQ(zarvel::host::SetMachineOnline("STORE2", false), ERROR_SUCCESS);
  Resolve("\\\\STORE2\\staff", ERROR_BAD_NETPATH);
}

}  // namespace

namespace {

// Roots are read from the store once while nothing is written to it, and a
// change of a share or a machine (by this process or another) is seen at once.
TEST_F(HostPathsTest, RootsAreReadAgainOnlyAfterAWrite) {
  DWORD error = 0;
  std::shared_ptr<zarvel::host::Store> store = zarvel::host::CurrentStore(&error);
  ASSERT_NE(store, nullptr);
  const std::string alice = (share_ / "Alice").string();
  // These three calls fill the cache with one success and two failures before the statements are
  // counted.
  EXPECT_EQ(Resolve("\\\\STORE2\\staff\\Alice"), alice);
  Resolve("\\\\STORE2\\none\\x", ERROR_BAD_NET_NAME);
  Resolve("\\\\NOSUCH\\staff\\x", ERROR_BAD_NETPATH);
  const uint64_t statements = store->Statistics(false).statements;
  for (int i = 0; i < 3; ++i) {
    // The other spelling must hit the same entry, because cache keys are built from upper-cased
    // names.
    EXPECT_EQ(Resolve("\\\\store2\\STAFF\\Alice"), alice);
    Resolve("\\\\STORE2\\none\\x", ERROR_BAD_NET_NAME);
    Resolve("\\\\NOSUCH\\staff\\x", ERROR_BAD_NETPATH);
  }
  // An equal count shows that failed lookups are kept as well as found roots.
  EXPECT_EQ(store->Statistics(false).statements, statements);

  fs::path moved = fs::path(store_.dir()) / "moved";
  // "Alice" exists under both roots, so only the root can make the results differ.
  fs::create_directories(moved / "Alice");
  std::shared_ptr<zarvel::host::Store> other = zarvel::test::OtherConnection(*store);
  ASSERT_NE(other, nullptr);
  // Taken before the other connection writes, so that its change can be told from this earlier
  // value.
  const uint64_t seen = store->ChangeCounter();
  zarvel::host::MachineRoots roots;
  ASSERT_EQ(other->FindMachine("STORE2", &roots), ERROR_SUCCESS);
  zarvel::host::KeyId shares = 0;
  ASSERT_EQ(other->OpenPath(roots.hklm, {"SYSTEM", "ZarvelHost", "Shares"}, false, &shares,
                            nullptr),
            ERROR_SUCCESS);
  const std::string root = moved.string();
  ASSERT_EQ(other->SetValue(shares, "staff", REG_SZ, std::string(root.c_str(), root.size() + 1)),
            ERROR_SUCCESS);
  zarvel::test::HearOtherConnection(*store, seen);
  EXPECT_EQ(Resolve("\\\\STORE2\\staff\\Alice"), (moved / "Alice").string());
  // The share's root is unchanged by this, so the error shows that the machine's own cached entry
  // is dropped too.
  ASSERT_EQ(zarvel::host::SetMachineOnline("STORE2", false), ERROR_SUCCESS);
  Resolve("\\\\STORE2\\staff\\Alice", ERROR_BAD_NETPATH);
}

}  // namespace
