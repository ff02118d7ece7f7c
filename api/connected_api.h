// The value "ConnectedAPI" of a file server: REG_DWORD under
// HKEY_LOCAL_MACHINE\SOFTWARE\Tarnwick\Zarvel\Server, non-zero while the quota
// service takes requests on its pipe. The library only reads it and resets it
// to 0 (after a failed connection); the service sets it.
#pragma once

namespace zarvel::api {

// True only when SERVER's registry is reached, the Server key opens for reading,
// and "ConnectedAPI" reads into 4 bytes that are not all zero (its type is not
// checked). A missing key is "no"; reading never creates it.
bool ServiceTakesRequests(const char* server);

// Writes "ConnectedAPI" = REG_DWORD 0 on SERVER. Failures (and a missing key) are
// ignored.
void ResetConnectedApi(const char* server);

}  // namespace zarvel::api
