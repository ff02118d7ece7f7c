/*
 * Keeps the bytes of a set in one heap block, with a single position that reads and writes share.
 * Writing extends the block through Grow when the end passes the capacity, while AttachBlock and
 * CopyIn swap in a whole block and rewind the position to 0. At is the bounds check under
 * ReadBytes and ReadU32. Writers keep the position at the end of the data, because length_ rises
 * by the bytes written wherever the position stands.
 */
#include "classlib/prop_set_buffer.h"

#include <cstring>
#include <new>

CC_IMPLEMENT_DYNCREATE(CCPropSetBuffer, CCBaseObject, "A PropSetBuffer object.");

CCPropSetBuffer::CCPropSetBuffer() {
  data_.reset(new (std::nothrow) uint8_t[kPageSize]);
  if (data_) capacity_ = kPageSize;
  else failed_ = true;
}

CCPropSetBuffer::~CCPropSetBuffer() = default;

const uint8_t* CCPropSetBuffer::At(uint32_t offset, uint32_t n) const {
  // The sum is taken in 64 bits, so an offset near UINT32_MAX cannot wrap around and pass the
  // check.
  if (!data_ || static_cast<uint64_t>(offset) + n > length_) return nullptr;
  return data_.get() + offset;
}

bool CCPropSetBuffer::ReadU32(uint32_t offset, uint32_t* value) const {
  const uint8_t* p = At(offset, 4);
  if (p == nullptr) return false;
  std::memcpy(value, p, 4);
  return true;
}

void CCPropSetBuffer::PatchU32(uint32_t offset, uint32_t value) {
  if (data_ && static_cast<uint64_t>(offset) + 4 <= length_) std::memcpy(data_.get() + offset, &value, 4);
}

uint32_t CCPropSetBuffer::ReadBytes(const uint8_t** out, uint32_t n) {
  const uint8_t* p = n != 0 ? At(position_, n) : nullptr;
  *out = p;
  if (p == nullptr) return 0;
  position_ += n;
  return n;
}

bool CCPropSetBuffer::Grow(uint64_t needed) {
  // Each round rounds up to a page and adds one: 4096 becomes 8192, and an attached block of 100
  // bytes also becomes 8192.
  uint64_t capacity = capacity_;
  while (capacity < needed) capacity = (capacity + kPageSize - 1) / kPageSize * kPageSize + kPageSize;
  if (capacity > UINT32_MAX) return false;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[capacity]);
  if (!block) return false;
  if (data_ && length_ != 0) std::memcpy(block.get(), data_.get(), length_);
  data_ = std::move(block);
  capacity_ = static_cast<uint32_t>(capacity);
  return true;
}

uint32_t CCPropSetBuffer::WriteBytes(const void* source, uint32_t n) {
  const uint64_t end = static_cast<uint64_t>(position_) + n;
  if (!failed_ && end > capacity_ && !Grow(end)) {
    // Dropping the block makes At return null from here on, so no partial data can be read.
    data_.reset();
    capacity_ = 0;
    failed_ = true;
  }
  if (!failed_ && n != 0) {
    if (source != nullptr) std::memcpy(data_.get() + position_, source, n);
    else std::memset(data_.get() + position_, 0, n);
  }
  position_ += n;
  length_ += n;
  return n;
}

void CCPropSetBuffer::AttachBlock(std::unique_ptr<uint8_t[]> block, uint32_t n) {
  if (!block) return;
  data_ = std::move(block);
  position_ = 0;
  capacity_ = length_ = n;
  failed_ = false;
}

void CCPropSetBuffer::CopyIn(const void* source, uint32_t n) {
  if (source == nullptr || n == 0) return;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[n]);
  if (!block) {
    data_.reset();
    position_ = capacity_ = length_ = 0;
    failed_ = true;
    return;
  }
  std::memcpy(block.get(), source, n);
  AttachBlock(std::move(block), n);
}

void CCPropSetBuffer::GetBytes(const uint8_t** data, uint32_t* length) const {
  if (data) *data = data_.get();
  if (length) *length = failed_ ? 0 : length_;
}
