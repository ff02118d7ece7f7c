// The default batched reads of a store (platform/store/store.h FindMachines,
// ReadSubkeys): one ordinary call a name or request, for an engine without a
// batched form of its own; and which errors of a batch are answers.
#include <string_view>

#include "platform/store/store.h"

namespace zarvel::host {

bool IsBatchAnswer(DWORD error) {
  return error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND ||
         error == ERROR_KEY_DELETED || error == ERROR_BAD_NETPATH;
}

DWORD Store::FindMachines(const std::vector<std::string>& names,
                          std::vector<MachineLookup>* found) {
  found->assign(names.size(), MachineLookup());
  for (size_t i = 0; i < names.size(); ++i) {
    MachineLookup& lookup = (*found)[i];
    lookup.error = FindMachine(names[i], &lookup.roots);
    if (!IsBatchAnswer(lookup.error)) return lookup.error;
  }
  return ERROR_SUCCESS;
}

DWORD Store::ReadSubkeys(const std::vector<SubkeysRequest>& requests,
                         std::vector<SubkeysResult>* results) {
  results->assign(requests.size(), SubkeysResult());
  for (size_t i = 0; i < requests.size(); ++i) {
    const SubkeysRequest& request = requests[i];
    SubkeysResult& result = (*results)[i];
    std::vector<std::string_view> levels(request.components.begin(), request.components.end());
    result.error = OpenPath(request.base, levels, false, &result.key, nullptr);
    if (result.error == ERROR_SUCCESS) result.error = ListSubkeys(result.key, &result.names);
    if (result.error == ERROR_SUCCESS && request.values) {
      for (const std::string& name : result.names) {
        std::vector<std::string_view> child{name};
        KeyId key = 0;
        result.values.emplace_back();
        result.error = OpenPath(result.key, child, false, &key, nullptr);
        if (result.error == ERROR_SUCCESS) result.error = ListValues(key, &result.values.back());
        if (result.error != ERROR_SUCCESS) break;
      }
    }
    if (result.error != ERROR_SUCCESS) {
      result.names.clear();
      result.values.clear();
      // A subkey deleted between the listing and its values: the key changed.
      if (result.error == ERROR_FILE_NOT_FOUND && result.key != 0) result.error = ERROR_KEY_DELETED;
    }
    if (!IsBatchAnswer(result.error)) return result.error;
  }
  return ERROR_SUCCESS;
}

}  // namespace zarvel::host
