// The layout of a machine's performance data, shared by its writer (the host
// layer's publisher, platform/perf/perf_data.cpp) and its readers (report/). Every
// field is little-endian and 4-byte aligned; 64-bit fields are kept as two DWORDs
// so that no structure has padding. Readers copy a structure out of the buffer
// (ReadStruct) after checking that it lies inside the data; they never cast a
// pointer into it.
//
// "Global" (all objects the machine publishes):
//
//   +--------------------------- PERF_DATA_BLOCK ------------------------------+
//   | Signature "PERF" (UTF-16) ... TotalByteLength  HeaderLength  NumObjectTypes |
//   | ... SystemNameOffset -> machine name, UTF-16 with NUL, padded to 8         |
//   +----------------------------------------------------------------------------+
//   HeaderLength bytes after the block's start, NumObjectTypes objects follow one
//   another, each TotalByteLength bytes long:
//
//   +--------------------------- PERF_OBJECT_TYPE -----------------------------+
//   | TotalByteLength  DefinitionLength  HeaderLength  ObjectNameTitleIndex ...  |
//   | NumCounters  NumInstances (PERF_NO_INSTANCES = -1: one counter block only)  |
//   +----------------------------------------------------------------------------+
//   HeaderLength after the object's start: NumCounters PERF_COUNTER_DEFINITIONs,
//   each ByteLength long (CounterNameTitleIndex, CounterType, CounterSize,
//   CounterOffset). CounterSize is 4 for a 32-bit value, 8 for a 64-bit one.
//   DefinitionLength after the object's start: NumInstances times
//
//     PERF_INSTANCE_DEFINITION (ByteLength covers it and its name)
//       NameOffset bytes after its start: the name, UTF-16 with NUL, NameLength
//       bytes including the NUL, padded to 8
//     PERF_COUNTER_BLOCK at instance start + ByteLength:
//       ByteLength (covers itself and the values, padded to 8), then the values;
//       a counter's value is CounterOffset bytes after the block's start, at an
//       offset that is a multiple of its size.
//
//   and the next instance follows the counter block.
//
// "Counter 009" (the English counter names): NUL-terminated ANSI texts in pairs,
// the title index in decimal, then the name, in ascending index order, the whole
// ended by one more NUL.
#pragma once

#include <cstring>
#include <type_traits>

#include "platform/kernel/win32_types.h"

