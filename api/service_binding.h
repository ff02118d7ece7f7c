// A session's binding to the quota service (the service path of quota_path.h).
//
// This is the seam where service mode joins the session: ZVSetServer closes the
// binding and then calls Bind (binding step 7); every quota operation that finds
// no open connection calls Bind again before it falls back to the registry
// (ChooseQuotaPath in session.h). Bind reads "ConnectedAPI" on the server and,
// when it allows, connects the service client to the server's pipe; its outcome
// never fails the caller. While a connection is open, OpenPath() is the service
// path.
//
// The connection is the session's ServiceClient (api/service_client.h); the
// service path runs each operation as one request over it
// (api/service_quota_path.h).
#pragma once

#include <string>

#include "api/connected_api.h"
#include "api/quota_path.h"
#include "api/service_client.h"
#include "api/service_quota_path.h"

namespace zarvel::api {

class ServiceBinding {
 public:
  ServiceBinding() = default;
  ServiceBinding(const ServiceBinding&) = delete;
  ServiceBinding& operator=(const ServiceBinding&) = delete;

  // Tries to connect to the service of SERVER (the session's stored name).
  void Bind(const std::string& server);
  bool IsOpen() const;
  // Closes the connection, if any (rebinding, ZVExit, a failed exchange).
  void Close();
  // The service path while a connection is open, else null.
  QuotaPath* OpenPath();

 private:
  ConnectedApiReader connected_api_;
  ServiceClient client_;
  ServiceQuotaPath path_{client_};
};

}  // namespace zarvel::api
