/*
 * Builds and edits the registries of a set of machines from one command line. RunZvhost parses the
 * arguments, finds the matching row in the table from Commands(), gathers options and positional
 * arguments into Args, checks their number, makes sure the store opens and then calls the row's
 * handler. Handlers that touch a registry get there through Connect and OpenPath and write values
 * with SetValue. Results travel back as a Failure whose empty message means success, and RunZvhost
 * turns it into one line on the error stream and an exit status.
 */
#include "tools/zvhost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "platform/process/command_options.h"
#include "platform/text/hex.h"
#include "platform/text/text.h"
#include "platform/kernel/identity.h"
#include "platform/store/machines.h"
#include "platform/store/store.h"
#include "platform/store/store_failure.h"
#include "platform/registry/registry.h"
#include "platform/registry/scoped_key.h"

#include "zarvel_banner.h"
#include "zarvel_names.h"
#include "zarvel_version.h"

namespace zarvel::tools {
namespace {

using host::UpperCase;

// The host keys of docs/host.md and the product keys an installer makes.
constexpr const char* kDisksKey = "SYSTEM\\ZarvelHost\\Disks";
constexpr const char* kSharesKey = "SYSTEM\\ZarvelHost\\Shares";
// Disks and shares are values of their keys, but a service is a subkey below this one.
constexpr const char* kServicesKey = "SYSTEM\\ZarvelHost\\Services";
constexpr const char* kProductKeys[] = {kQuotasKey, kTemplatesKey};

// A failed command: the text of its one line on stderr.
struct Failure {
  // An empty text is the success state, so a failure must carry a non-empty message or it passes
  // as success.
  std::string message;
  bool failed() const { return !message.empty(); }
};
const Failure kOk{};

// Serves both the registry calls and the store functions, whose results share the same code space.
// A code without its own text still shows its number, so 234 gives "error 234".
std::string ErrorText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return "not found";
    case ERROR_ACCESS_DENIED: return "access denied (the store may only be read?)";
    case ERROR_BAD_NETPATH: return "no such machine";
    case ERROR_INVALID_PARAMETER: return "invalid argument";
    case ERROR_INVALID_NAME: return "invalid name";
    case ERROR_ALREADY_EXISTS: return "already exists";
    case ERROR_KEY_DELETED: return "the key was deleted";
    default: return "error " + std::to_string(error);
  }
}

// Call it with a nonzero code only: the result counts as failed whatever the code is. Fail("SRV",
// ERROR_BAD_NETPATH) reads "SRV: no such machine".
Failure Fail(const std::string& what, DWORD error) { return {what + ": " + ErrorText(error)}; }

// The command words are already taken off, so positional[0] is the first argument after them.
// Option keys keep their dashes, as in "--host".
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
};

using Key = zarvel::host::ScopedKey;

// Whether the store opens; when not, host::LastStoreFailure() says why.
bool StoreUsable() {
  DWORD error = ERROR_SUCCESS;
  return host::CurrentStore(&error) != nullptr;
}

// A KEYPATH of the command line: a root and the path below it.
struct KeyPath {
  HKEY root = nullptr;
  // When set, root is HKEY_USERS and path is still relative to a user's hive; OpenPath and
  // RegDelete put the hive name in front.
  bool current_user = false;
  std::string path;
};

// Splits at the first backslash: "HKCU\Software\X" gives HKEY_USERS with current_user set and the
// path "Software\X". Without a backslash the whole text is the root and the path is empty. The
// path is written even when the root turns out to be unknown, so OUT is meaningful only on true.
bool ParseKeyPath(const std::string& text, KeyPath* out) {
  std::string::size_type cut = text.find('\\');
  std::string root = UpperCase(text.substr(0, cut));
  out->path = cut == std::string::npos ? "" : text.substr(cut + 1);
  if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") {
    out->root = HKEY_LOCAL_MACHINE;
  } else if (root == "HKCU" || root == "HKEY_CURRENT_USER") {
    // The hive is chosen later by user name, which lets drive map reach another user's hive
    // through the same code.
    out->root = HKEY_USERS;
    out->current_user = true;
  } else if (root == "HKU" || root == "HKEY_USERS") {
    out->root = HKEY_USERS;
  } else {
    return false;
  }
  return true;
}

