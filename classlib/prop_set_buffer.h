// CCPropSetBuffer: the growable byte buffer that holds one property set.
//
// The buffer starts with a 4096-byte block. Writes append at the position and
// grow the block by whole 4096-byte pages; reads hand out pointers into the
// block and never reach past the bytes it holds. When memory for a larger
// block cannot be had the buffer is marked failed: later writes copy nothing
// (but still count), and the bytes must not be used.
//
// Thread safety: none.
#pragma once

#include <cstdint>
#include <memory>

#include "classlib/base_object.h"

class CCPropSetBuffer : public CCBaseObject {
  CC_DECLARE_CLASS(CCPropSetBuffer)

 public:
  static constexpr uint32_t kPageSize = 4096;

  CCPropSetBuffer();
  ~CCPropSetBuffer() override;

  // When the buffer holds position + N bytes (N not 0): *OUT points at the
  // position, the position advances by N and N is returned; otherwise *OUT is
  // null and 0 is returned.
  uint32_t ReadBytes(const uint8_t** out, uint32_t n);
  // Appends N bytes of SOURCE (N zero bytes when SOURCE is null) at the
  // position; position and length advance by N. Returns N.
  uint32_t WriteBytes(const void* source, uint32_t n);
  // Takes BLOCK of N bytes as the data (nothing when BLOCK is null).
  void AttachBlock(std::unique_ptr<uint8_t[]> block, uint32_t n);
  // Replaces the data by a copy of N bytes of SOURCE (nothing unless both given).
  void CopyIn(const void* source, uint32_t n);
  // The data and the number of bytes held.
  void GetBytes(const uint8_t** data, uint32_t* length) const;

  uint32_t Position() const { return position_; }
  void SetPosition(uint32_t position) { position_ = position; }
  uint32_t Length() const { return length_; }
  uint32_t Capacity() const { return capacity_; }
  bool Failed() const { return failed_; }

  // N bytes at OFFSET when the buffer holds them, else null.
  const uint8_t* At(uint32_t offset, uint32_t n) const;
  // Reads a little-endian 32-bit word at OFFSET; false when not held.
  bool ReadU32(uint32_t offset, uint32_t* value) const;
  // Overwrites 4 bytes at OFFSET (already written) with VALUE.
  void PatchU32(uint32_t offset, uint32_t value);

 private:
  bool Grow(uint64_t needed);

  uint32_t position_ = 0;
  std::unique_ptr<uint8_t[]> data_;
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
  bool failed_ = false;
};
