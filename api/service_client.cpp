/*
 * Turns each quota operation into one request to the service and checks what comes back. An
 * operation tests its arguments, builds the request in the connection's request buffer and hands
 * it to Exchange, which sends it and validates the reply's frame; the operation then interprets
 * the data. Two outcomes stay apart throughout: the return value tells whether the exchange
 * worked, *status what the service answered. Reply data lies in the shared reply buffer, so it
 * must be used or copied before the next exchange.
 */
#include "api/service_client.h"

#include <algorithm>

#include "api/compact_record.h"
#include "api/service_protocol.h"
#include "platform/kernel/clock.h"
#include "transport/pipe_codes.h"

namespace zarvel::api {

using namespace service;

int32_t ServiceClient::PipeName(const char** name) const {
  if (name == nullptr) return kServiceNoNameOutput;
  *name = "ZVAPIPipe";
  return 0;
}

DWORD ServiceClient::BufferSize() const { return kServiceBufferSize; }

int32_t ServiceClient::Exchange(RequestBuilder& builder, int32_t* status, Reply* reply) {
  if (status == nullptr) return transport::kPipeNoOutput;
  // Must come before Finish, so that a missing connection is not reported as a bad message.
  if (!IsOpen()) return transport::kPipeNotOpen;
  const size_t length = builder.Finish();
  // A length of 0 means that the request could not be built, for instance because the data did not
  // fit.
  if (length == 0) return kServiceBadMessage;
  set_request_length(static_cast<DWORD>(length));
  // The finished request stays in the buffer, so each round sends the same bytes. A transport or
  // frame error ends the loop, as does any status but busy.
  for (;;) {
    DWORD read = 0;
    int32_t result = Transact(&read);
    if (result != 0) return result;
    result = ParseReply(reply_buffer(), read, reply);
    if (result != 0) return result;
    *status = reply->status;
    if (reply->status != kStatusBusy) return 0;
    Sleep(kBusyRetryMilliseconds);
  }
}

// Builders write into the request buffer, which exists only once a connection
// has been made; without it they fail and Exchange reports the pipe not open.
int32_t ServiceClient::Name(uint32_t opcode, const char** name, int32_t* status) {
  if (name == nullptr) return transport::kPipeNoOutput;
  RequestBuilder builder(request_buffer(), buffer_size(), opcode);
  Reply reply;
  int32_t result = Exchange(builder, status, &reply);
  // The result is tested first: with a null status pointer Exchange has already failed, and
  // *status must not be read. On any other status than done, *name keeps its old value although
  // the result may be 0.
  if (result != 0 || *status != kStatusDone) return result;
  size_t consumed = 0;
  // Text without its closing NUL is refused, because the caller gets a pointer into the buffer and
  // reads up to the NUL.
  if (!TakeText(reply.data, reply.length, name, &consumed)) return kServiceBadMessage;
  return 0;
}

int32_t ServiceClient::FirstQuota(const char** name, int32_t* status) {
  return Name(kFirstQuota, name, status);
}

int32_t ServiceClient::NextQuota(const char** name, int32_t* status) {
  return Name(kNextQuota, name, status);
}

int32_t ServiceClient::QuotaCount(uint32_t* count, int32_t* status) {
  if (count == nullptr) return transport::kPipeNoOutput;
  RequestBuilder builder(request_buffer(), buffer_size(), kQuotaCount);
  Reply reply;
  int32_t result = Exchange(builder, status, &reply);
  if (result != 0) return result;
  // A short reply is an error only when the service claims success; with a failing status it
  // counts as 0.
  if (reply.length < 4) {
    if (*status == kStatusDone) return kServiceBadMessage;
    *count = 0;
    return 0;
  }
  *count = GetU32(reply.data);
  return 0;
}

int32_t ServiceClient::GetQuota(const char* name, QuotaRecord* record, int32_t* status) {
  if (name == nullptr) return kServiceNoName;
  if (record == nullptr) return kServiceNoRecord;
  RequestBuilder builder(request_buffer(), buffer_size(), kGetQuota);
  builder.AppendText(name);
  Reply reply;
  int32_t result = Exchange(builder, status, &reply);
  // A failing status leaves RECORD as it was, even if the reply carries data.
  if (result != 0 || *status != kStatusDone) return result;
  return DecodeCompactRecord(reply.data, reply.length, record) ? 0 : kServiceBadMessage;
}

int32_t ServiceClient::SetQuota(const char* name, const QuotaRecord* record, int32_t* status) {
  if (name == nullptr) return kServiceNoName;
  if (record == nullptr) return kServiceNoRecord;
  RequestBuilder builder(request_buffer(), buffer_size(), kSetQuota);
  builder.AppendText(name);
  // Append results are not looked at here; a record that does not fit surfaces as
  // kServiceBadMessage from Exchange.
  builder.AppendRecord(*record);
  Reply reply;
  return Exchange(builder, status, &reply);
}

int32_t ServiceClient::DeleteQuota(const char* name, int32_t* status) {
  if (name == nullptr) return kServiceNoName;
  RequestBuilder builder(request_buffer(), buffer_size(), kDeleteQuota);
  builder.AppendText(name);
  Reply reply;
  return Exchange(builder, status, &reply);
}

int32_t ServiceClient::GetQuotaRaw(const char* name, void* buffer, size_t capacity,
                                   size_t* copied, int32_t* status) {
  if (name == nullptr) return kServiceNoName;
  if (buffer == nullptr || copied == nullptr) return kServiceNoBuffer;
  *copied = 0;
  RequestBuilder builder(request_buffer(), buffer_size(), kGetQuota);
  builder.AppendText(name);
  Reply reply;
  int32_t result = Exchange(builder, status, &reply);
  if (result != 0 || *status != kStatusDone) return result;
  *copied = std::min<size_t>(capacity, reply.length);
  // Cuts silently: with a capacity of 4, a 7-byte reply yields 4 bytes and *copied is 4.
  std::memcpy(buffer, reply.data, *copied);
  return 0;
}

int32_t ServiceClient::SetQuotaRaw(const char* name, const void* data, size_t length,
                                   int32_t* status) {
  if (name == nullptr) return kServiceNoName;
  if (data == nullptr) return kServiceNoBuffer;
  RequestBuilder builder(request_buffer(), buffer_size(), kSetQuota);
  builder.AppendText(name);
  builder.AppendBytes(data, length);
  Reply reply;
  return Exchange(builder, status, &reply);
}

int32_t ServiceClient::ServiceInfo(uint32_t* first, uint32_t* second, int32_t* status) {
  if (first == nullptr || second == nullptr) return transport::kPipeNoOutput;
  RequestBuilder builder(request_buffer(), buffer_size(), kServiceInfo);
  Reply reply;
  int32_t result = Exchange(builder, status, &reply);
  if (result != 0 || *status != kStatusDone) return result;
  // Two 32-bit words are needed; extra bytes are ignored.
  if (reply.length < 8) return kServiceBadMessage;
  *first = GetU32(reply.data);
  *second = GetU32(reply.data + 4);
  return 0;
}

int32_t ServiceClient::Announce(const char* first, const char* second, int32_t* status) {
  if (first == nullptr) return kServiceNoName;
  RequestBuilder builder(request_buffer(), buffer_size(), kAnnounce);
  builder.AppendText(first);
  // The second text is always sent: a null becomes a lone NUL, so "D:\A" with null makes 5 + 1 = 6
  // data bytes.
  builder.AppendText(second != nullptr ? second : "");
  Reply reply;
  return Exchange(builder, status, &reply);
}

}  // namespace zarvel::api