// Connects to ROOT of MACHINE (which may be offline: this is the installer).
Failure Connect(const std::string& machine, HKEY root, Key* key) {
  LONG e = host::ConnectRegistryForAdministration(machine.c_str(), root, key->out());
  return e ? Fail(machine, static_cast<DWORD>(e)) : kOk;
}

// Opens (CREATE: creates) PATH of MACHINE. A current-user path goes below the
// hive of USER (the current user when empty) in HKEY_USERS.
Failure OpenPath(const std::string& machine, const KeyPath& where, bool create, Key* key,
                 const std::string& user = "") {
  Key root;
  if (Failure f = Connect(machine, where.root, &root); f.failed()) return f;
  std::string path = where.path;
  // For USER1 the path "Network\D" becomes "USER1\Network\D", and an empty path becomes the hive
  // itself.
  if (where.current_user) {
    std::string hive = user.empty() ? host::CurrentUserName() : user;
    path = path.empty() ? hive : hive + "\\" + path;
  }
  // RegCreateKeyExA opens a key that already exists and makes missing parents, so the commands
  // that create can be repeated and need no separate step for the levels above.
  LONG e = create ? RegCreateKeyExA(root.get(), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, key->out(), nullptr)
                  : RegOpenKeyExA(root.get(), path.c_str(), 0, KEY_ALL_ACCESS, key->out());
  // A bare root has no path to name, so the machine stands in and the message does not begin with
  // a colon.
  return e ? Fail(path.empty() ? machine : path, static_cast<DWORD>(e)) : kOk;
}

// The length is passed explicitly, so BYTES may hold zero bytes and must already be in stored
// form, including any terminator. An empty name addresses the key's default value.
Failure SetValue(HKEY key, const std::string& name, DWORD type, const std::string& bytes) {
  LONG e = RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
  return e ? Fail(name, static_cast<DWORD>(e)) : kOk;
}

// Copies one byte past the text, which c_str() guarantees to be the terminating zero: "ab" becomes
// three bytes. String values are stored with that zero counted in their size.
std::string SzBytes(const std::string& text) { return std::string(text.c_str(), text.size() + 1); }

// Connects just for the result and keeps no key. Callers run it before OpenPath so that an
// unreachable machine is reported under its own name before any key is created.
Failure MachineMustExist(const std::string& name) {
  Key key;
  return Connect(name, HKEY_LOCAL_MACHINE, &key);
}

// ----- value texts of the command line

struct TypeName {
  DWORD type;
  const char* name;
};
// These names serve output. RegSet accepts a smaller set, without REG_NONE and REG_EXPAND_SZ, so a
// type added here is not thereby settable.
constexpr TypeName kTypeNames[] = {{REG_NONE, "REG_NONE"},     {REG_SZ, "REG_SZ"},
                                   {REG_EXPAND_SZ, "REG_EXPAND_SZ"}, {REG_BINARY, "REG_BINARY"},
                                   {REG_DWORD, "REG_DWORD"},   {REG_MULTI_SZ, "REG_MULTI_SZ"}};

// A type outside the table is shown as its decimal number, so one unusual value does not stop a
// query.
std::string TypeText(DWORD type) {
  for (const TypeName& t : kTypeNames)
    if (t.type == type) return t.name;
  return std::to_string(type);
}

