/*
 * Runs the quota operations directly on the session's quota key through the definition store; the
 * key must be set before any call.
 */
#include "api/definition_store.h"
#include "api/session.h"

namespace zarvel::api {

int32_t RegistryQuotaPath::First(const char** name) {
  *name = FirstDefinition(*session_.quota_key);
  // A null name from the enumeration is reported as its end.
  return *name ? ZV_OK : ZV_NO_MORE_QUOTAS;
}

int32_t RegistryQuotaPath::Next(const char** name) {
  *name = NextDefinition(*session_.quota_key);
  return *name ? ZV_OK : ZV_NO_MORE_QUOTAS;
}

int32_t RegistryQuotaPath::Count(uint32_t* count) {
  *count = CountDefinitions(*session_.quota_key);
  return ZV_OK;
}

// Get and Set convert the caller's object name to a key name first; Delete must be given the key
// name itself.
int32_t RegistryQuotaPath::Get(const char* name, QuotaRecord* record) {
  return ReadDefinition(*session_.quota_key, QuotaKeyName(name).c_str(), record,
                        DefinitionKind::kQuota);
}

int32_t RegistryQuotaPath::Set(const char* name, const QuotaRecord* record) {
  return WriteDefinition(*session_.quota_key, QuotaKeyName(name).c_str(), *record,
                         session_.server->c_str());
}

// Callers pass the key name, as the enumeration delivers it: no conversion.
int32_t RegistryQuotaPath::Delete(const char* name) {
  return DeleteDefinition(*session_.quota_key, name);
}

}  // namespace zarvel::api
