#include "api/definition_store.h"

#include <algorithm>

#include "api/name_value_list.h"
#include "zarvel_names.h"
#include "api/quota_fields.h"

namespace zarvel::api {

int32_t OpenDefinitionKey(RegistryKey& key, const char* server, DefinitionKind kind) {
  const char* path = kind == DefinitionKind::kQuota ? kQuotasKey : kTemplatesKey;
  return key.Open(server, HKEY_LOCAL_MACHINE, path, RegistryKey::kDefinitionRootAccess, false);
}

std::string QuotaKeyName(std::string_view object_path) {
  std::string name(object_path);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string QuotaObjectPath(std::string_view key_name) {
  std::string path(key_name);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string RenderDefinition(const QuotaRecord& record, const char* server) {
  RecordValueList list(nullptr);
  if (list.AppendRecord(record, server) != ZV_OK) return std::string();
  return std::string(list.data(), list.used());
}

int32_t WriteDefinition(RegistryKey& key, const char* name, const QuotaRecord& record,
                        const char* server) {
  // The whole value is built before the key is touched: a definition is
  // written complete or not at all.
  // The key and its "Data" are written in one transaction, so that no reader
  // sees (and no kill leaves) a definition's key without its value.
  RecordValueList list(nullptr);
  if (int32_t result = list.AppendRecord(record, server)) return result;
  return key.WriteSubkeyValue(name, kDataValue, REG_MULTI_SZ, list.data(),
                              static_cast<DWORD>(list.used()));
}

int32_t ReadDefinition(RegistryKey& key, const char* name, QuotaRecord* record,
                       DefinitionKind kind) {
  InitQuotaRecord(record);
  // Most reads find the key: one read of the store, without entering it.
  DWORD type = 0;
  std::string data;
  bool key_found = false;
  LONG e = key.ReadSubkeyValue(name, kDataValue, &type, &data, &key_found);
  if (e == ERROR_SUCCESS || (e == ERROR_FILE_NOT_FOUND && key_found)) {
    if (e != ERROR_SUCCESS || type != REG_MULTI_SZ) return ZV_OK;  // defaults, as a missing value
    RecordValueList list(record);
    return list.ReadEntries(&data);
  }
  // A store that cannot be read is not a missing definition: the defaults
  // would pass for what is stored.
  if (e == ERROR_BADDB) return e;
  // A missing key (made, empty, when entered) or an error of the registry.
  DWORD disposition = 0;
  if (int32_t result = key.EnterSubkey(name, RegistryKey::kReadAccess, &disposition)) return result;
  int32_t result = ZV_OK;
  if (kind == DefinitionKind::kTemplate || disposition == REG_OPENED_EXISTING_KEY) {
    RecordValueList list(record);
    result = list.Read(&key, kDataValue);
  }
  key.LeaveSubkey();
  return result;
}

int32_t DeleteDefinition(RegistryKey& key, const char* name) { return key.DeleteSubkey(name); }

}  // namespace zarvel::api
