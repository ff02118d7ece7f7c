// DefinitionTransfer: the servers and sessions of one export, import or copy.
//
// Each of the eight transfer exports (ZVExportQuotas ... ZVCopyTemplates, see
// include/zvapi.h) binds one on its stack, runs its operation
// (api/transfer_operations.h) and releases it. Not thread-safe; one per call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zvapi.h"

namespace zarvel::api {

class DefinitionTransfer {
 public:
  DefinitionTransfer() = default;
  DefinitionTransfer(const DefinitionTransfer&) = delete;
  DefinitionTransfer& operator=(const DefinitionTransfer&) = delete;
  // Releases what is still bound.
  ~DefinitionTransfer();

  // Binds the transfer to SOURCE (null or empty: the local computer) and, when
  // DESTINATION is not null, to DESTINATION as well (kept even when empty).
  // -101 when bound already, -102 without memory for a name, then the machine
  // check's code, then ZVInit's; on failure nothing stays bound.
  int32_t Bind(const char* source, const char* destination);

  // Every machine involved must have the product key "SOFTWARE\Tarnwick\Zarvel":
  // the source (-113 when a named source cannot be reached, -109 without the
  // key), then the destination, or the local computer when there is none (-113,
  // or -112 for an empty name that cannot be reached; -110 without the key).
  // 0 when both have it. Opens nothing that outlives the call.
  int32_t CheckMachines() const;

  // ZVExit of the source session and, only when that gave 0, of the destination
  // session; the names are released. The result of the last ZVExit called (0
  // when nothing was bound).
  int32_t Release();

  // Nothing when the source is the local computer.
  const std::optional<std::string>& source_name() const { return source_name_; }
  const std::optional<std::string>& destination_name() const { return destination_name_; }
  ZVSession* source() const { return source_; }
  ZVSession* destination() const { return destination_; }

 private:
  std::optional<std::string> source_name_;
  std::optional<std::string> destination_name_;
  ZVSession* source_ = nullptr;
  ZVSession* destination_ = nullptr;
  bool bound_ = false;
};

}  // namespace zarvel::api
