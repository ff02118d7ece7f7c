#include "api/service_binding.h"

#include "api/connected_api.h"

namespace zarvel::api {

// A pipe that cannot be opened resets "ConnectedAPI", so that every client goes
// straight to the registry until the service sets it again.
void ServiceBinding::Connect(const std::string& server) {
  if (client_.Connect(server.c_str()) != 0) ResetConnectedApi(server.c_str());
}

void ServiceBinding::Close() { client_.Close(); }

}  // namespace zarvel::api
