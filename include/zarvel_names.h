// The names under which the quota service and its definitions are found on a
// file server: service, registry keys and values, pipe and performance object.
// Every program of the suite (and the reference service) takes them from here;
// registry names compare without regard to case.
#pragma once

namespace zarvel {

// The service's entry in a machine's service control manager.
inline constexpr char kServiceName[] = "Zarvel";

// Registry keys below HKEY_LOCAL_MACHINE of a file server.
inline constexpr char kProductKey[] = "SOFTWARE\\Tarnwick\\Zarvel";
inline constexpr char kServerKey[] = "SOFTWARE\\Tarnwick\\Zarvel\\Server";
inline constexpr char kQuotasKey[] = "SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas";
inline constexpr char kTemplatesKey[] = "SOFTWARE\\Tarnwick\\Zarvel\\Client\\Templates";

// REG_DWORD under kServerKey: non-zero while the service takes requests on its pipe.
inline constexpr char kConnectedApiValue[] = "ConnectedAPI";
// REG_MULTI_SZ in each definition's key: the definition (api/data_value_format.h).
inline constexpr char kDataValue[] = "Data";

// The service's message pipe, \\SERVER\pipe\ZVAPIPipe.
inline constexpr char kPipeName[] = "ZVAPIPipe";

// The service's performance object and its counters (title index + 2 and + 4).
inline constexpr char kPerfObjectName[] = "Quotas";
inline constexpr char kPerfCurrentSizeCounter[] = "Current Size";
inline constexpr char kPerfQuotaLimitCounter[] = "Quota Limit";

}  // namespace zarvel
