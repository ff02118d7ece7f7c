/*
 * Decides whether a local user may write the store, and picks the engine that opens a locator.
 * MayWriteStore asks the current store, whose LocalUserMayWrite weighs the file's owner, group and
 * other write bits in that order; UserMayWrite first resolves a name to its ids. A store that
 * cannot be obtained or examined counts as not writable.
 */
#include "platform/store/store_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/store/machines.h"
#include "platform/store/store.h"

namespace zarvel::host {
namespace {

// Whether the user UID (primary group GID) is a member of GROUP.
bool InGroup(uint32_t uid, uint32_t gid, gid_t group) {
  if (gid == group) return true;
  std::vector<char> text(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, text.data(), text.size(), &found) != 0 || found == nullptr)
    return false;
  int count = 64;
  std::vector<gid_t> groups(count);
  // getgrouplist returns a negative value when the list is too small and puts the needed number in
  // count: a user in 70 groups fails with 64 slots and fits after the resize.
  if (getgrouplist(entry.pw_name, gid, groups.data(), &count) < 0) {
    groups.resize(count);
    if (getgrouplist(entry.pw_name, gid, groups.data(), &count) < 0) return false;
  }
  for (int i = 0; i < count; ++i)
    if (groups[i] == group) return true;
  return false;
}

}  // namespace

bool MayWriteStore(uint32_t uid, uint32_t gid) {
  DWORD error = ERROR_SUCCESS;
  std::shared_ptr<Store> store = CurrentStore(&error);
  return store != nullptr && store->LocalUserMayWrite(uid, gid);
}

bool Store::LocalUserMayWrite(uint32_t uid, uint32_t gid) {
  struct stat st;
  if (stat(path().c_str(), &st) != 0) return false;
  // Root may write unless the file has no write bit at all: the rule the store
  // applies to its own process (sqlite_store.cpp).
  if (uid == 0) return (st.st_mode & 0222) != 0;
  // The first class that matches decides alone: with mode 0466 the owner is refused although group
  // and others may write.
  if (uid == st.st_uid) return (st.st_mode & S_IWUSR) != 0;
  if (InGroup(uid, gid, st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

bool Store::UserMayWrite(std::string_view user) {
  std::vector<char> text(16384);
  passwd entry;
  passwd* found = nullptr;
  std::string name(user);
  if (getpwnam_r(name.c_str(), &entry, text.data(), text.size(), &found) != 0 || found == nullptr)
    return false;
  return LocalUserMayWrite(found->pw_uid, found->pw_gid);
}

std::string Store::RuntimeDirectory(uint32_t uid) const {
  return path() + ".pipes-" + std::to_string(uid);
}

bool IsPostgresLocator(const std::string& locator) {
  return locator.rfind("postgresql://", 0) == 0 || locator.rfind("postgres://", 0) == 0;
}

DWORD OpenStore(const std::string& locator, std::shared_ptr<Store>* store,
                std::string* message) {
  // Cleared here because OpenPostgresStore is not handed message, so text from an earlier call
  // would otherwise remain.
  if (message != nullptr) message->clear();
  return IsPostgresLocator(locator) ? OpenPostgresStore(locator, store)
                                    : OpenSqliteStore(locator, store, message);
}

bool ThisProcessMayWriteStore() { return MayWriteStore(geteuid(), getegid()); }

}  // namespace zarvel::host
