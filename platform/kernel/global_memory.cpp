#include "platform/kernel/global_memory.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

struct Block {
  std::unique_ptr<unsigned char[]> bytes;
  size_t size = 0;
  DWORD locks = 0;
};

struct BlockTable {
  std::mutex mutex;
  std::unordered_map<HGLOBAL, std::unique_ptr<Block>> blocks;
};

BlockTable& Table() {
  static BlockTable* table = new BlockTable;  // outlives every static destructor
  return *table;
}

// The block of HANDLE, with the table locked by the caller.
Block* Find(BlockTable& table, HGLOBAL handle) {
  auto it = table.blocks.find(handle);
  return it == table.blocks.end() ? nullptr : it->second.get();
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
  HGLOBAL handle = block.get();
  BlockTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.blocks.emplace(handle, std::move(block));
  return handle;
}

LPVOID GlobalLock(HGLOBAL handle) {
  BlockTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  Block* block = Find(table, handle);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++block->locks;
  return block->bytes.get();
}

BOOL GlobalUnlock(HGLOBAL handle) {
  BlockTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  Block* block = Find(table, handle);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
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
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return block->size;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  std::unique_ptr<Block> freed;
  BlockTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.blocks.find(handle);
  if (it == table.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return handle;
  }
  freed = std::move(it->second);
  table.blocks.erase(it);
  return nullptr;
}
