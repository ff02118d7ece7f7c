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
  // Where an engine counts a value's updates in the value's own row (SQLite,
  // so that an update writes no other page): the sum of those counts.
  int64_t value_updates = 0;
};

// Store::Signature of KEY from its stamps.
uint64_t StampSignature(KeyId key, const ChangeStamps& stamps, bool subtree, unsigned parts);

// A hash of KEY's own stamps (NAMES or VALUES -1: that part left out), for
// hashes of a subtree made of its keys' stamps: XOR them.
inline uint64_t OwnStampsHash(KeyId key, int64_t born, int64_t names, int64_t values,
                              int64_t value_updates) {
  return StampSignature(key, {born, names, values, 0, 0, value_updates}, false,
                        kSignatureNames | kSignatureValues);
}

}  // namespace zarvel::host