namespace zarvel::perf {

constexpr DWORD kPerfDataVersion = 1;
constexpr DWORD kPerfDataRevision = 1;
constexpr LONG kNoInstances = -1;  // PERF_NO_INSTANCES
constexpr DWORD kAlignment = 8;    // instance names and counter blocks are padded to this

// Counter types: raw counts, 32 or 64 bits wide (the size bit 0x100 is
// PERF_SIZE_LARGE).
constexpr DWORD kPerfCounterRawcount = 0x00010000;       // PERF_COUNTER_RAWCOUNT
constexpr DWORD kPerfCounterLargeRawcount = 0x00010100;  // PERF_COUNTER_LARGE_RAWCOUNT
constexpr DWORD kPerfCounterSize32 = 4;                  // CounterSize of a 32-bit value
constexpr DWORD kPerfCounterSize64 = 8;                  // CounterSize of a 64-bit value
constexpr DWORD kPerfDetailNovice = 100;            // PERF_DETAIL_NOVICE

struct PERF_DATA_BLOCK {
  WCHAR Signature[4];  // "PERF"
  DWORD LittleEndian;  // 1
  DWORD Version;
  DWORD Revision;
  DWORD TotalByteLength;  // the whole "Global" block
  DWORD HeaderLength;     // this structure and the system name
  DWORD NumObjectTypes;
  LONG DefaultObject;
  WORD SystemTime[8];  // UTC, in SYSTEMTIME order
  DWORD PerfTimeLow;
  DWORD PerfTimeHigh;
  DWORD PerfFreqLow;
  DWORD PerfFreqHigh;
  DWORD PerfTime100nSecLow;
  DWORD PerfTime100nSecHigh;
  DWORD SystemNameLength;  // bytes, including the NUL
  DWORD SystemNameOffset;  // from the block's start
  DWORD Reserved;          // 0; keeps the system name 8-aligned
};

struct PERF_OBJECT_TYPE {
  DWORD TotalByteLength;   // the object with its definitions and instances
  DWORD DefinitionLength;  // this header and the counter definitions
  DWORD HeaderLength;      // this header
  DWORD ObjectNameTitleIndex;
  DWORD ObjectNameTitle;  // always 0
  DWORD ObjectHelpTitleIndex;
  DWORD ObjectHelpTitle;  // always 0
  DWORD DetailLevel;
  DWORD NumCounters;
  LONG DefaultCounter;
  LONG NumInstances;
  DWORD CodePage;  // 0: instance names are UTF-16
  DWORD PerfTimeLow;
  DWORD PerfTimeHigh;
  DWORD PerfFreqLow;
  DWORD PerfFreqHigh;
};

struct PERF_COUNTER_DEFINITION {
  DWORD ByteLength;
  DWORD CounterNameTitleIndex;
  DWORD CounterNameTitle;  // always 0
  DWORD CounterHelpTitleIndex;
  DWORD CounterHelpTitle;  // always 0
  LONG DefaultScale;
  DWORD DetailLevel;
  DWORD CounterType;
  DWORD CounterSize;    // bytes of the value
  DWORD CounterOffset;  // from the start of the PERF_COUNTER_BLOCK
};

struct PERF_INSTANCE_DEFINITION {
  DWORD ByteLength;  // this structure and the padded name
  DWORD ParentObjectTitleIndex;
  DWORD ParentObjectInstance;
  LONG UniqueID;     // PERF_NO_UNIQUE_ID = -1
  DWORD NameOffset;  // from the instance definition's start
  DWORD NameLength;  // bytes of the UTF-16 name, including the NUL
};

struct PERF_COUNTER_BLOCK {
  DWORD ByteLength;  // this structure and the values, padded
};

static_assert(sizeof(PERF_DATA_BLOCK) == 88);
static_assert(offsetof(PERF_DATA_BLOCK, TotalByteLength) == 20);
static_assert(offsetof(PERF_DATA_BLOCK, HeaderLength) == 24);
static_assert(offsetof(PERF_DATA_BLOCK, NumObjectTypes) == 28);
static_assert(offsetof(PERF_DATA_BLOCK, SystemNameOffset) == 80);
static_assert(sizeof(PERF_OBJECT_TYPE) == 64);
static_assert(offsetof(PERF_OBJECT_TYPE, ObjectNameTitleIndex) == 12);
static_assert(offsetof(PERF_OBJECT_TYPE, NumCounters) == 32);
static_assert(offsetof(PERF_OBJECT_TYPE, NumInstances) == 40);
static_assert(sizeof(PERF_COUNTER_DEFINITION) == 40);
static_assert(offsetof(PERF_COUNTER_DEFINITION, CounterNameTitleIndex) == 4);
static_assert(offsetof(PERF_COUNTER_DEFINITION, CounterOffset) == 36);
static_assert(sizeof(PERF_INSTANCE_DEFINITION) == 24);
static_assert(offsetof(PERF_INSTANCE_DEFINITION, NameOffset) == 16);
static_assert(sizeof(PERF_COUNTER_BLOCK) == 4);

constexpr DWORD AlignUp(DWORD n) { return (n + kAlignment - 1) & ~(kAlignment - 1); }

// Copies the structure T found at OFFSET of DATA (SIZE bytes) into *OUT. False,
// leaving *OUT alone, when it does not lie wholly inside the data.
template <class T>
bool ReadStruct(const BYTE* data, size_t size, size_t offset, T* out) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (offset > size || size - offset < sizeof(T)) return false;
  std::memcpy(out, data + offset, sizeof(T));
  return true;
}

}  // namespace zarvel::perf
