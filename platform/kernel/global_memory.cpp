#include "platform/kernel/global_memory.h"

#include <memory>
#include <mutex>
#include <new>

#include "platform/kernel/handle_table.h"

namespace {

using zarvel::host::HandleKind;
using zarvel::host::HandleTable;

struct Block {
  std::unique_ptr<unsigned char[]> bytes;
  size_t size = 0;
  DWORD locks = 0;
};

// Handles come from a handle table, so a freed block's handle is refused even
// when the heap gives its memory to the next block. MUTEX is held over each
// call, so that a block is not freed while another thread counts its locks.
struct BlockTable {
  std::mutex mutex;
  HandleTable<std::unique_ptr<Block>> blocks{HandleKind::kGlobalMemory};
};

BlockTable& Table() {
  static BlockTable* table = new BlockTable;  // outlives every static destructor
  return *table;
}

uintptr_t Key(HGLOBAL handle) { return reinterpret_cast<uintptr_t>(handle); }

// The block of HANDLE, with the table locked by the caller; null (and
// ERROR_INVALID_HANDLE) for a handle that is not live.
Block* Find(BlockTable& table, HGLOBAL handle) {
  Block* block = table.blocks.Find(Key(handle));
  if (block == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return block;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT /*flags*/, size_t bytes) {
  const size_t size = (bytes + 7) / 8 * 8;
  auto block = std::make_unique<Block>();
  block->bytes.reset(new (std::nothrow) unsigned char[size == 0 ? 1 : size]());
  if (!block->bytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  block->size = size;
  BlockTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  return reinterpret_cast<HGLOBAL>(table.blocks.Add(std::move(block)));
}

LPVOID GlobalLock(HGLOBAL handle) {
  BlockTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  Block* block = Find(table, handle);
  if (block == nullptr) return nullptr;
  ++block->locks;
  return block->bytes.get();
}

BOOL GlobalUnlock(HGLOBAL handle) {
  BlockTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  Block* block = Find(table, handle);
  if (block == nullptr) return FALSE;
  if (block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--block->locks == 0) {
    SetLastError(ERROR_SUCCESS);
    return FALSE;
  }
  return TRUE;
}

size_t GlobalSize(HGLOBAL handle) {
  BlockTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  Block* block = Find(table, handle);
  return block == nullptr ? 0 : block->size;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  std::unique_ptr<Block> freed;  // released after the table's lock
  BlockTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  freed = table.blocks.Remove(Key(handle));
  if (!freed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return handle;
  }
  return nullptr;
}
