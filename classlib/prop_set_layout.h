// The byte layout of binary property sets, shared by their writer and reader.
//
// All integers are little-endian; there is no padding or alignment anywhere.
//
//   section := length:u32  identifier:u32  entry*
//              (length counts the bytes after the length field: 4 + entries)
//   entry   := property:u32  code:u32  value
//
//   code  value after the 8-byte entry header                      entry size
//   0x01  1-byte integer                                               9
//   0x02  16-bit integer                                              10
//   0x03  32-bit integer                                              12
//   0x04  32-bit integer (a separate code)                            12
//   0x05  single real                                                 12
//   0x06  double real                                                 16
//   0x10  count:u32 (text length + 1), then the text and its NUL     12 + count
//   0x20  8-byte block                                                16
//   0x21  8-byte block (a separate code)                              16
//   0x22  16-byte block                                               24
//   0x30  12-byte block (an object identifier)                        20
//   0x40  one nested section (length L, identifier, entries)          12 + L
//   0x41  count:u32, then count elements, each a 0x40 entry           12 + elements
//
// A whole set, as kept in a memory block (see CCPropSetFormat::SaveToGlobal):
//
//   block offset 0   N:u32, the number of set bytes that follow
//   set offset   0   signature "pbrkvxqm>WN" and its NUL (12 bytes)
//               12   platform version: low 16 bits of GetVersion | 0x20000
//               16   set identifier
//               20   byte-order mark 0xFFFE:u16
//               22   reserved:u16 (written as 0, never examined)
//               24   outer section: length N - 28, identifier rootClassId,
//               32     root entry: property setId, code 0x40,
//               40       root object section: length L, identifier rootClassId,
//               48       the root object's entries
#pragma once

#include <cstdint>

namespace zarvel::propset {

enum TypeCode : uint32_t {
  kInt8 = 0x01,
  kInt16 = 0x02,
  kInt32 = 0x03,
  kInt32B = 0x04,
  kFloat = 0x05,
  kDouble = 0x06,
  kText = 0x10,
  kBlock8 = 0x20,
  kBlock8B = 0x21,
  kBlock16 = 0x22,
  kIdBlock = 0x30,
  kObject = 0x40,
  kCollection = 0x41,
};

constexpr uint32_t kEntryHeaderSize = 4 + 4;    // property identifier, type code
constexpr uint32_t kSectionHeaderSize = 4 + 4;  // length, section identifier
constexpr uint32_t kCountSize = 4;              // text count, collection element count
constexpr uint32_t kIdBlockSize = 12;

// The set header.
constexpr char kSignature[] = "pbrkvxqm>WN";
constexpr uint32_t kSignatureSize = 12;
constexpr uint32_t kVersionOffset = 12;
constexpr uint32_t kSetIdOffset = 16;
constexpr uint32_t kByteOrderOffset = 20;
constexpr uint32_t kReservedOffset = 22;
constexpr uint32_t kSetHeaderSize = 24;
constexpr uint32_t kOuterSectionOffset = kSetHeaderSize;
constexpr uint16_t kByteOrderMark = 0xFFFE;
constexpr uint32_t kVersionMark = 0x20000;
constexpr uint32_t kBlockLengthSize = 4;  // N ahead of the set in a memory block

// The registered clipboard format of property sets.
constexpr char kClipboardFormatName[] = "WendralBinaryPropSet";

// The fixed value size of CODE, or -1 for the codes whose size is in their
// bytes (text, object, collection) and for codes outside the table.
constexpr int32_t FixedValueSize(uint32_t code) {
  switch (code) {
    case kInt8: return 1;
    case kInt16: return 2;
    case kInt32:
    case kInt32B:
    case kFloat: return 4;
    case kDouble:
    case kBlock8:
    case kBlock8B: return 8;
    case kBlock16: return 16;
    case kIdBlock: return 12;
    default: return -1;
  }
}

}  // namespace zarvel::propset