// Appends to BYTES, so the caller passes an empty string, and a bad digit may leave the earlier
// bytes in it. Empty text is valid and gives no bytes. "0aFF" gives the two bytes 10 and 255.
bool ParseHex(const std::string& text, std::string* bytes) {
  // An even length is what lets the loop read digits in pairs, text[i] with text[i + 1].
  if (text.size() % 2 != 0) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    *bytes += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

bool ParseDword(const std::string& text, DWORD* value) {
  // "0x" alone is not taken as hex; it falls to the decimal branch, where the x is refused.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::string digits = hex ? text.substr(2) : text;
  // Ten digits are enough for 4294967295 and few enough that v cannot overflow 64 bits, even in
  // hex, where ten digits stay below 2^40. Leading zeros count towards the ten.
  if (digits.empty() || digits.size() > 10) return false;
  uint64_t v = 0;
  for (char c : digits) {
    int d = c >= '0' && c <= '9' ? c - '0'
            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
    if (d < 0) return false;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
  }
  // Catches what the digit limit lets through, such as 4294967296. VALUE is left untouched on
  // every refusal.
  if (v > 0xFFFFFFFFu) return false;
  *value = static_cast<DWORD>(v);
  return true;
}

// ----- name checks

bool PlainName(const std::string& name, size_t longest, const char* forbidden) {
  // LONGEST counts bytes, not characters, so a name in a multi-byte encoding reaches the limit
  // sooner.
  if (name.empty() || name.size() > longest) return false;
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and fail
  // the control character test. Zero bytes are refused by that test before strchr could match them
  // to its own terminator.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || std::strchr(forbidden, c)) return false;
  return true;
}

// "D" or "D:" gives "D".
bool ParseDriveLetter(const std::string& text, std::string* letter) {
  if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':')) return false;
  // Folding to upper case makes "d:" and "D" name the same registry entry, so a second add
  // replaces the first.
  char c = UpperCase(text.substr(0, 1))[0];
  if (c < 'A' || c > 'Z') return false;
  *letter = std::string(1, c);
  return true;
}

// Looks at the text alone and does not check that the directory exists. A path with a drive letter
// is refused, since it does not start with a slash.
bool AbsoluteDirectory(const std::string& dir) { return !dir.empty() && dir[0] == '/'; }

// \\SERVER\SHARE[\PATH] (or with forward slashes) in backslash form.
bool ParseRemotePath(const std::string& text, std::string* remote) {
  // For "//SRV/data/x" the slashes turn first, giving "\\SRV\data\x". Then server_end is 5 and
  // share_end is 10, so the server is "SRV" and the share is the 10 - 5 - 1 = 4 characters "data".
  std::string r = text;
  for (char& c : r)
    if (c == '/') c = '\\';
  // Five characters is the shortest form, one letter each for server and share.
  if (r.size() < 5 || r[0] != '\\' || r[1] != '\\') return false;
  std::string::size_type server_end = r.find('\\', 2);
  // A backslash at index 2 means an empty server name; none at all means the share is missing.
  if (server_end == std::string::npos || server_end == 2) return false;
  std::string::size_type share_end = r.find('\\', server_end + 1);
  std::string share = r.substr(server_end + 1, share_end == std::string::npos
                                                   ? std::string::npos
                                                   : share_end - server_end - 1);
  // The server is held to 15 bytes, while the share must merely be non-empty. Anything after the
  // share is stored as given, apart from the turned slashes.
  if (share.empty() || !PlainName(r.substr(2, server_end - 2), 15, "\\/")) return false;
  *remote = r;
  return true;
}

// ----- the commands

std::string Option(const Args& a, const char* name) {
  // An absent option and one given as empty look the same here. A caller that must tell them apart
  // looks into a.options itself, as MachineAdd and DriveMap do.
  auto it = a.options.find(name);
  return it == a.options.end() ? "" : it->second;
}

Failure MachineAdd(const Args& a, std::ostream&) {
  std::string host_name = Option(a, "--host");
  // A --host that was given must be valid, even when empty; without the option the empty name goes
  // on to AddMachine unchecked.
  if (a.options.count("--host") && !host::ValidHostName(host_name))
    return Fail("--host " + host_name, ERROR_INVALID_NAME);
  DWORD e = host::AddMachine(a.positional[0], Option(a, "--domain"), host_name);
  return e ? Fail(a.positional[0], e) : kOk;
}

Failure MachineHost(const Args& a, std::ostream&) {
  if (!host::ValidHostName(a.positional[1])) return Fail(a.positional[1], ERROR_INVALID_NAME);
  DWORD e = host::SetMachineHost(a.positional[0], a.positional[1]);
  return e ? Fail(a.positional[0], e) : kOk;
}

Failure MachineRemove(const Args& a, std::ostream&) {
  // Compared without regard to case, so another spelling of the name does not get past the
  // refusal. Drive map uses the local computer as its default target.
  if (host::EqualNoCase(a.positional[0], host::LocalComputerName()))
    return {a.positional[0] + ": the local computer cannot be removed"};
  DWORD e = host::RemoveMachine(a.positional[0]);
  return e ? Fail(a.positional[0], e) : kOk;
}

