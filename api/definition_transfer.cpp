/*
 * Runs export, import and copy of quota and template definitions for callers that hold no session.
 * Each exported function picks a kind and goes through RunTransfer, which binds a
 * DefinitionTransfer to the named machines, hands it to the operation and releases it. Bind checks
 * the arguments, keeps copies of the names, looks for the product keys and then opens the
 * sessions, in that order, so that a missing machine or key is reported with its own code. Release
 * puts the object back to unbound.
 */
#include "api/definition_transfer.h"

#include <cstring>
#include <new>

#include "api/argument_checks.h"
#include "api/exported_call.h"
#include "api/field_text_codec.h"
#include "zarvel_names.h"
#include "api/transfer_operations.h"
#include "platform/registry/registry.h"

namespace zarvel::api {
namespace {

// KEY_READ | KEY_WRITE | DELETE, the access the sessions open their keys with.
constexpr REGSAM kProductKeyAccess = 0x3001F;

// Opens the product key under ROOT and closes it again: 0, or NO_KEY.
int32_t CheckProductKey(HKEY root, int32_t no_key) {
  HKEY key = nullptr;
  // Any failure counts, lack of rights included, so a key that exists but cannot be opened for
  // writing and deleting also gives NO_KEY.
  if (RegOpenKeyExA(root, kProductKey, 0, kProductKeyAccess, &key) != ERROR_SUCCESS) return no_key;
  RegCloseKey(key);
  return ZV_OK;
}

// The product key of the machine NAME (connected to), or of the local computer
// when NAME is absent.
int32_t CheckMachine(const std::optional<std::string>& name, int32_t unreachable,
                     int32_t no_key) {
  if (!name.has_value()) return CheckProductKey(HKEY_LOCAL_MACHINE, no_key);
  HKEY root = nullptr;
  if (RegConnectRegistryA(name->c_str(), HKEY_LOCAL_MACHINE, &root) != ERROR_SUCCESS) {
    return unreachable;
  }
  int32_t rc = CheckProductKey(root, no_key);
  RegCloseKey(root);
  return rc;
}

const char* OrNull(const std::optional<std::string>& name) {
  return name.has_value() ? name->c_str() : nullptr;
}

}  // namespace

DefinitionTransfer::~DefinitionTransfer() { Release(); }

int32_t DefinitionTransfer::Bind(const char* source, const char* destination) {
  if (source == nullptr) source = "";
  // An unreadable source is refused even on a bound transfer, while an unreadable destination
  // there gives ZV_TRANSFER_BOUND, because that check lies in between.
  if (!IsReadableText(source)) return ZV_TRANSFER_BAD_NAME;
  if (bound_) return ZV_TRANSFER_BOUND;
  if (destination != nullptr && !IsReadableText(destination)) return ZV_TRANSFER_BAD_NAME;
  try {
    // An empty source is left absent and means the local computer; an empty destination is kept as
    // a name and gets its own code in CheckMachines if the machine cannot be reached.
    if (*source != '\0') source_name_.emplace(source);
    if (destination != nullptr) destination_name_.emplace(destination);
  } catch (const std::bad_alloc&) {
    source_name_.reset();
    destination_name_.reset();
    return ZV_TRANSFER_NAME_MEMORY;
  }
  int32_t rc = CheckMachines();
  if (rc == ZV_OK) rc = ZVInit(OrNull(source_name_), &source_);
  if (rc == ZV_OK && destination_name_.has_value()) {
    rc = ZVInit(destination_name_->c_str(), &destination_);
    if (rc != ZV_OK) {
      // The source session is already open here and would otherwise be lost when the pointers are
      // cleared.
      ZVExit(source_);
      source_ = nullptr;
    }
  }
  if (rc != ZV_OK) {
    source_ = nullptr;
    destination_ = nullptr;
    source_name_.reset();
    destination_name_.reset();
    return rc;
  }
  bound_ = true;
  return ZV_OK;
}

// With no destination the second check looks at the local computer. An export or import on a
// remote server therefore also needs the product key locally, or it ends with
// ZV_NO_DESTINATION_PRODUCT_KEY.
int32_t DefinitionTransfer::CheckMachines() const {
  int32_t rc = CheckMachine(source_name_, ZV_NO_REGISTRY, ZV_NO_PRODUCT_KEY);
  if (rc != ZV_OK) return rc;
  int32_t unreachable = destination_name_.has_value() && destination_name_->empty()
                            ? ZV_NO_REGISTRY_EMPTY_NAME
                            : ZV_NO_REGISTRY;
  return CheckMachine(destination_name_, unreachable, ZV_NO_DESTINATION_PRODUCT_KEY);
}

// May be called again: the first call clears the pointers, so a second closes nothing and returns
// ZV_OK. The destructor relies on this after RunTransfer has released the object.
int32_t DefinitionTransfer::Release() {
  int32_t rc = ZV_OK;
  if (source_ != nullptr) {
    rc = ZVExit(source_);
    if (rc == ZV_OK && destination_ != nullptr) rc = ZVExit(destination_);
  }
  source_ = nullptr;
  destination_ = nullptr;
  source_name_.reset();
  destination_name_.reset();
  bound_ = false;
  return rc;
}

namespace {

// Binds a transfer, runs OPERATION on it and releases it: the operation's error,
// else the release's result.
template <class Operation>
int32_t RunTransfer(const char* source, const char* destination, Operation operation) {
  return ExportedCall([&]() -> int32_t {
    DefinitionTransfer transfer;
    int32_t rc = transfer.Bind(source, destination);
    if (rc != ZV_OK) return rc;
    rc = operation(transfer);
    // Released by hand because the destructor has no way to return the result.
    int32_t released = transfer.Release();
    return rc != ZV_OK ? rc : released;
  });
}

int32_t Export(const char* server, const char* file, const DefinitionKind& kind) {
  return RunTransfer(server, nullptr, [&](DefinitionTransfer& t) {
    return ExportDefinitions(t.source(), file, kind, RegionalFieldTexts());
  });
}

int32_t Import(const char* server, const char* file, const DefinitionKind& kind) {
  return RunTransfer(server, nullptr, [&](DefinitionTransfer& t) {
    return ImportFile(t.source(), file, kind, RegionalFieldTexts());
  });
}

int32_t ImportSingle(const char* server, const char* text, const DefinitionKind& kind) {
  return RunTransfer(server, nullptr, [&](DefinitionTransfer& t) -> int32_t {
    // Checked after binding, so a server that cannot be reached is reported before a bad text.
    if (!IsReadableText(text)) return ZV_BAD_PARAMETER;
    return ImportText(t.source(), text, std::strlen(text), kind, RegionalFieldTexts());
  });
}

int32_t Copy(const char* source, const char* destination, const DefinitionKind& kind) {
  return RunTransfer(source, destination, [&](DefinitionTransfer& t) -> int32_t {
    // Binding accepts an absent name as the local computer, but a copy wants both named: a null or
    // empty source gets this far and is refused here, provided the machines passed the checks in
    // Bind.
    if (!t.source_name().has_value()) return ZV_COPY_NO_SOURCE_NAME;
    if (!t.destination_name().has_value()) return ZV_COPY_NO_DESTINATION_NAME;
    if (t.source() == nullptr) return ZV_COPY_NO_SOURCE_SESSION;
    if (t.destination() == nullptr) return ZV_COPY_NO_DESTINATION_SESSION;
    // The servers are checked again: the keys may have gone since binding.
    int32_t rc = t.CheckMachines();
    if (rc != ZV_OK) return rc;
    return CopyDefinitions(t.source(), t.destination(), kind);
  });
}

}  // namespace
}  // namespace zarvel::api

