// The table behind every handle the host layer gives out: kernel-object HANDLEs
// (platform/kernel/handle.h), registry HKEYs (platform/registry/registry.h) and
// global memory blocks (platform/kernel/global_memory.h).
//
// A handle is a slot of the table and the generation of that slot, never an
// address, so a handle that was closed is not the handle of the next object made
// (a slot's generation changes when its object is removed):
//
//   bits 63..32  generation of the slot (1 .. 0xFFFFFFFE; 0 is never given out)
//   bits 31..4   slot index
//   bits  3..0   the table's kind (kKernelObject, kRegistryKey, kGlobalMemory)
//
// So no handle is null, INVALID_HANDLE_VALUE (every bit set) or a predefined key
// (0x80000000..0x80000006, generation 0), and a handle of one table is not live in
// the other. Thread safety: every member may be called from any thread; the
// table's mutex is held only inside each call.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace zarvel::host {

enum class HandleKind : uintptr_t { kKernelObject = 0x4, kRegistryKey = 0x8, kGlobalMemory = 0xC };

// PTR is an owning pointer (std::unique_ptr or std::shared_ptr) to the object.
template <class Ptr>
class HandleTable {
 public:
  using Object = typename Ptr::element_type;

  explicit HandleTable(HandleKind kind) : kind_(static_cast<uintptr_t>(kind)) {}
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // Takes OBJECT (not null) and returns its handle.
  uintptr_t Add(Ptr object) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      index = static_cast<uint32_t>(slots_.size());
      slots_.push_back(Slot{});
    }
    Slot& slot = slots_[index];
    slot.object = std::move(object);
    return Encode(index, slot.generation);
  }

  // The live object behind HANDLE, or null. It stays valid until the handle is
  // removed.
  Object* Find(uintptr_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot* slot = Live(handle);
    return slot == nullptr ? nullptr : slot->object.get();
  }

  // Removes HANDLE and gives its object back; null when HANDLE was not live.
  Ptr Remove(uintptr_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot* slot = Live(handle);
    if (slot == nullptr) return Ptr();
    Ptr object = std::move(slot->object);
    slot->object = Ptr();
    slot->generation = slot->generation >= kLastGeneration ? 1 : slot->generation + 1;
    free_.push_back(static_cast<uint32_t>(slot - slots_.data()));
    return object;
  }

 private:
  static constexpr uint32_t kLastGeneration = 0xFFFFFFFEu;
  static constexpr unsigned kIndexShift = 4;
  static constexpr uintptr_t kKindMask = (uintptr_t{1} << kIndexShift) - 1;
  static constexpr uint32_t kIndexLimit = 1u << (32 - kIndexShift);
  static_assert(sizeof(uintptr_t) == 8, "handles hold a 32-bit generation and a slot");

  struct Slot {
    uint32_t generation = 1;
    Ptr object;
  };

  uintptr_t Encode(uint32_t index, uint32_t generation) const {
    return (static_cast<uintptr_t>(generation) << 32) |
           (static_cast<uintptr_t>(index) << kIndexShift) | kind_;
  }

  Slot* Live(uintptr_t handle) {
    if ((handle & kKindMask) != kind_) return nullptr;
    uint32_t index = static_cast<uint32_t>((handle & 0xFFFFFFFFu) >> kIndexShift);
    uint32_t generation = static_cast<uint32_t>(handle >> 32);
    if (index >= slots_.size() || index >= kIndexLimit) return nullptr;
    Slot& slot = slots_[index];
    if (slot.generation != generation || !slot.object) return nullptr;
    return &slot;
  }

  const uintptr_t kind_;
  std::mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
};

}  // namespace zarvel::host