Failure MachineList(const Args&, std::ostream& out) {
  std::vector<host::MachineInfo> machines;
  if (DWORD e = host::ListMachines(&machines, true)) return Fail("machine list", e);
  // One line per machine with four tab-separated fields. An empty host becomes "-" and an empty
  // domain the default one, so neither column is ever blank.
  for (const host::MachineInfo& m : machines)
    out << m.name << '\t' << (m.domain.empty() ? host::kDefaultDomain : m.domain) << '\t'
        << (m.online ? "online" : "offline") << '\t' << (m.host.empty() ? "-" : m.host) << '\n';
  return kOk;
}

Failure MachineOnline(const Args& a, bool online) {
  DWORD e = host::SetMachineOnline(a.positional[0], online);
  return e ? Fail(a.positional[0], e) : kOk;
}

Failure Install(const Args& a, std::ostream&) {
  const std::string& machine = a.positional[0];
  if (Failure f = MachineMustExist(machine); f.failed()) return f;
  // The keys are created if absent and left as they are if present, so installing again keeps
  // their contents.
  for (const char* path : kProductKeys) {
    Key key;
    if (Failure f = OpenPath(machine, {HKEY_LOCAL_MACHINE, false, path}, true, &key); f.failed())
      return f;
  }
  Key server;
  if (Failure f = OpenPath(machine, {HKEY_LOCAL_MACHINE, false, kServerKey}, true, &server);
      f.failed())
    return f;
  // The value is written as the four raw bytes of a DWORD, and a repeated install sets it back to
  // 0.
  DWORD zero = 0;
  return SetValue(server.get(), kConnectedApiValue, REG_DWORD,
                  std::string(reinterpret_cast<const char*>(&zero), sizeof zero));
}

// Writes NAME = DIR (REG_SZ) into the host key KEY of MACHINE.
Failure SetHostValue(const std::string& machine, const char* key_path, const std::string& name,
                     const std::string& text) {
  if (Failure f = MachineMustExist(machine); f.failed()) return f;
  Key key;
  if (Failure f = OpenPath(machine, {HKEY_LOCAL_MACHINE, false, key_path}, true, &key); f.failed())
    return f;
  // A value of the same name is replaced. The key itself was created on demand, so the first disk
  // or share needs no preparation.
  return SetValue(key.get(), name, REG_SZ, SzBytes(text));
}

// Both arguments are checked before the machine is contacted, so a bad one leaves the registry
// untouched. "disk add SRV d: /data" stores the value D with the text "/data".
Failure DiskAdd(const Args& a, std::ostream&) {
  std::string letter;
  if (!ParseDriveLetter(a.positional[1], &letter))
    return {"not a drive letter: " + a.positional[1]};
  if (!AbsoluteDirectory(a.positional[2]))
    return {"not an absolute directory: " + a.positional[2]};
  return SetHostValue(a.positional[0], kDisksKey, letter, a.positional[2]);
}

Failure ShareAdd(const Args& a, std::ostream&) {
  // The name becomes a value name in the spelling given, at most 80 bytes long.
  if (!PlainName(a.positional[1], 80, "\\/:*?\"<>|"))
    return {"not a share name: " + a.positional[1]};
  if (!AbsoluteDirectory(a.positional[2]))
    return {"not an absolute directory: " + a.positional[2]};
  return SetHostValue(a.positional[0], kSharesKey, a.positional[1], a.positional[2]);
}

