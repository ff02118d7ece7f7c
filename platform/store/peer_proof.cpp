// The identity step of pipes between hosts on the store's ordinary writes
// (platform/store/store.h RecordPeerProof): one key a nonce below the machine's
// HKLM\SYSTEM\ZarvelHost\PeerProofs, holding the binding and the POSIX user
// of the process that recorded it (whose rights the store file decides).
#include <cstring>

#include "platform/kernel/identity.h"
#include "platform/registry/registry.h"
#include "platform/store/store.h"

namespace zarvel::host {
namespace {

constexpr const char* kProofsKey[] = {"SYSTEM", "ZarvelHost", "PeerProofs"};
constexpr const char* kBindingValue = "Binding";
constexpr const char* kUserValue = "User";

DWORD ProofsKey(Store& store, std::string_view machine, bool create, KeyId* key) {
  MachineRoots roots;
  if (DWORD e = store.FindMachine(machine, &roots)) return e;
  std::vector<std::string_view> path(std::begin(kProofsKey), std::end(kProofsKey));
  return store.OpenPath(roots.hklm, path, create, key, nullptr);
}

std::string Text(std::string_view text) { return std::string(text) + '\0'; }

}  // namespace

DWORD Store::RecordPeerProof(std::string_view machine, std::string_view nonce,
                             std::string_view binding) {
  if (read_only()) return ERROR_ACCESS_DENIED;
  KeyId proofs = 0, proof = 0;
  if (DWORD e = ProofsKey(*this, machine, true, &proofs)) return e;
  if (DWORD e = OpenPath(proofs, {nonce}, true, &proof, nullptr)) return e;
  if (DWORD e = SetValue(proof, kUserValue, REG_SZ, Text(PosixUserName()))) return e;
  return SetValue(proof, kBindingValue, REG_SZ, Text(binding));
}

DWORD Store::ConsumePeerProof(std::string_view machine, std::string_view nonce,
                              std::string_view binding, PeerProof* proof) {
  *proof = PeerProof();
  KeyId proofs = 0, key = 0;
  if (ProofsKey(*this, machine, false, &proofs) != ERROR_SUCCESS ||
      OpenPath(proofs, {nonce}, false, &key, nullptr) != ERROR_SUCCESS)
    return ERROR_ACCESS_DENIED;
  DWORD type = 0;
  std::string recorded, user;
  DWORD e = GetValue(key, kBindingValue, &type, &recorded);
  if (e == ERROR_SUCCESS) e = GetValue(key, kUserValue, &type, &user);
  // Used once, whatever it held.
  if (DeleteTree(key) != ERROR_SUCCESS || e != ERROR_SUCCESS) return ERROR_ACCESS_DENIED;
  if (std::strlen(recorded.c_str()) != binding.size() ||
      std::string_view(recorded.c_str()) != binding)
    return ERROR_ACCESS_DENIED;
  proof->user = user.c_str();
  proof->may_write = UserMayWrite(proof->user);
  return ERROR_SUCCESS;
}

}  // namespace zarvel::host
