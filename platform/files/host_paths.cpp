#include "platform/files/host_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "platform/kernel/identity.h"
#include "platform/text/text.h"
#include "platform/store/machines.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_read.h"
#include "platform/registry/scoped_key.h"
#include "platform/store/counter_cache.h"

namespace zarvel::host {
namespace {

constexpr const char* kDisksKey = "SYSTEM\\ZarvelHost\\Disks";
constexpr const char* kSharesKey = "SYSTEM\\ZarvelHost\\Shares";
constexpr const char* kNetworkKey = "Network";
constexpr size_t kMaxResolvedLength = 4096;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads the REG_SZ VALUE of KEY below ROOT (an open handle).
DWORD ReadText(HKEY root, const char* key, const std::string& value, std::string* text) {
  ScopedKey handle;
  DWORD error = RegOpenKeyExA(root, key, 0, KEY_READ, handle.out());
  if (error != ERROR_SUCCESS) return error;
  return ReadTextValue(handle.get(), value.c_str(), text);
}

DWORD ReadMachineText(const std::string& machine, const char* key, const std::string& value,
                      std::string* text) {
  ScopedKey root;
  DWORD error = RegConnectRegistryA(machine.c_str(), HKEY_LOCAL_MACHINE, root.out());
  if (error != ERROR_SUCCESS) return error;
  return ReadText(root.get(), key, value, text);
}

// The roots paths resolve to (disks, shares, network drives, the machines
// they name) change only by writes to the store: what was read is kept while
// the store's change counter stands, so that a caller that resolves the same
// paths again and again (the quota service, every round) asks the store
// nothing while nothing was written.
CounterCache<std::string>& Roots() {
  static auto* cache = new CounterCache<std::string>(4096);  // outlives static destructors
  return *cache;
}

// The cache's key of (WHERE, KEY, NAME), names compared without regard to case.
std::string RootKey(const std::string& where, const std::string& key, std::string_view name) {
  return UpperCase(where) + '\n' + key + '\n' + UpperCase(std::string(name));
}

// ReadMachineText through the cache.
DWORD ReadRoot(const std::string& machine, const char* key, const std::string& value,
               std::string* text) {
  return Roots().Lookup(RootKey(machine, key, value), text, [&](std::string* out) {
    return ReadMachineText(machine, key, value, out);
  });
}

// The components of REST split at either separator, empty ones dropped.
std::vector<std::string_view> SplitComponents(std::string_view rest) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    size_t start = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    if (i > start) parts.push_back(rest.substr(start, i - start));
  }
  return parts;
}

// The entry of DIR named NAME without regard to case: NAME itself when it exists,
// else the first entry that matches, else NAME as written.
std::string MatchEntry(const std::string& dir, std::string_view name) {
  std::string exact = dir + "/" + std::string(name);
  struct stat st;
  if (lstat(exact.c_str(), &st) == 0) return std::string(name);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return std::string(name);
  std::string found(name);
  while (dirent* e = readdir(d)) {
    if (EqualNoCase(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// ROOT (a POSIX directory) followed by the components of REST. ".." never climbs
// above ROOT: a share or disk root is the top of what a path may reach.
DWORD Descend(std::string root, std::string_view rest, std::string* out) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::vector<std::string> stack;
  for (std::string_view part : SplitComponents(rest)) {
    if (part == ".") continue;
    if (part == "..") {
      if (stack.empty()) return ERROR_INVALID_NAME;
      stack.pop_back();
      continue;
    }
    std::string dir = root;
    for (const std::string& s : stack) dir += "/" + s;
    stack.push_back(MatchEntry(dir, part));
  }
  std::string path = root;
  for (const std::string& s : stack) path += "/" + s;
  if (path.size() > kMaxResolvedLength) return ERROR_FILENAME_EXCED_RANGE;
  *out = path;
  return ERROR_SUCCESS;
}

DWORD ResolveUnc(std::string_view path, int depth, std::string* out);

DWORD ResolveDrive(std::string_view path, int depth, std::string* out) {
  std::string letter = UpperCase(path.substr(0, 1));
  std::string_view rest = path.substr(2);
  std::string root;
  if (ReadRoot("", kDisksKey, letter, &root) == ERROR_SUCCESS) return Descend(root, rest, out);
  std::string remote;
  std::string key = std::string(kNetworkKey) + "\\" + letter;
  // The network drives are the current user's, on this computer.
  const std::string user = "\\\\" + LocalComputerName() + "\\HKCU\\" + CurrentUserName();
  DWORD error = Roots().Lookup(RootKey(user, key, "RemotePath"), &remote, [&](std::string* text) {
    return ReadText(HKEY_CURRENT_USER, key.c_str(), "RemotePath", text);
  });
  if (error == ERROR_SUCCESS && ClassifyPath(remote.c_str()) == PathForm::kUnc && depth == 0) {
    std::string joined = remote + "\\" + std::string(rest);
    return ResolveUnc(joined, depth + 1, out);
  }
  return ERROR_PATH_NOT_FOUND;
}

DWORD ResolveUnc(std::string_view path, int /*depth*/, std::string* out) {
  std::vector<std::string_view> parts = SplitComponents(path.substr(2));
  if (parts.size() < 2) return ERROR_BAD_NET_NAME;
  std::string machine(parts[0]);
  std::string_view share = parts[1];
  std::string name;  // the machine as the store names it
  DWORD error = Roots().Lookup(RootKey(machine, "", ""), &name, [&](std::string* text) {
    MachineInfo info;
    DWORD e = FindMachine(machine.c_str(), &info);
    *text = info.name;
    return e;
  });
  if (error != ERROR_SUCCESS) return ERROR_BAD_NETPATH;
  // What follows the share, separators as written.
  std::string_view rest = path.substr(static_cast<size_t>(share.data() - path.data()) + share.size());
  std::string root;
  if (share.size() == 2 && share[1] == '$' && IsDriveLetter(share[0])) {
    std::string letter = UpperCase(share.substr(0, 1));
    if (ReadRoot(name, kDisksKey, letter, &root) != ERROR_SUCCESS) return ERROR_BAD_NET_NAME;
  } else if (ReadRoot(name, kSharesKey, std::string(share), &root) != ERROR_SUCCESS) {
    return ERROR_BAD_NET_NAME;
  }
  return Descend(root, rest, out);
}

}  // namespace

PathForm ClassifyPath(const char* path) {
  if (path == nullptr) return PathForm::kPosix;
  if (IsDriveLetter(path[0]) && path[1] == ':' && (path[2] == '\0' || IsSeparator(path[2])))
    return PathForm::kDrive;
  if (IsSeparator(path[0]) && IsSeparator(path[1])) return PathForm::kUnc;
  return PathForm::kPosix;
}

DWORD ResolveHostPath(const char* path, std::string* posix_path) {
  if (path == nullptr || posix_path == nullptr) return ERROR_INVALID_PARAMETER;
  std::string_view p(path);
  switch (ClassifyPath(path)) {
    case PathForm::kPosix:
      *posix_path = path;
      return ERROR_SUCCESS;
    case PathForm::kDrive:
      return ResolveDrive(p, 0, posix_path);
    case PathForm::kUnc:
      return ResolveUnc(p, 0, posix_path);
  }
  return ERROR_INVALID_NAME;
}

}  // namespace zarvel::host
