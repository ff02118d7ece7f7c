// ZVInit, ZVExit and ZVSetServer, and what the definition functions share.
#include "api/session.h"

#include <cstring>
#include <new>

#include "api/argument_checks.h"
#include "api/definition_store.h"
#include "api/exported_call.h"
#include "api/session_registry.h"
#include "platform/text/text.h"
#include "platform/kernel/identity.h"

namespace zarvel::api {
namespace {

// The name a session keeps for SERVER: without its two leading backslashes, or
// the local computer's name for none. A lone backslash leaves the empty name
// (the second character to drop is the terminator, never read past).
std::string StoredServerName(const char* server) {
  if (server == nullptr) {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) name[0] = '\0';
    return name;
  }
  if (server[0] == '\\') return server[1] == '\0' ? std::string() : std::string(server + 2);
  return server;
}

}  // namespace

QuotaPath& ChooseQuotaPath(ZVSession& session) {
  if (QuotaPath* service = session.service.OpenPath()) return *service;
  session.service.Bind(*session.server);
  if (QuotaPath* service = session.service.OpenPath()) return *service;
  return session.registry_path;
}

void KeepLastName(ZVSession& session, const char* name) {
  if (name == session.last_name) return;  // the registry path delivers it there
  size_t length = host::SlotTextLength(name, kLastNameSize);
  std::memcpy(session.last_name, name, length);
  session.last_name[length] = '\0';
}

}  // namespace zarvel::api

using namespace zarvel::api;

int32_t ZVSetServer(ZVSession* session, const char* server) {
  if (!IsLiveSession(session)) return ZV_BAD_SESSION;
  if (server != nullptr && !IsReadableText(server)) return ZV_BAD_PARAMETER;
  return ExportedCall([&]() -> int32_t {
    if (server != nullptr && session->server &&
        zarvel::host::EqualNoCase(*session->server, server)) {
      return ZV_OK;
    }
    // The keys are opened with the name as given (a remote name may keep its
    // backslashes); failures only clear the flags, later calls then answer -5.
    session->quota_key_open =
        OpenDefinitionKey(*session->quota_key, server, DefinitionKind::kQuota) == 0;
    session->template_key_open =
        OpenDefinitionKey(*session->template_key, server, DefinitionKind::kTemplate) == 0;
    session->server = StoredServerName(server);
    session->service.Close();
    session->service.Bind(*session->server);
    return ZV_OK;
  });
}

int32_t ZVInit(const char* server, ZVSession** session) {
  if (!IsWritable(session, sizeof *session)) return ZV_BAD_PARAMETER;
  *session = nullptr;
  if (server != nullptr && !IsReadableText(server)) return ZV_BAD_PARAMETER;
  return ExportedCall([&]() -> int32_t {
    auto created = std::make_unique<ZVSession>();
    created->quota_key = std::make_unique<zarvel::transport::RegistryKey>();
    created->quota_key->DeliverSubkeysInto(created->last_name, sizeof created->last_name);
    created->template_key = std::make_unique<zarvel::transport::RegistryKey>();
    RegisterSession(created.get());
    int32_t result = ZVSetServer(created.get(), server);
    if (result != ZV_OK) {
      UnregisterSession(created.get());
      return result;
    }
    *session = created.release();
    return ZV_OK;
  });
}

int32_t ZVExit(ZVSession* session) {
  if (!UnregisterSession(session)) return ZV_BAD_SESSION;
  session->service.Close();
  delete session;  // closes both keys and everything entered below them
  return ZV_OK;
}
