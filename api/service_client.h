// ServiceClient: the management API's client of the quota service's pipe.
//
// It is a PipeClient on the pipe "ZVAPIPipe" with buffers of 20000 bytes. Each
// request operation builds its request in the request buffer, runs the exchange
// and delivers the reply's status through *STATUS; its result is the exchange's
// (0, a transport code of transport/pipe_codes.h or a protocol code of
// api/service_protocol.h). The status means something only when the result is 0.
//
// The exchange: transact; a reply of 0 bytes is -47203, a wrong magic -47204, a
// length other than 16 + data length -47205; a status of 7 (busy) waits 3000 ms
// (platform/kernel/clock.h Sleep) and sends the same request again, without limit.
//
// A request that would not fit into the request buffer (a long name with long
// strings) is not sent: -47206. Neither is one whose reply lacks what the
// operation needs (see kServiceBadMessage).
//
// Thread safety: one thread at a time (the session's).
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/service_messages.h"
#include "transport/pipe_client.h"
#include "zvapi.h"

namespace zarvel::api {

class ServiceClient : public transport::PipeClient {
 public:
  // "ZVAPIPipe"; -47201 without NAME.
  int32_t PipeName(const char** name) const override;
  // 20000.
  DWORD BufferSize() const override;

  // *NAME points to the name inside the reply buffer, valid until the next exchange.
  int32_t FirstQuota(const char** name, int32_t* status);
  int32_t NextQuota(const char** name, int32_t* status);
  // The count is delivered whatever the status (0 when a failing reply has none).
  int32_t QuotaCount(uint32_t* count, int32_t* status);
  // On status 0 the CompactRecord of the reply is decoded into RECORD (only the
  // fields it carries). -47202 without NAME, -47207 without RECORD.
  int32_t GetQuota(const char* name, QuotaRecord* record, int32_t* status);
  int32_t SetQuota(const char* name, const QuotaRecord* record, int32_t* status);
  int32_t DeleteQuota(const char* name, int32_t* status);

  // Without callers in the suite: get and set carrying the record data unchanged.
  // The raw get copies at most CAPACITY bytes of the reply data into BUFFER
  // (*COPIED); -47208 without BUFFER (or COPIED, or DATA for the set).
  int32_t GetQuotaRaw(const char* name, void* buffer, size_t capacity, size_t* copied,
                      int32_t* status);
  int32_t SetQuotaRaw(const char* name, const void* data, size_t length, int32_t* status);
  // Opcode 6: two numbers. Opcode 7: FIRST (required, -47202) and SECOND (null: "").
  int32_t ServiceInfo(uint32_t* first, uint32_t* second, int32_t* status);
  int32_t Announce(const char* first, const char* second, int32_t* status);

 private:
  // Sends the request built by BUILDER and checks the reply; see above.
  int32_t Exchange(service::RequestBuilder& builder, int32_t* status, service::Reply* reply);
  int32_t Name(uint32_t opcode, const char** name, int32_t* status);
};

}  // namespace zarvel::api