// Unlike the other commands that write to a registry, the machine is not the first argument: it
// comes from --on, and positional[0] is the letter.
Failure DriveMap(const Args& a, std::ostream&) {
  std::string letter, remote;
  if (!ParseDriveLetter(a.positional[0], &letter))
    return {"not a drive letter: " + a.positional[0]};
  if (!ParseRemotePath(a.positional[1], &remote))
    return {"not a network path \\\\SERVER\\SHARE[\\PATH]: " + a.positional[1]};
  // Looked up directly rather than through Option, so that an empty --user is refused by the name
  // check below instead of silently meaning the current user.
  auto user_it = a.options.find("--user");
  auto on_it = a.options.find("--on");
  std::string user = user_it == a.options.end() ? host::CurrentUserName() : user_it->second;
  std::string machine = on_it == a.options.end() ? host::LocalComputerName() : on_it->second;
  // The user name becomes one component of a key path, so a backslash in it would lead to a
  // different key.
  if (!PlainName(user, 256, "\\/")) return {"not a user name: " + user};
  if (Failure f = MachineMustExist(machine); f.failed()) return f;
  Key key;
  // The flag makes OpenPath put the user in front: letter D for USER1 ends up in USER1\Network\D
  // below HKEY_USERS.
  KeyPath where{HKEY_USERS, true, "Network\\" + letter};
  if (Failure f = OpenPath(machine, where, true, &key, user); f.failed()) return f;
  return SetValue(key.get(), "RemotePath", REG_SZ, SzBytes(remote));
}

Failure ServiceAdd(const Args& a, std::ostream&) {
  if (!PlainName(a.positional[1], 256, "\\/")) return {"not a service name: " + a.positional[1]};
  if (Failure f = MachineMustExist(a.positional[0]); f.failed()) return f;
  Key key;
  // The key's existence is the whole record; no value is written. Adding a service that is already
  // there succeeds and keeps its contents.
  return OpenPath(a.positional[0],
                  {HKEY_LOCAL_MACHINE, false, std::string(kServicesKey) + "\\" + a.positional[1]},
                  true, &key);
}

Failure ServiceRemove(const Args& a, std::ostream&) {
  // Matters more here than when adding: an empty name or one with a backslash would aim the tree
  // deletion at something other than a direct child of the services key.
  if (!PlainName(a.positional[1], 256, "\\/")) return {"not a service name: " + a.positional[1]};
  Key services;
  // Opened without creating, so a failed removal does not leave an empty services key behind.
  if (Failure f = OpenPath(a.positional[0], {HKEY_LOCAL_MACHINE, false, kServicesKey}, false,
                           &services);
      f.failed())
    return {a.positional[1] + ": no such service"};
  LONG e = host::DeleteKeyTree(services.get(), a.positional[1].c_str());
  if (e == ERROR_FILE_NOT_FOUND) return {a.positional[1] + ": no such service"};
  return e ? Fail(a.positional[1], static_cast<DWORD>(e)) : kOk;
}

Failure ParseKeyArgument(const std::string& text, KeyPath* where) {
  if (!ParseKeyPath(text, where)) return {"not a key path (HKLM\\..., HKCU\\... or HKU\\...): " + text};
  return kOk;
}

Failure RegQuery(const Args& a, std::ostream& out) {
  KeyPath where;
  if (Failure f = ParseKeyArgument(a.positional[1], &where); f.failed()) return f;
  Key key;
  if (Failure f = OpenPath(a.positional[0], where, false, &key); f.failed()) return f;
  // The longest name is counted without its terminator, hence the extra character in the buffer
  // below; the longest data is in bytes.
  DWORD longest_name = 0, longest_data = 0;
  LONG e = RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, &longest_name, &longest_data, nullptr, nullptr);
  if (e) return Fail(a.positional[1], static_cast<DWORD>(e));
  // Values in enumeration order (with VALUE: only that one, as it is stored),
  // then subkeys.
  const bool one_value = a.positional.size() == 3;
  // Lines are collected here and written at the end, so an error halfway through prints no partial
  // listing.
  std::string output;
  bool found = false;
  std::vector<char> name(longest_name + 1);
  std::string data;
  for (DWORD i = 0;; ++i) {
    // Both sizes are capacity on the way in and actual length on the way out, so they are set
    // again on each pass. The data is refilled too, because the last pass cut it to its value's
    // size.
    DWORD name_size = static_cast<DWORD>(name.size()), type = 0;
    data.assign(longest_data, '\0');
    DWORD size = longest_data;
    e = RegEnumValueA(key.get(), i, name.data(), &name_size, nullptr, &type,
                      reinterpret_cast<BYTE*>(data.data()), &size);
    if (e == ERROR_NO_MORE_ITEMS) break;
    if (e) return Fail(a.positional[1], static_cast<DWORD>(e));
    // The default value has an empty name, so its line starts with a tab.
    std::string value_name(name.data(), name_size);
    if (one_value && !host::EqualNoCase(value_name, a.positional[2])) continue;
    found = true;
    data.resize(size);
    output += value_name + "\t" + TypeText(type) + "\t" + host::HexText(data) + "\n";
  }
  // With a VALUE argument a missing value is an error, while a listing of an empty key succeeds
  // and prints nothing.
  if (one_value && !found) return Fail(a.positional[2], ERROR_FILE_NOT_FOUND);
  std::vector<char> subkey(kMaxKeyNameLength + 1);
  // Skipped altogether when a single value was asked for.
  for (DWORD i = 0; !one_value; ++i) {
    DWORD size = static_cast<DWORD>(subkey.size());
    e = RegEnumKeyExA(key.get(), i, subkey.data(), &size, nullptr, nullptr, nullptr, nullptr);
    if (e == ERROR_NO_MORE_ITEMS) break;
    if (e) return Fail(a.positional[1], static_cast<DWORD>(e));
    output += "KEY\t" + std::string(subkey.data(), size) + "\n";
  }
  out << output;
  return kOk;
}

