// Fuzz target: a reply of the quota service as the client reads it. The bytes
// are checked as an exchange checks them, then their data is read as each
// operation reads it: a name, a count, a CompactRecord. No read may leave the
// message and no string may leave its field.
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/compact_record.h"
#include "api/service_messages.h"
#include "api/service_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zarvel::api::service;
  if (size > kServiceBufferSize) return 0;
  // A copy of exactly SIZE bytes, so that the sanitizers see every overrun.
  std::vector<uint8_t> message(data, data + size);
  Reply reply;
  if (ParseReply(message.data(), message.size(), &reply) != 0) {
    // The reply as a CompactRecord on its own, too.
    QuotaRecord record;
    DecodeCompactRecord(message.data(), message.size(), &record);
    return 0;
  }
  const char* name = nullptr;
  size_t consumed = 0;
  if (TakeText(reply.data, reply.length, &name, &consumed) && std::strlen(name) + 1 != consumed)
    __builtin_trap();
  if (reply.length >= 4) (void)GetU32(reply.data);
  QuotaRecord record;
  std::memset(&record, 0, sizeof(record));
  if (DecodeCompactRecord(reply.data, reply.length, &record)) {
    if (strnlen(record.Editor, sizeof(record.Editor)) >= sizeof(record.Editor) ||
        strnlen(record.UserMachine, sizeof(record.UserMachine)) >= sizeof(record.UserMachine) ||
        strnlen(record.AdminExecParams, sizeof(record.AdminExecParams)) >=
            sizeof(record.AdminExecParams))
      __builtin_trap();
    // What decodes must encode again within the reply buffer's bound.
    std::vector<uint8_t> again(CompactRecordSize(record));
    size_t length = 0;
    if (!EncodeCompactRecord(record, again.data(), again.size(), &length)) __builtin_trap();
  }
  return 0;
}
