// The definition store: quota definitions and templates in a server's registry.
//
// Each definition is one subkey of the server's quota key (kQuotasKey) or
// template key (kTemplatesKey), holding the value "Data" (api/data_value_format.h).
// A quota object's subkey is named by its key name (QuotaKeyName); a template's
// by the template's name unchanged. These primitives work on an open
// RegistryKey standing on one of those two keys, so that the management API's
// registry path and the reference service share them; they need no session.
//
// Results are 0 or the platform's registry error (a positive number), unless a
// function says otherwise. A RegistryKey is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transport/registry_key.h"
#include "zvapi.h"

namespace zarvel::api {

using transport::RegistryKey;

enum class DefinitionKind { kQuota, kTemplate };

// Opens KEY on the quota or template key of SERVER's HKEY_LOCAL_MACHINE (SERVER
// as the caller gave it, null for the local registry), without creating it,
// with KEY_READ, KEY_WRITE and DELETE.
int32_t OpenDefinitionKey(RegistryKey& key, const char* server, DefinitionKind kind);

// The key name of a quota object: its path with every backslash turned into a
// forward slash ("D:\USERS\HOMEUSER" is stored as "D:/USERS/HOMEUSER").
std::string QuotaKeyName(std::string_view object_path);
// The object path of a quota's KEY_NAME: every forward slash a backslash again.
std::string QuotaObjectPath(std::string_view key_name);

// The "Data" bytes of RECORD: for a quota (SERVER not null) the entry
// "Server:SERVER" first, then the 31 fields in table order, then the closing
// NUL. A long text is written whole; an Editor without a NUL in its 16 bytes
// gives its first 15 characters. Empty on lack of memory.
std::string RenderDefinition(const QuotaRecord& record, const char* server);

// Stores RECORD as the definition NAME below KEY: the subkey NAME (made if need
// be) and its "Data", in one transaction, with the "Server" entry when SERVER
// is not null (quotas) and without it when null (templates). The registry's
// result; on failure nothing is written (no key without "Data").
int32_t WriteDefinition(RegistryKey& key, const char* name, const QuotaRecord& record,
                        const char* server);

// Reads the definition NAME below KEY into RECORD, which is first set to the
// defaults (InitQuotaRecord). The subkey is entered for reading and created,
// empty, when it is missing: a missing quota (KIND kQuota) keeps the defaults,
// a template's "Data" is read in any case. A missing "Data", one of another
// type and entries that do not parse leave the defaults (or what the text
// routine leaves); unknown names are ignored. 0, or the error of entering.
int32_t ReadDefinition(RegistryKey& key, const char* name, QuotaRecord* record,
                       DefinitionKind kind);

// Deletes the subkey NAME (used exactly as given) below KEY.
int32_t DeleteDefinition(RegistryKey& key, const char* name);

// Enumeration of the definitions below KEY in the registry's order: the first
// and next key names (pointing into KEY, valid until its next enumeration call),
// null at the end; and their number.
inline const char* FirstDefinition(RegistryKey& key) { return key.FirstSubkey(); }
inline const char* NextDefinition(RegistryKey& key) { return key.NextSubkey(); }
inline uint32_t CountDefinitions(RegistryKey& key) { return key.CountSubkeys(); }

}  // namespace zarvel::api
