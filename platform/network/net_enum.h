// Enumeration of the network: one network provider, its domains (the domains of
// the store's machines) and their machines.
//
//   provider "Zarvel Host Network"            dwDisplayType NETWORK, container
//     domain  TARNWICK, WORKGROUP, ...        DOMAIN, container (name order)
//       machine \\STORE1, \\STORE2, ...       SERVER, container (name order;
//                                             offline machines are listed too)
//
// Entries are delivered as NETRESOURCEA records into the caller's buffer: the
// records first, the texts they point to after them in the same buffer.
// Enumeration handles are KernelObjects (platform/kernel/handle.h), closed with
// WNetCloseEnum. Results are Win32 error numbers.
#pragma once

#include "platform/kernel/win32_types.h"

enum : DWORD {
  RESOURCE_CONNECTED = 1,
  RESOURCE_GLOBALNET = 2,
  RESOURCE_REMEMBERED = 3,
  RESOURCETYPE_ANY = 0,
  RESOURCETYPE_DISK = 1,
  RESOURCETYPE_PRINT = 2,
  RESOURCEUSAGE_CONNECTABLE = 1,
  RESOURCEUSAGE_CONTAINER = 2,
  RESOURCEDISPLAYTYPE_GENERIC = 0,
  RESOURCEDISPLAYTYPE_DOMAIN = 1,
  RESOURCEDISPLAYTYPE_SERVER = 2,
  RESOURCEDISPLAYTYPE_SHARE = 3,
  RESOURCEDISPLAYTYPE_NETWORK = 6,
  ERROR_NOT_CONTAINER = 1207,
};

struct NETRESOURCEA {
  DWORD dwScope;
  DWORD dwType;
  DWORD dwDisplayType;
  DWORD dwUsage;
  LPSTR lpLocalName;
  LPSTR lpRemoteName;
  LPSTR lpComment;
  LPSTR lpProvider;
};
typedef NETRESOURCEA* LPNETRESOURCEA;

namespace zarvel::host {
// The name of the one network provider (the remote name of the top entry).
constexpr const char* kNetworkProviderName = "Zarvel Host Network";
}  // namespace zarvel::host

// Opens an enumeration of CONTAINER's entries (null: the network itself, whose
// one entry is the provider). SCOPE must be RESOURCE_GLOBALNET
// (ERROR_NOT_SUPPORTED otherwise). A container that is neither the provider nor
// one of its domains is ERROR_NOT_CONTAINER. The entries are those of the moment
// of the call.
DWORD WNetOpenEnumA(DWORD scope, DWORD type, DWORD usage, LPNETRESOURCEA container,
                    LPHANDLE enumeration);

// Delivers up to *COUNT entries (0xFFFFFFFF: as many as fit) into BUFFER
// (*BUFFER_SIZE bytes); *COUNT receives how many. ERROR_SUCCESS when at least
// one was delivered; ERROR_NO_MORE_ITEMS at the end; ERROR_MORE_DATA with
// *BUFFER_SIZE set to the size needed when the next entry does not fit;
// ERROR_INVALID_HANDLE for a bad handle.
DWORD WNetEnumResourceA(HANDLE enumeration, LPDWORD count, LPVOID buffer, LPDWORD buffer_size);

DWORD WNetCloseEnum(HANDLE enumeration);