// Type, data and name length are settled before the machine is contacted, so a rejected argument
// does not leave a newly created key behind.
Failure RegSet(const Args& a, std::ostream&) {
  KeyPath where;
  if (Failure f = ParseKeyArgument(a.positional[1], &where); f.failed()) return f;
  const std::string& type_name = a.positional[3];
  const std::string& text = a.positional[4];
  DWORD type = REG_NONE;
  std::string bytes;
  if (type_name == "REG_SZ") {
    type = REG_SZ;
    bytes = SzBytes(text);
  } else if (type_name == "REG_DWORD") {
    type = REG_DWORD;
    DWORD v = 0;
    if (!ParseDword(text, &v)) return {"not a 32-bit number: " + text};
    // Stored in the byte order of the running machine: "0x10" becomes 10 00 00 00 on a
    // little-endian one.
    bytes.assign(reinterpret_cast<const char*>(&v), sizeof v);
  } else if (type_name == "REG_MULTI_SZ" || type_name == "REG_BINARY") {
    // Both types take raw hex, so for REG_MULTI_SZ the caller supplies the terminating zeros; none
    // are added as they are for REG_SZ.
    type = type_name == "REG_BINARY" ? REG_BINARY : REG_MULTI_SZ;
    if (!ParseHex(text, &bytes)) return {"not hex bytes: " + text};
  } else {
    return {"not a value type (REG_SZ, REG_DWORD, REG_MULTI_SZ, REG_BINARY): " + type_name};
  }
  if (a.positional[2].size() > kMaxValueNameLength) return {"value name too long"};
  Key key;
  if (Failure f = MachineMustExist(a.positional[0]); f.failed()) return f;
  if (Failure f = OpenPath(a.positional[0], where, true, &key); f.failed()) return f;
  return SetValue(key.get(), a.positional[2], type, bytes);
}

Failure RegDelete(const Args& a, std::ostream&) {
  KeyPath where;
  if (Failure f = ParseKeyArgument(a.positional[1], &where); f.failed()) return f;
  // With a VALUE argument the value goes and the key stays. Without one, the code below removes
  // the key.
  if (a.positional.size() == 3) {
    Key key;
    if (Failure f = OpenPath(a.positional[0], where, false, &key); f.failed()) return f;
    LONG e = RegDeleteValueA(key.get(), a.positional[2].c_str());
    return e ? Fail(a.positional[2], static_cast<DWORD>(e)) : kOk;
  }
  // A key goes with everything below it; a root cannot be deleted.
  std::string path = where.path;
  while (!path.empty() && path.back() == '\\') path.pop_back();
  // The same prefixing as in OpenPath, repeated because the deletion needs the root and the full
  // path rather than an opened key. A bare HKCU becomes the hive name, which is an ordinary key
  // below HKEY_USERS.
  if (where.current_user) {
    std::string hive = host::CurrentUserName();
    path = path.empty() ? hive : hive + "\\" + path;
  }
  // Tested after trimming and prefixing, so "HKLM\" is refused like "HKLM".
  if (path.empty()) return {"a root key cannot be deleted: " + a.positional[1]};
  Key root;
  if (Failure f = Connect(a.positional[0], where.root, &root); f.failed()) return f;
  LONG e = host::DeleteKeyTree(root.get(), path.c_str());
  return e ? Fail(a.positional[1], static_cast<DWORD>(e)) : kOk;
}

