// The change stamps both engines keep with every key (their schemas say how),
// and the hashes made of them: Store::Signature and Store::SubkeyStamps.
#pragma once

#include <cstdint>

#include "platform/store/store.h"

namespace zarvel::host {

// Counts of the committed changes of one key. BORN tells the key apart from
// every other key the store ever had with its id (an engine that never uses an
// id again gives the id).
struct ChangeStamps {
  int64_t born = 0;
  int64_t names = 0;         // of its subkeys' names (made, deleted, renamed)
  int64_t values = 0;        // of its values (set, deleted)
  int64_t below_names = 0;   // the same two, of every key below it
  int64_t below_values = 0;
};

// Store::Signature of KEY from its stamps.
uint64_t StampSignature(KeyId key, const ChangeStamps& stamps, bool subtree, unsigned parts);

// Store::SubkeyStamps' stamp of KEY: every part, its whole subtree.
inline uint64_t SubtreeStamp(KeyId key, const ChangeStamps& stamps) {
  return StampSignature(key, stamps, true, kSignatureNames | kSignatureValues);
}

}  // namespace zarvel::host
