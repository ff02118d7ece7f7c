/*
 * Keeps performance objects in the registry of a machine and answers performance queries from
 * them. Each object has a slot, a subkey named by its title index, which holds its name, counter
 * names, counter sizes and last published block. An object is registered first, which yields the
 * index, and then published or withdrawn by that index. Queries gather the slots of the machine
 * through a shared cache, which prefetching can fill ahead of time, and assemble the name table or
 * a "Global" block from them.
 */
#include "platform/perf/perf_data.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/store/machines.h"
#include "platform/perf/perf_block.h"
#include "platform/perf/perf_layout.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_path.h"
#include "platform/registry/registry_prefetch.h"
#include "platform/registry/registry_read.h"
#include "platform/registry/scoped_key.h"
#include "platform/store/counter_cache.h"
#include "platform/text/text.h"

namespace zarvel::host {
namespace {

constexpr const char* kObjectsKey = "SYSTEM\\ZarvelHost\\Perflib\\Objects";
constexpr const char* kNameValue = "Name";
constexpr const char* kCountersValue = "Counters";
constexpr const char* kCounterSizesValue = "CounterSizes";
constexpr const char* kDataValue = "Data";
// This name and the next are what a reader asks for; BuildValue makes their contents from the
// slots, and nothing here stores them.
constexpr const char* kCounterTableValue = "Counter 009";
constexpr const char* kGlobalValue = "Global";

using Key = ScopedKey;

// Opens (or, with CREATE, creates) the Objects key of MACHINE.
DWORD OpenObjects(const std::string& machine, bool create, Key* objects) {
  Key root;
  DWORD error = RegConnectRegistryA(machine.c_str(), HKEY_LOCAL_MACHINE, root.out());
  if (error != ERROR_SUCCESS) return error;
  if (create)
    return RegCreateKeyExA(root.get(), kObjectsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, objects->out(), nullptr);
  // KEY_READ is enough for publishing as well, because OpenSlot asks for its own access to the
  // slot. A missing key is reported, not created, and ReadMachineSlots takes that as no objects.
  return RegOpenKeyExA(root.get(), kObjectsKey, 0, KEY_READ, objects->out());
}

// Drops the terminators stored with a REG_SZ, however many there are: "Disk\0" gives "Disk". A NUL
// inside the text stays.
std::string AsText(const std::vector<BYTE>& data) {
  std::string text(data.begin(), data.end());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Reads items up to the first empty one, which is the closing NUL: the bytes A, 0, B, C, 0, 0 give
// "A" and "BC". Anything after it is ignored.
std::vector<std::string> SplitMultiString(const std::vector<BYTE>& data) {
  std::vector<std::string> items;
  std::string current;
  for (BYTE b : data) {
    if (b != 0) {
      current.push_back(static_cast<char>(b));
    } else if (!current.empty()) {
      items.push_back(current);
      current.clear();
    } else {
      break;
    }
  }
  // The data ended without a NUL; its last item still counts.
  if (!current.empty()) items.push_back(current);
  return items;
}

// The reverse of SplitMultiString, provided that no item is empty or holds a NUL;
// RegisterPerfObject refuses both.
std::vector<BYTE> JoinMultiString(const std::vector<std::string>& items) {
  std::vector<BYTE> data;
  for (const std::string& item : items) {
    data.insert(data.end(), item.begin(), item.end());
    data.push_back(0);
  }
  data.push_back(0);
  return data;
}

// The title index a slot key is named by; 0 for a key that is not a slot.
DWORD SlotIndex(const char* name) {
  DWORD index = 0;
  if (*name == '\0') return 0;
  for (const char* p = name; *p != '\0'; ++p) {
    // The bound is tested before the multiplication, so the result is at most 1000000009 and
    // cannot wrap in a DWORD.
    if (*p < '0' || *p > '9' || index > 100000000) return 0;
    index = index * 10 + static_cast<DWORD>(*p - '0');
  }
  // The lower bound has to be tested first: the subtraction is unsigned and would wrap for a
  // smaller index.
  if (index < kPerfFirstIndex || (index - kPerfFirstIndex) % kPerfSlotStride != 0) return 0;
  return index;
}

// A slot as read from the registry. An incomplete one is kept in the lists too, since its index is
// taken, but it is neither matched by name nor shown to readers.
struct Slot {
  DWORD index = 0;
  PerfObjectNames names;
  std::vector<DWORD> sizes;  // one per counter
  // Also requires at most kPerfMaxCounters counters and sizes that ReadCounterSizes accepts; while
  // this is false, the sizes mean nothing.
  bool complete = false;     // has a name and counters
};

// The counter sizes of a slot with NUM_COUNTERS counters from its
// "CounterSizes" READ: one valid size per counter, every counter 32-bit when the
// value is absent (a slot registered before sizes were kept). False for
// anything else.
bool ReadCounterSizes(const SubkeyValueRead& read, size_t num_counters, std::vector<DWORD>* sizes) {
  if (read.error == ERROR_FILE_NOT_FOUND) {
    sizes->assign(num_counters, perf::kPerfCounterSize32);
    return true;
  }
  // The exact length, 12 bytes for three counters, is what keeps the copy below within both
  // buffers.
  if (read.error != ERROR_SUCCESS || read.type != REG_BINARY ||
      read.data.size() != num_counters * sizeof(DWORD))
    return false;
  sizes->resize(num_counters);
  std::memcpy(sizes->data(), read.data.data(), read.data.size());
  for (DWORD size : *sizes)
    if (size != perf::kPerfCounterSize32 && size != perf::kPerfCounterSize64) return false;
  return true;
}

std::vector<BYTE> Bytes(const std::string& data) { return std::vector<BYTE>(data.begin(), data.end()); }

// The values of a slot ListSlots reads, in this order ("Data" only with data).
const std::vector<const char*>& SlotValues(bool data) {
  // MakeSlots finds the values by position, so the order matters; "Data" comes last so that the
  // other three have the same place in both lists.
  static const std::vector<const char*> with_data{kNameValue, kCountersValue, kCounterSizesValue,
                                                  kDataValue};
  static const std::vector<const char*> without{kNameValue, kCountersValue, kCounterSizesValue};
  return data ? with_data : without;
}

// The slots of NAMES (the subkeys of an Objects key; names that are no slot
// are passed over), READS holding each name's SlotValues in order, into *SLOTS
// in ascending index order; with DATA, also each slot's published block
// ("Data" as REG_BINARY; empty when there is none), in the same order.
void MakeSlots(const std::vector<std::string>& names, const std::vector<SubkeyValueRead>& reads,
               std::vector<Slot>* slots, std::vector<std::vector<BYTE>>* data) {
  // The reads of name n start at n * stride: with data the stride is 4, so the third name begins
  // at reads[8]. READS must hold a full set for each name, including those passed over.
  const size_t stride = SlotValues(data != nullptr).size();
  // Slot and block are sorted as a pair, so that equal positions in the two output lists still
  // belong together.
  std::vector<std::pair<Slot, std::vector<BYTE>>> found;
  for (size_t n = 0; n < names.size(); ++n) {
    const DWORD index = SlotIndex(names[n].c_str());
    if (index == 0) continue;
    const SubkeyValueRead* read = &reads[n * stride];
    Slot slot;
    slot.index = index;
    slot.names.index = slot.index;
    // A value that is missing or of the wrong type leaves its field empty. That makes this slot
    // incomplete instead of failing the whole list.
    if (read[0].error == ERROR_SUCCESS && read[0].type == REG_SZ)
      slot.names.name = AsText(Bytes(read[0].data));
    if (read[1].error == ERROR_SUCCESS && read[1].type == REG_MULTI_SZ)
      slot.names.counters = SplitMultiString(Bytes(read[1].data));
    slot.complete = !slot.names.name.empty() && !slot.names.counters.empty() &&
                    slot.names.counters.size() <= kPerfMaxCounters &&
                    ReadCounterSizes(read[2], slot.names.counters.size(), &slot.sizes);
    std::vector<BYTE> block;
    if (data && read[3].error == ERROR_SUCCESS && read[3].type == REG_BINARY)
      block = Bytes(read[3].data);
    found.emplace_back(std::move(slot), std::move(block));
  }
  // Sorted by number, since as text 10000 would come before 2000.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first.index < b.first.index; });
  for (auto& [slot, block] : found) {
    slots->push_back(std::move(slot));
    if (data) data->push_back(std::move(block));
  }
}

// The slots of OBJECTS, as MakeSlots gives them, read in one batch.
DWORD ListSlots(HKEY objects, std::vector<Slot>* slots,
                std::vector<std::vector<BYTE>>* data = nullptr) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[kMaxKeyNameLength + 1];
    // Set again on each pass: the call takes the buffer size in it and gives back the length of
    // the name.
    DWORD length = sizeof name;
    DWORD error = RegEnumKeyExA(objects, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (error == ERROR_NO_MORE_ITEMS) break;
    if (error != ERROR_SUCCESS) return error;
    if (SlotIndex(name) != 0) names.push_back(name);
  }
  // One read per name and value, grouped by name and in SlotValues order, which is the arrangement
  // MakeSlots counts on.
  std::vector<SubkeyValueRead> reads;
  for (const std::string& name : names)
    for (const char* value : SlotValues(data != nullptr)) {
      SubkeyValueRead read;
      read.subkey = name;
      read.value = value;
      reads.push_back(std::move(read));
    }
  if (!reads.empty())
    if (DWORD error = QuerySubkeyValues(objects, &reads)) return error;
  MakeSlots(names, reads, slots, data);
  return ERROR_SUCCESS;
}

// The name is the plain decimal index, the form SlotIndex parses back. An index without a slot
// gives the error of the open.
DWORD OpenSlot(HKEY objects, DWORD index, REGSAM access, Key* slot) {
  return RegOpenKeyExA(objects, std::to_string(index).c_str(), 0, access, slot->out());
}

// The size includes the terminator, so "Disk" is stored as 5 bytes.
DWORD WriteText(HKEY key, const char* value, const std::string& text) {
  return RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

// The counter names and sizes of a slot. The sizes are written first: a slot
// whose names are there always has its sizes.
DWORD WriteCounters(HKEY key, const std::vector<std::string>& counters,
                    const std::vector<DWORD>& sizes) {
  // Names without sizes would be taken by ReadCounterSizes for a slot of 32-bit counters, so a
  // failure here must stop before the names are written.
  DWORD error = RegSetValueExA(key, kCounterSizesValue, 0, REG_BINARY,
                               reinterpret_cast<const BYTE*>(sizes.data()),
                               static_cast<DWORD>(sizes.size() * sizeof(DWORD)));
  if (error != ERROR_SUCCESS) return error;
  std::vector<BYTE> data = JoinMultiString(counters);
  return RegSetValueExA(key, kCountersValue, 0, REG_MULTI_SZ, data.data(),
                        static_cast<DWORD>(data.size()));
}

// A list of object title indexes in decimal separated by blanks; false for any
// other value name.
bool ParseIndexList(const char* value_name, std::set<DWORD>* indexes) {
  // "1000 1064" gives both indexes; extra blanks are passed over and a repeated index counts once.
  // On false, INDEXES may already hold the numbers before the bad one.
  const char* p = value_name;
  while (*p != '\0') {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    DWORD index = 0;
    const char* start = p;
    while (*p >= '0' && *p <= '9') {
      if (index > 100000000) return false;
      index = index * 10 + static_cast<DWORD>(*p++ - '0');
    }
    // Refuses a word that does not start with a digit, and digits that run into something else, as
    // in "12a".
    if (p == start || (*p != ' ' && *p != '\0')) return false;
    indexes->insert(index);
  }
  // An empty name, or one of blanks only, is no list.
  return !indexes->empty();
}

// What the performance values of one machine are built from: its name as the
// store has it, its slots and their published blocks.
struct MachineSlots {
  std::string name;
  std::vector<Slot> slots;
  std::vector<std::vector<BYTE>> blocks;  // one per slot
};

DWORD ReadMachineSlots(const std::string& machine, MachineSlots* read) {
  MachineInfo info;
  // Looked up first so that an unknown machine is an error, while a known one without an Objects
  // key succeeds with no slots.
  DWORD error = FindMachine(machine.c_str(), &info);
  if (error != ERROR_SUCCESS) return error;
  // The "Global" header thus carries the name as stored, not as the caller spelled it.
  read->name = info.name;
  Key objects;
  error = OpenObjects(machine, false, &objects);
  if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // nothing registered
  if (error != ERROR_SUCCESS) return error;
  return ListSlots(objects.get(), &read->slots, &read->blocks);
}

CounterCache<MachineSlots>& SlotsCache() {
  // Room for the batches of prefetched machines (PrefetchMachines).
  static auto* cache =  // outlives static destructors
      new CounterCache<MachineSlots>(kPrefetchBatchesKept * kPrefetchBatch);
  return *cache;
}

// The slots of MACHINE, read again only after a write to the store: a reader
// asks for "Counter 009", then "Global" (its size, then its data) at the cost
// of one read.
DWORD CachedMachineSlots(const std::string& machine, MachineSlots* slots) {
  // The key is in upper case so that different spellings of a machine share one entry.
  // KeepPerformanceObjects must form its keys the same way.
  return SlotsCache().Lookup(UpperCase(machine), slots,
                             [&](MachineSlots* read) { return ReadMachineSlots(machine, read); });
}

// Builds the value VALUE_NAME of MACHINE into *DATA.
DWORD BuildValue(const std::string& machine, const char* value_name, DWORD* type,
                 std::vector<BYTE>* data) {
  // The comparison is exact: "global" is not the "Global" value, fails as an index list as well,
  // and ends as ERROR_FILE_NOT_FOUND.
  bool counters = std::strcmp(value_name, kCounterTableValue) == 0;
  bool global = std::strcmp(value_name, kGlobalValue) == 0;
  std::set<DWORD> wanted;
  if (!counters && !global && !ParseIndexList(value_name, &wanted)) return ERROR_FILE_NOT_FOUND;

  MachineSlots read;
  if (DWORD error = CachedMachineSlots(machine, &read)) return error;
  if (counters) {
    std::vector<PerfObjectNames> names;
    // The table names complete objects whether or not they have published anything.
    for (const Slot& slot : read.slots)
      if (slot.complete) names.push_back(slot.names);
    *type = REG_MULTI_SZ;
    *data = BuildCounterTable(names);
    return ERROR_SUCCESS;
  }
  // These point into read.blocks, which must stay unchanged until the block below is built.
  std::vector<const std::vector<BYTE>*> pointers;
  for (size_t i = 0; i < read.slots.size(); ++i) {
    const Slot& slot = read.slots[i];
    // A requested index that has no complete slot is left out without an error, so the answer may
    // hold fewer objects than were asked for, or none.
    if (!slot.complete || (!global && wanted.count(slot.index) == 0)) continue;
    // This also drops objects with nothing published: their block is empty and has no room for a
    // header.
    if (!IsWellFormedObjectBlock(read.blocks[i])) continue;
    pointers.push_back(&read.blocks[i]);
  }
  *type = REG_BINARY;
  *data = BuildGlobalBlock(read.name, pointers);
  return ERROR_SUCCESS;
}

}  // namespace

SubkeysRequest PerformanceObjectsRequest(KeyId hklm) {
  SubkeysRequest request;
  request.base = hklm;
  std::vector<std::string_view> levels;
  SplitKeyPath(kObjectsKey, &levels);  // a constant path: always whole
  request.components.assign(levels.begin(), levels.end());
  // The slots are built from the values inside each subkey, so the subkey names alone would not
  // do.
  request.values = true;
  return request;
}

// Turns the results of PerformanceObjectsRequest into what ReadMachineSlots would have found and
// puts them into the same cache, so that later queries for these machines can be answered from it.
void KeepPerformanceObjects(Store& store, uint64_t counter,
                            const std::vector<PrefetchedObjects>& machines) {
  std::vector<std::pair<std::string, std::pair<DWORD, MachineSlots>>> answers;
  size_t kept = 0;  // bytes of published data
  for (const PrefetchedObjects& machine : machines) {
    const SubkeysResult& read = *machine.read;
    // After any other error nothing is kept, so a later query reads for itself and reports its own
    // error.
    if (read.error != ERROR_SUCCESS && read.error != ERROR_FILE_NOT_FOUND) continue;
    for (const std::vector<StoredValue>& values : read.values)
      for (const StoredValue& value : values) kept += value.data.size();
    // The sum already includes this machine. With a budget of 100 and machines of 60, 50 and 10
    // bytes, the first is kept and the loop ends at the second; the third is not tried.
    if (kept > kPrefetchDataBudget) break;
    MachineSlots slots;
    slots.name = machine.name;
    if (read.error == ERROR_SUCCESS) {  // else nothing is registered
      std::vector<SubkeyValueRead> reads;
      for (size_t n = 0; n < read.names.size(); ++n)
        for (const char* value : SlotValues(true)) {
          SubkeyValueRead slot_read;
          // Value names in the registry ignore case, so they are compared that way here.
          for (const StoredValue& stored : read.values[n])
            if (EqualNoCase(stored.name, value)) {
              slot_read.error = ERROR_SUCCESS;
              slot_read.type = stored.type;
              slot_read.data = stored.data;
            }
          // Added even when no stored value matched, because MakeSlots expects four reads per
          // name.
          reads.push_back(std::move(slot_read));
        }
      // Unlike in ListSlots, the names have not been filtered here; MakeSlots passes over those
      // that are no slot.
      MakeSlots(read.names, reads, &slots.slots, &slots.blocks);
    }
    answers.push_back({UpperCase(machine.name), {ERROR_SUCCESS, std::move(slots)}});
  }
  SlotsCache().KeepAll(store, counter, std::move(answers));
}

// Follows the calling pattern of a registry query: null DATA asks for the size, and a buffer that
// is too small gives ERROR_MORE_DATA with the size needed and no bytes copied. The value is built
// anew on each call, so a publish between the two calls can change the size and the caller should
// be ready to ask again.
DWORD QueryPerformanceValue(const std::string& machine, const char* value_name, LPDWORD type,
                            LPBYTE data, LPDWORD size) {
  if (value_name == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD value_type = 0;
  std::vector<BYTE> value;
  DWORD error = BuildValue(machine, value_name, &value_type, &value);
  if (error != ERROR_SUCCESS) return error;
  // Set before the size is looked at, so the type is known even when only the size is returned.
  if (type != nullptr) *type = value_type;
  DWORD needed = static_cast<DWORD>(value.size());
  if (data == nullptr) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, value.data(), value.size());
  *size = needed;
  return ERROR_SUCCESS;
}

DWORD RegisterPerfObject(const std::string& machine, const std::string& name,
                         const std::vector<std::string>& counter_names, DWORD* object_index) {
  return RegisterPerfObject(machine, name, counter_names,
                            std::vector<DWORD>(counter_names.size(), perf::kPerfCounterSize32),
                            object_index);
}

// Registering is repeatable: a name that already has a complete slot keeps its index, and
// different counters or sizes replace the old ones. All arguments are checked before the store is
// opened, because opening with create may already write to it.
DWORD RegisterPerfObject(const std::string& machine, const std::string& name,
                         const std::vector<std::string>& counter_names,
                         const std::vector<DWORD>& counter_sizes, DWORD* object_index) {
  if (name.empty() || name.size() > 255 || counter_names.empty() ||
      counter_names.size() > kPerfMaxCounters || counter_sizes.size() != counter_names.size() ||
      object_index == nullptr)
    return ERROR_INVALID_PARAMETER;
  for (DWORD size : counter_sizes)
    if (size != perf::kPerfCounterSize32 && size != perf::kPerfCounterSize64)
      return ERROR_INVALID_PARAMETER;
  // An empty counter name would end the stored list early: "Free", "", "Used" would be read back
  // as "Free" alone. A NUL inside a name would split it in two.
  for (const std::string& counter : counter_names)
    if (counter.empty() || counter.size() > 255 || counter.find('\0') != std::string::npos)
      return ERROR_INVALID_PARAMETER;
  if (name.find('\0') != std::string::npos) return ERROR_INVALID_PARAMETER;

  Key objects;
  DWORD error = OpenObjects(machine, true, &objects);
  if (error != ERROR_SUCCESS) return error;
  std::vector<Slot> slots;
  error = ListSlots(objects.get(), &slots);
  if (error != ERROR_SUCCESS) return error;

  for (const Slot& slot : slots) {
    if (!slot.complete || slot.names.name != name) continue;
    if (slot.names.counters != counter_names || slot.sizes != counter_sizes) {
      Key key;
      error = OpenSlot(objects.get(), slot.index, KEY_ALL_ACCESS, &key);
      if (error != ERROR_SUCCESS) return error;
      // The published block describes the old counters, so it goes before they change. If a later
      // step fails, the object has no data rather than data that contradicts its counters.
      DWORD withdrawn = RegDeleteValueA(key.get(), kDataValue);
      if (withdrawn != ERROR_SUCCESS && withdrawn != ERROR_FILE_NOT_FOUND) return withdrawn;
      error = WriteCounters(key.get(), counter_names, counter_sizes);
      if (error != ERROR_SUCCESS) return error;
    }
    *object_index = slot.index;
    return ERROR_SUCCESS;
  }

  // A new slot: the first index whose key this call creates is ours, so that two
  // registrations at once never share one. The name is written last: until
  // then the slot is reserved but not yet an object.
  std::set<DWORD> taken;
  // Incomplete slots count as well, since their keys exist.
  for (const Slot& slot : slots) taken.insert(slot.index);
  for (DWORD index = kPerfFirstIndex; index < 0x7FFFFFFF - kPerfSlotStride;
       index += kPerfSlotStride) {
    if (taken.count(index) != 0) continue;
    Key key;
    DWORD disposition = 0;
    error =
        RegCreateKeyExA(objects.get(), std::to_string(index).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.out(), &disposition);
    if (error != ERROR_SUCCESS) return error;
    // The key was there after all, made since the slots were listed or not seen then; it belongs
    // to another registration, so the next index is tried.
    if (disposition != REG_CREATED_NEW_KEY) continue;
    error = WriteCounters(key.get(), counter_names, counter_sizes);
    if (error == ERROR_SUCCESS) error = WriteText(key.get(), kNameValue, name);
    if (error != ERROR_SUCCESS) return error;
    *object_index = index;
    return ERROR_SUCCESS;
  }
  return ERROR_NOT_ENOUGH_MEMORY;
}

// Replaces the whole published block of a registered object. Each instance needs one value per
// counter, in the order the counters were registered, and the block is built from the names and
// sizes as stored now.
DWORD PublishPerfInstances(const std::string& machine, DWORD object_index,
                           const std::vector<PerfInstance>& instances) {
  Key objects;
  DWORD error = OpenObjects(machine, false, &objects);
  if (error != ERROR_SUCCESS) return error;
  Key key;
  error = OpenSlot(objects.get(), object_index, KEY_ALL_ACCESS, &key);
  if (error != ERROR_SUCCESS) return error;
  DWORD type = 0;
  std::vector<BYTE> data;
  error = ReadWholeValue(key.get(), kCountersValue, &type, &data);
  if (error != ERROR_SUCCESS) return error;
  std::vector<std::string> counters = SplitMultiString(data);
  std::vector<DWORD> sizes;
  SubkeyValueRead sizes_read;
  sizes_read.value = kCounterSizesValue;
  // The error is kept rather than returned: ReadCounterSizes must tell a missing value, which
  // means 32-bit counters, from a failed read.
  sizes_read.error = ReadWholeValue(key.get(), kCounterSizesValue, &sizes_read.type, &data);
  sizes_read.data.assign(data.begin(), data.end());
  if (type != REG_MULTI_SZ || counters.empty() || counters.size() > kPerfMaxCounters ||
      !ReadCounterSizes(sizes_read, counters.size(), &sizes))
    return ERROR_FILE_NOT_FOUND;
  std::vector<BYTE> block;
  // Instances that do not fit the counters are refused before anything is written, so the block
  // published earlier stays in place.
  if (!BuildObjectBlock(object_index, sizes, instances, &block))
    return ERROR_INVALID_PARAMETER;
  return RegSetValueExA(key.get(), kDataValue, 0, REG_BINARY, block.data(),
                        static_cast<DWORD>(block.size()));
}

// Removes the published block but keeps the slot: the object stays in the "Counter 009" table,
// drops out of "Global", and can publish again under the same index.
DWORD WithdrawPerfInstances(const std::string& machine, DWORD object_index) {
  Key objects;
  DWORD error = OpenObjects(machine, false, &objects);
  if (error != ERROR_SUCCESS) return error;
  Key key;
  error = OpenSlot(objects.get(), object_index, KEY_ALL_ACCESS, &key);
  if (error != ERROR_SUCCESS) return error;
  error = RegDeleteValueA(key.get(), kDataValue);
  // Having nothing published is already the wanted state, so withdrawing twice succeeds.
  return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
}

}  // namespace zarvel::host