// ----- the command table

struct Command {
  const char* words;     // "machine add"
  const char* usage;     // the arguments after the words
  // Both limits count what follows the command words, without options. Handlers index positional
  // relying on them, so they must agree with what the handler reads.
  size_t min_args;
  size_t max_args;
  // Spelled with dashes, and also listed in kValueOptions, or the parser would not know the
  // option.
  std::vector<std::string> options;  // each takes one value
  std::function<Failure(const Args&, std::ostream&)> run;
};

const std::vector<Command>& Commands() {
  // Built once and kept, so RunZvhost can hold a pointer to a row. The first match wins: a row
  // whose words begin another row's words would have to come after it.
  static const std::vector<Command> commands = {
      {"machine add", "NAME [--domain DOMAIN] [--host HOST]", 1, 1, {"--domain", "--host"},
       MachineAdd},
      {"machine host", "NAME HOST", 2, 2, {}, MachineHost},
      {"machine remove", "NAME", 1, 1, {}, MachineRemove},
      {"machine list", "", 0, 0, {}, MachineList},
      {"machine offline", "NAME", 1, 1, {},
       [](const Args& a, std::ostream&) { return MachineOnline(a, false); }},
      {"machine online", "NAME", 1, 1, {},
       [](const Args& a, std::ostream&) { return MachineOnline(a, true); }},
      {"install", "NAME", 1, 1, {}, Install},
      {"disk add", "NAME LETTER DIR", 3, 3, {}, DiskAdd},
      {"share add", "NAME SHARE DIR", 3, 3, {}, ShareAdd},
      {"drive map", "LETTER \\\\SERVER\\SHARE[\\PATH] [--user USER] [--on MACHINE]", 2, 2,
       {"--user", "--on"}, DriveMap},
      {"service add", "NAME SERVICE", 2, 2, {}, ServiceAdd},
      {"service remove", "NAME SERVICE", 2, 2, {}, ServiceRemove},
      {"reg query", "NAME KEYPATH [VALUE]", 2, 3, {}, RegQuery},
      {"reg set", "NAME KEYPATH VALUE TYPE DATA", 5, 5, {}, RegSet},
      {"reg delete", "NAME KEYPATH [VALUE]", 2, 3, {}, RegDelete},
  };
  return commands;
}

// Splits WORDS ("machine add") off ARGS; true when they match.
bool Matches(const Command& c, const std::vector<std::string>& args, size_t* used) {
  std::vector<std::string> words;
  // Walks the words by their spaces: q stops at a space or at the end, and p then steps past the
  // space or stays on the final zero, which ends the loop.
  for (const char *p = c.words, *q; *p; p = *q ? q + 1 : q) {
    q = std::strchr(p, ' ');
    if (!q) q = p + std::strlen(p);
    words.emplace_back(p, q);
  }
  // Must precede the comparison, which reads args at each word's index. USED is set on a match
  // alone; for "disk add" it is 2.
  if (args.size() < words.size()) return false;
  for (size_t i = 0; i < words.size(); ++i)
    if (args[i] != words[i]) return false;
  *used = words.size();
  return true;
}

std::string CommandUsage(const Command& c) {
  return std::string("zvhost ") + c.words + (*c.usage ? " " : "") + c.usage;
}

// The command line as getopt_long reads it: options anywhere, as --opt VALUE or
// --opt=VALUE, "--" ending them. Every option of any command is known here;
// whether the command takes it is checked once the command is known.
enum OptionId { kHelp = 'h', kVersion = 256, kFirstValueOption };
// The position gives the option its id, kFirstValueOption plus the index, and RunZvhost turns the
// id back into a name the same way. "--user" at index 2 has id 259.
const std::vector<std::string> kValueOptions = {"--domain", "--host", "--user", "--on"};

std::vector<host::LongOption> LongOptions() {
  std::vector<host::LongOption> options = {{"help", false, kHelp, 'h'},
                                           {"version", false, kVersion, 0}};
  // The parser wants names without dashes, so two characters are skipped. The pointers lead into
  // kValueOptions, which outlives the returned list.
  for (size_t i = 0; i < kValueOptions.size(); ++i)
    options.push_back({kValueOptions[i].c_str() + 2, true, kFirstValueOption + static_cast<int>(i), 0});
  return options;
}

