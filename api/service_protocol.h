// The messages of the quota service's pipe "ZVAPIPipe" and the compact wire form
// of a quota record. Shared by the service client (api/service_client.h), the
// reference service (service/) and their tests.
//
// Every integer is little-endian; every text is single-byte characters and a NUL.
// One request message, one reply message, each at most kServiceBufferSize bytes.
//
//   Request                               Reply
//   +0   magic 0x54762961 (61 29 76 54)   +0   magic 0x32980654
//   +4   opcode                           +4   (a word the client does not examine)
//   +8   payload length n                 +8   status (signed)
//   +12  payload, n bytes                 +12  data length m
//                                         +16  data, m bytes
//   A request is 12 + n bytes; a reply is valid only when it is 16 + m bytes.
//
//   opcode  operation      payload                          reply data
//   0       first quota    none                             name, NUL
//   1       next quota     none                             name, NUL
//   2       quota count    none                             u32 count
//   3       get quota      name, NUL                        CompactRecord
//   4       set quota      name, NUL, CompactRecord         none examined
//   5       delete quota   name, NUL                        none examined
//   6       service info   none                             u32, u32
//   7       announce       text, NUL, text, NUL             none examined
//
//   Status 0 is done, 7 busy (send the same request again after 3 s), anything
//   else the service's own failure code.
//
//   CompactRecord: a fixed part of 168 bytes, then the string area.
//   +0   u64 Quota            +128 u32 Status
//   +8   u32 IncludeSubs      +132 u32 offset of UserMachine
//   +12  u32 AccessMode       +136 u32 offset of UserMailAddress
//   +16  u32 PollInterval     +140 u32 offset of AdminMachine
//   +20  u32 ObjectType       +144 u32 offset of AdminMailAddress
//   +24  u32 Enabled          +148 u32 offset of Editor
//   +28  4 bytes unused       +152 u32 offset of UserExecName
//   +32  level 1 block (32)   +156 u32 offset of UserExecParams
//   +64  level 2 block (32)   +160 u32 offset of AdminExecName
//   +96  level 3 block (32)   +164 u32 offset of AdminExecParams
//   +168 string area: each non-empty string with its NUL, in offset-table order.
//   Offsets count from the record's first byte; an empty string has offset 0
//   and takes no space. A record whose strings are all empty is 168 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarvel::api::service {

constexpr uint32_t kRequestMagic = 0x54762961;
constexpr uint32_t kReplyMagic = 0x32980654;

// Request header: magic, opcode, payload length.
constexpr size_t kRequestMagicOffset = 0;
constexpr size_t kRequestOpcodeOffset = 4;
constexpr size_t kRequestLengthOffset = 8;
constexpr size_t kRequestHeaderSize = 4 + 4 + 4;

// Reply header: magic, an unexamined word, status, data length.
constexpr size_t kReplyMagicOffset = 0;
constexpr size_t kReplySpareOffset = 4;
constexpr size_t kReplyStatusOffset = 8;
constexpr size_t kReplyLengthOffset = 12;
constexpr size_t kReplyHeaderSize = 4 + 4 + 4 + 4;

// Both buffers of a service connection, and so the longest message either way.
constexpr uint32_t kServiceBufferSize = 20000;

enum Opcode : uint32_t {
  kFirstQuota = 0,
  kNextQuota = 1,
  kQuotaCount = 2,
  kGetQuota = 3,
  kSetQuota = 4,
  kDeleteQuota = 5,
  kServiceInfo = 6,
  kAnnounce = 7,
};

constexpr int32_t kStatusDone = 0;
constexpr int32_t kStatusBusy = 7;
// How long the client waits before it sends a request again that found the
// service busy.
constexpr uint32_t kBusyRetryMilliseconds = 3000;

// CompactRecord.
constexpr size_t kCompactQuota = 0;
constexpr size_t kCompactIncludeSubs = 8;
constexpr size_t kCompactAccessMode = 12;
constexpr size_t kCompactPollInterval = 16;
constexpr size_t kCompactObjectType = 20;
constexpr size_t kCompactEnabled = 24;
constexpr size_t kCompactUnused = 28;
constexpr size_t kCompactLevels = 32;  // three blocks of kCompactLevelSize
constexpr size_t kCompactLevelSize = 32;
constexpr size_t kCompactStatus = 128;
constexpr size_t kCompactStringOffsets = 132;  // nine u32 offsets
constexpr size_t kCompactStringCount = 9;
constexpr size_t kCompactFixedSize = kCompactStringOffsets + 4 * kCompactStringCount;
static_assert(kCompactLevels + 3 * kCompactLevelSize == kCompactStatus, "levels end at Status");
static_assert(kCompactFixedSize == 168, "fixed part of a CompactRecord");

// Result codes of the service client (the band -47201 to -47208).
enum ServiceCode : int32_t {
  kServiceNoNameOutput = -47201,  // the pipe-name operation got no output argument
  kServiceNoName = -47202,        // no object name (or no first text for opcode 7)
  kServiceEmptyReply = -47203,    // the reply was 0 bytes
  kServiceBadMagic = -47204,      // the reply does not start with kReplyMagic
  kServiceBadLength = -47205,     // the reply is not 16 + its data length bytes
  // The message cannot be built or read: a request that would not fit the request
  // buffer, or reply data that lacks what the operation needs (a name without its
  // NUL, a count or a CompactRecord shorter than its fixed part).
  kServiceBadMessage = -47206,
  kServiceNoRecord = -47207,      // no record given to get or set
  kServiceNoBuffer = -47208,      // no buffer given to the raw get or set
};

}  // namespace zarvel::api::service
