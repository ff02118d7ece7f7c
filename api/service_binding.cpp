#include "api/service_binding.h"

#include "api/connected_api.h"

namespace zarvel::api {

// Binding: only when "ConnectedAPI" says the service takes requests is the pipe
// tried; a pipe that cannot be opened resets the value, so that every client
// goes straight to the registry until the service sets it again.
void ServiceBinding::Bind(const std::string& server) {
  if (client_.IsOpen() || !connected_api_.ServiceTakesRequests(server)) return;
  if (client_.Connect(server.c_str()) != 0) ResetConnectedApi(server.c_str());
}

bool ServiceBinding::IsOpen() const { return client_.IsOpen(); }

void ServiceBinding::Close() { client_.Close(); }

QuotaPath* ServiceBinding::OpenPath() { return client_.IsOpen() ? &path_ : nullptr; }

}  // namespace zarvel::api