void PrintHelp(std::ostream& out) {
  out << "usage: zvhost [--help] [--version] COMMAND [ARGUMENTS]\n"
         "Makes the machines of the store named by ZARVEL_STORE and what an installer\n"
         "puts on them. Options may stand anywhere, as --opt VALUE or --opt=VALUE;\n"
         "\"--\" ends the options. Commands:\n";
  for (const Command& c : Commands()) out << "  " << CommandUsage(c) << '\n';
  out << "See zvhost(1).\n";
}

// Exit statuses: 0 success, 1 a command that failed, 2 a bad command line.
constexpr int kFailed = 1;
constexpr int kBadCommandLine = 2;

}  // namespace

// ARGS comes without the program name. Returns the exit status and sends results to OUT and
// complaints to ERR.
int RunZvhost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> words = args;
  words.insert(words.begin(), "zvhost");
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so that vector must not change once they are
  // taken. The closing null is not part of the count passed on.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  host::ParsedCommandLine parsed =
      host::ParseCommandLine(static_cast<int>(words.size()), argv.data(), LongOptions());

  const std::vector<std::string>& operands = parsed.operands;
  const Command* command = nullptr;
  size_t used = 0;
  // Done before the parse error is reported, so that refuse can show the usage of the command that
  // was meant.
  for (const Command& c : Commands()) {
    if (Matches(c, operands, &used)) {
      command = &c;
      break;
    }
  }
  auto refuse = [&](const std::string& message) {
    err << "zvhost: " << message
        << (command ? " (usage: " + CommandUsage(*command) + ")" : " (zvhost --help lists the commands)")
        << '\n';
    return kBadCommandLine;
  };
  if (!parsed.error.empty()) return refuse(parsed.error);

  Args a;
  // Options are handled in the order given: --help ends the run at once, even with no command or
  // no usable store, but an option the command does not take is refused if it comes first.
  for (const host::ParsedOption& option : parsed.options) {
    if (option.id == kHelp) {
      PrintHelp(out);
      return 0;
    }
    if (option.id == kVersion) {
      out << "zvhost (Zarvel) " ZARVEL_VERSION "\n" ZARVEL_COPYRIGHT "\n";
      return 0;
    }
    const std::string& name = kValueOptions[static_cast<size_t>(option.id - kFirstValueOption)];
    if (command == nullptr || std::find(command->options.begin(), command->options.end(), name) ==
                                  command->options.end())
      return refuse("unrecognized option: " + name);
    // A repeated option keeps its last value.
    a.options[name] = option.value;
  }
  // Comes after the options so that --help and --version work without a command. The command list
  // in this message is written by hand, unlike the one in PrintHelp, and needs extending along
  // with the table.
  if (command == nullptr) {
    err << "zvhost: unknown command"
        << (operands.empty() ? std::string()
                             : " '" + operands[0] + (operands.size() > 1 ? " " + operands[1] : "") + "'")
        << " (commands: machine add|remove|list|offline|online|host, install, disk add, share add,"
           " drive map, service add|remove, reg query|set|delete; zvhost --help)\n";
    return kBadCommandLine;
  }
  // "disk add SRV D /data" has five operands; with used at 2, three remain, which is what that
  // command requires.
  a.positional.assign(operands.begin() + static_cast<std::ptrdiff_t>(used), operands.end());
  if (a.positional.size() < command->min_args || a.positional.size() > command->max_args) {
    err << "zvhost: usage: " << CommandUsage(*command) << '\n';
    return kBadCommandLine;
  }
  // Checked after the command line, so a bad one yields status 2 whatever the state of the store,
  // and before the handler, which relies on the store.
  if (!StoreUsable()) {
    err << host::StoreFailureLine("zvhost", host::LastStoreFailure()) << '\n';
    return kFailed;
  }
  Failure f = command->run(a, out);
  if (f.failed()) {
    err << "zvhost: " << f.message << '\n';
    return kFailed;
  }
  return 0;
}

}  // namespace zarvel::tools