using zarvel::api::kQuotaDefinitions;
using zarvel::api::kTemplateDefinitions;

extern "C" {

int32_t ZVExportQuotas(const char* server, const char* file) {
  return zarvel::api::Export(server, file, kQuotaDefinitions);
}
int32_t ZVExportTemplates(const char* server, const char* file) {
  return zarvel::api::Export(server, file, kTemplateDefinitions);
}
int32_t ZVImportQuotas(const char* server, const char* file) {
  return zarvel::api::Import(server, file, kQuotaDefinitions);
}
int32_t ZVImportTemplates(const char* server, const char* file) {
  return zarvel::api::Import(server, file, kTemplateDefinitions);
}
int32_t ZVImportSingleQuota(const char* server, const char* text) {
  return zarvel::api::ImportSingle(server, text, kQuotaDefinitions);
}
int32_t ZVImportSingleTemplate(const char* server, const char* text) {
  return zarvel::api::ImportSingle(server, text, kTemplateDefinitions);
}
int32_t ZVCopyQuotas(const char* source, const char* destination) {
  return zarvel::api::Copy(source, destination, kQuotaDefinitions);
}
int32_t ZVCopyTemplates(const char* source, const char* destination) {
  return zarvel::api::Copy(source, destination, kTemplateDefinitions);
}

}  // extern "C"
