// One file server as zvctl works on it: a zvapi session (through the service
// when it runs, else the registry) after a check that the machine can be
// reached and carries the product, so that a missing server is said plainly
// instead of showing up as an empty list.
//
// Not for use from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/registry/scoped_key.h"
#include "zvapi.h"

namespace zarvel::zvctl {

enum class DefinitionKind { kQuota, kTemplate };

class Server {
 public:
  // Opens NAME ("STORE1", any letter case, leading backslashes allowed). Null
  // when it cannot be reached or has no product keys, *ERROR saying which.
  static std::unique_ptr<Server> Open(const std::string& name, std::string* error);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The name as given, without leading backslashes, upper-cased.
  const std::string& name() const { return name_; }
  // The server's Quotas key, open for reading since Open checked it (the
  // usage history is read through it).
  HKEY quotas() const { return quotas_.get(); }

  // The names of KIND in enumeration order (quotas in key form, D:/Users/Ann).
  // The library's code on failure, else 0.
  int32_t Names(DefinitionKind kind, std::vector<std::string>* names);
  // The stored definition NAME (which must exist: the registry path reads a
  // missing one as the defaults and leaves an empty key behind).
  int32_t Get(DefinitionKind kind, const std::string& name, QuotaRecord* record);
  int32_t Set(DefinitionKind kind, const std::string& name, const QuotaRecord& record);
  int32_t Delete(DefinitionKind kind, const std::string& name);

 private:
  explicit Server(std::string name) : name_(std::move(name)) {}
  std::string name_;
  host::ScopedKey quotas_;
  ZVSession* session_ = nullptr;
};

// NAME as zvctl names a server: without leading backslashes or slashes,
// upper-cased ("\\\\store1" -> "STORE1").
std::string CanonicalServerName(const std::string& name);

// Opens the Quotas key of the server NAME (canonical) for reading. The
// registry's error; *REACHED (if given) says whether the machine answered.
long OpenQuotasKey(const std::string& name, host::ScopedKey* quotas, bool* reached = nullptr);

// A quota's object path from its key name (slashes become backslashes).
std::string ObjectPath(const std::string& key_name);
// OBJECT in the form two paths are compared in: backslashes, upper case.
std::string FoldedObject(const std::string& object);
// Whether two object paths or key names name the same object (either slash,
// any letter case).
bool SameObject(const std::string& a, const std::string& b);
// The library's result CODE in words, "-5 (...)" or "error 53".
std::string ResultText(int32_t code);

}  // namespace zarvel::zvctl
