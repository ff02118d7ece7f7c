// The service path of the quota operations: each operation is one request to
// the quota service over the session's ServiceClient.
//
// A failed exchange (a transport or protocol code) closes the connection and is
// the result; the call does not fall back to the registry (the next call chooses
// its path again). After a successful exchange the service's status counts:
//   first, next   status 0: 0 and the name; any other: -4
//   count         0 and the count, whatever the status
//   get, set, delete  the status is the result
// Names of the enumeration point into the client's reply buffer. The
// enumeration position is the service's, per connection.
#pragma once

#include "api/quota_path.h"
#include "api/service_client.h"

namespace zarvel::api {

class ServiceQuotaPath final : public QuotaPath {
 public:
  explicit ServiceQuotaPath(ServiceClient& client) : client_(client) {}
  int32_t First(const char** name) override;
  int32_t Next(const char** name) override;
  int32_t Count(uint32_t* count) override;
  int32_t Get(const char* name, QuotaRecord* record) override;
  int32_t Set(const char* name, const QuotaRecord* record) override;
  int32_t Delete(const char* name) override;

 private:
  // RESULT of an exchange: on failure the connection is closed.
  int32_t Checked(int32_t result);

  ServiceClient& client_;
};

}  // namespace zarvel::api
