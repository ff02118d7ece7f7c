/*
 * Connects to a file server and passes calls on definitions to the C library, picking the quota or
 * the template function by DefinitionKind. Server::Open goes step by step from the canonical name
 * to the remote registry, the Quotas key and ZVInit, so that each failure has its own message.
 * Giving up midway destroys the partly built Server, whose destructor ends a session only if there
 * is one. The free functions bring names and paths to one form for comparing and turn result codes
 * into text.
 */
#include "zvctl/server.h"

#include "include/zarvel_names.h"
#include "platform/registry/scoped_key.h"
#include "platform/text/text.h"

namespace zarvel::zvctl {
std::string FoldedObject(const std::string& object) {
  std::string path = object;
  for (char& c : path)
    if (c == '/') c = '\\';
  return host::UpperCase(path);
}

std::string CanonicalServerName(const std::string& given) {
  std::string name = given;
  while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.erase(0, 1);
  return host::UpperCase(name);
}

long OpenQuotasKey(const std::string& name, host::ScopedKey* quotas, bool* reached) {
  host::ScopedKey root;
  LONG status = RegConnectRegistryA(("\\\\" + name).c_str(), HKEY_LOCAL_MACHINE, root.out());
  // The status alone cannot tell which of the two calls failed, as both return plain Windows error
  // codes; Open needs this flag to choose its message.
  if (reached != nullptr) *reached = status == ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  // Opening, unlike creating, fails when the key is absent, which is how Open finds that the
  // product is not installed.
  return RegOpenKeyExA(root.get(), kQuotasKey, 0, KEY_READ, quotas->out());
}

std::unique_ptr<Server> Server::Open(const std::string& given, std::string* error) {
  std::string name = CanonicalServerName(given);
  // A name made only of slashes ends up empty here too.
  if (name.empty()) {
    *error = "no server name given";
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot be used.
  std::unique_ptr<Server> server(new Server(name));
  bool reached = false;
  LONG status = OpenQuotasKey(name, &server->quotas_, &reached);
  if (!reached) {
    *error = name + ": cannot be reached (error " + std::to_string(status) + ")";
    return nullptr;
  }
  if (status != ERROR_SUCCESS) {
    *error = name + ": Zarvel is not installed (no " + kQuotasKey + ")";
    return nullptr;
  }
  ZVSession* session = nullptr;
  int32_t result = ZVInit(name.c_str(), &session);
  // A null session counts as a failure even with ZV_OK, since the other methods pass session_ on
  // without checking it.
  if (result != ZV_OK || session == nullptr) {
    *error = name + ": no session: " + ResultText(result);
    return nullptr;
  }
  server->session_ = session;
  return server;
}

Server::~Server() {
  if (session_ != nullptr) ZVExit(session_);
}

int32_t Server::Names(DefinitionKind kind, std::vector<std::string>* names) {
  names->clear();
  bool quotas = kind == DefinitionKind::kQuota;
  // Each enumeration has its own code for the end of the list. That code is the normal way out of
  // the loop and is turned into ZV_OK below.
  const int32_t end = quotas ? ZV_NO_MORE_QUOTAS : ZV_NO_MORE_TEMPLATES;
  const char* name = nullptr;
  int32_t result = quotas ? ZVFirstQuota(session_, &name) : ZVFirstTemplate(session_, &name);
  while (result == ZV_OK) {
    // The name is copied before the next call sets the pointer again.
    names->emplace_back(name);
    result = quotas ? ZVNextQuota(session_, &name) : ZVNextTemplate(session_, &name);
  }
  // On a real error the names read so far stay in the list, so the caller must look at the code
  // before using it.
  return result == end ? ZV_OK : result;
}

int32_t Server::Get(DefinitionKind kind, const std::string& name, QuotaRecord* record) {
  return kind == DefinitionKind::kQuota ? ZVGetQuota(session_, name.c_str(), record)
                                        : ZVGetTemplate(session_, name.c_str(), record);
}

int32_t Server::Set(DefinitionKind kind, const std::string& name, const QuotaRecord& record) {
  return kind == DefinitionKind::kQuota ? ZVSetQuota(session_, name.c_str(), &record)
                                        : ZVSetTemplate(session_, name.c_str(), &record);
}

int32_t Server::Delete(DefinitionKind kind, const std::string& name) {
  return kind == DefinitionKind::kQuota ? ZVDeleteQuota(session_, name.c_str())
                                        : ZVDeleteTemplate(session_, name.c_str());
}

std::string ObjectPath(const std::string& key_name) {
  std::string path = key_name;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool SameObject(const std::string& a, const std::string& b) { return FoldedObject(a) == FoldedObject(b); }

std::string ResultText(int32_t code) {
  struct Meaning {
    int32_t code;
    const char* text;
  };
  static constexpr Meaning kMeanings[] = {
      {ZV_OUT_OF_MEMORY, "out of memory"},
      {ZV_BAD_SESSION, "bad session"},
      {ZV_BAD_PARAMETER, "bad parameter"},
      {ZV_SECURITY, "the definitions' key could not be opened"},
      {ZV_TEXT_TOO_LONG, "a text is too long for its field"},
      {ZV_LIST_NOTHING_TO_WRITE, "the definition could not be stored"},
      {2, "not found"},
      {5, "access denied"},
      {53, "the server cannot be reached"},
  };
  // The listed codes are tried before the ranges below, so a listed code keeps its own text even
  // if it lies in one.
  for (const Meaning& m : kMeanings)
    if (m.code == code) return std::to_string(code) + " (" + m.text + ")";
  if (code <= -47001 && code >= -47020) return std::to_string(code) + " (pipe transport)";
  if (code <= -47201 && code >= -47208) return std::to_string(code) + " (service protocol)";
  return "error " + std::to_string(code);
}

}  // namespace zarvel::zvctl
