// Fuzz target: the counter reader's walks over arbitrary "Counter 009" tables
// and "Global" blocks. The walks must never read outside the data they are given
// (the sanitizers watch every byte) and every record they hand over must be a
// terminated name of at most 511 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/perf/perf_layout.h"
#include "report/perf_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarvel::report;
  // An exact copy, so that a read one byte past the end is caught.
  std::vector<BYTE> copy(data, data + size);
  CounterIndexes from_table = FindCounterIndexes(copy.data(), copy.size());
  (void)from_table;

  // Walk as the quota object every object title index the block names, and the
  // index taken from the first object when there is one.
  CounterIndexes indexes;
  indexes.quotas_seen = indexes.found = true;
  DWORD first_object = 0;
  zarvel::perf::PERF_DATA_BLOCK header;
  if (zarvel::perf::ReadStruct(copy.data(), copy.size(), 0, &header)) {
    zarvel::perf::PERF_OBJECT_TYPE object;
    if (zarvel::perf::ReadStruct(copy.data(), copy.size(), header.HeaderLength, &object))
      first_object = object.ObjectNameTitleIndex;
  }
  for (int64_t object_index : {int64_t{first_object}, int64_t{1000}, int64_t{0}}) {
    indexes.object = object_index;
    indexes.current_size = object_index + 2;
    indexes.quota = object_index + 4;
    WalkQuotaInstances(copy.data(), copy.size(), indexes, [](const QuotaUsage& usage) {
      if (std::memchr(usage.object, 0, sizeof usage.object) == nullptr) std::abort();
      if (std::strlen(usage.object) > kMaxObjectName) std::abort();
    });
  }
  return 0;
}
