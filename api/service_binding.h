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

  // Tries to connect to the service of SERVER (the session's stored name):
  // only when "ConnectedAPI" says the service takes requests is the pipe tried.
  // Inline: every quota call without a connection makes this check.
  void Bind(const std::string& server) {
    if (client_.IsOpen() || !connected_api_.ServiceTakesRequests(server)) return;
    Connect(server);
  }
  bool IsOpen() const { return client_.IsOpen(); }
  // Closes the connection, if any (rebinding, ZVExit, a failed exchange).
  void Close();
  // The service path while a connection is open, else null.
  QuotaPath* OpenPath() { return client_.IsOpen() ? &path_ : nullptr; }

 private:
  void Connect(const std::string& server);

  ConnectedApiReader connected_api_;
  ServiceClient client_;
  ServiceQuotaPath path_{client_};
};

}  // namespace zarvel::api
