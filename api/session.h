// The session behind a ZVSession handle (include/zvapi.h), and the checks and
// path choice that every definition function shares.
//
// A session is created by ZVInit, bound to a server by ZVSetServer (again on
// every rebinding) and released by ZVExit. It holds the server's quota and
// template keys, the name it is bound to, its binding to the quota service and
// the name of the last quota delivered by an enumeration. Handles are
// recognised through the record of live sessions (session_registry.h). A
// session is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/quota_path.h"
#include "api/service_binding.h"
#include "transport/registry_key.h"
#include "zvapi.h"

namespace zarvel::api {

// The registry path of the quota operations: the session's quota key, quota
// names turned into key names for get and set, delete by the name as given.
class RegistryQuotaPath final : public QuotaPath {
 public:
  explicit RegistryQuotaPath(ZVSession& session) : session_(session) {}
  int32_t First(const char** name) override;
  int32_t Next(const char** name) override;
  int32_t Count(uint32_t* count) override;
  int32_t Get(const char* name, QuotaRecord* record) override;
  int32_t Set(const char* name, const QuotaRecord* record) override;
  int32_t Delete(const char* name) override;

 private:
  ZVSession& session_;
};

// Longest name the session keeps of the last quota enumerated, with its NUL.
inline constexpr size_t kLastNameSize = 8192;

}  // namespace zarvel::api

struct ZVSession {
  std::unique_ptr<zarvel::transport::RegistryKey> quota_key;     // ...\Server\Quotas
  std::unique_ptr<zarvel::transport::RegistryKey> template_key;  // ...\Client\Templates
  std::optional<std::string> server;          // absent only until the first binding
  zarvel::api::ServiceBinding service;
  uint32_t quota_key_open = 0;     // the quota key opened at the last binding
  uint32_t template_key_open = 0;  // likewise the template key
  // Of the last ZVFirstQuota/ZVNextQuota: the registry path's enumeration of
  // quota_key delivers its names here.
  char last_name[zarvel::api::kLastNameSize] = {};
  zarvel::api::RegistryQuotaPath registry_path{*this};
};

namespace zarvel::api {

// The path a quota operation takes, after its checks: the service while its
// connection is open; otherwise the service if binding to it succeeds now;
// otherwise the registry. This is where service mode joins the operations.
QuotaPath& ChooseQuotaPath(ZVSession& session);

// Copies NAME (cut to kLastNameSize - 1 characters) into the session's last name
// (nothing to do for a name delivered there).
void KeepLastName(ZVSession& session, const char* name);

}  // namespace zarvel::api
