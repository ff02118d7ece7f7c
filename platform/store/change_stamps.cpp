#include "platform/store/change_stamps.h"

namespace zarvel::host {
namespace {

// FNV-1a over the eight bytes of V.
uint64_t Mix(uint64_t hash, int64_t v) {
  uint64_t bits = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i, bits >>= 8) hash = (hash ^ (bits & 0xff)) * 1099511628211ull;
  return hash;
}

}  // namespace

uint64_t StampSignature(KeyId key, const ChangeStamps& stamps, bool subtree, unsigned parts) {
  uint64_t hash = Mix(Mix(14695981039346656037ull, key), stamps.born);
  // A part not watched mixes in a constant, so that each kind of watch has
  // hashes of its own.
  const bool names = (parts & kSignatureNames) != 0, values = (parts & kSignatureValues) != 0;
  hash = Mix(hash, names ? stamps.names : -1);
  hash = Mix(hash, values ? stamps.values : -1);
  hash = Mix(hash, names && subtree ? stamps.below_names : -1);
  return Mix(hash, values && subtree ? stamps.below_values : -1);
}

}  // namespace zarvel::host
