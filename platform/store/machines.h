// The machines of the store and what the host layer knows of each.
//
// A store (one SQLite file, ZARVEL_STORE) holds any number of machines; each has
// a name (at most 15 characters, compared without regard to case), a domain
// (workgroup) for network enumeration and an online flag. The local computer
// (platform/kernel/identity.h) always exists in its own store. Everything else a machine
// has (services, shares, disk roots, drive maps, pipe endpoints, performance
// objects) lives in its registry under the host keys of docs/host.md, and so
// does the host that serves it (HKLM\SYSTEM\ZarvelHost "Host" REG_SZ), so that
// every engine of the store carries it the same way.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/win32_types.h"

namespace zarvel::host {

struct MachineInfo {
  std::string name;    // as it was added (case kept)
  std::string domain;  // "" when none was given: the default domain kDefaultDomain
  bool online = true;
  std::string host;    // the host that serves it (ListMachines with hosts); "" when unrecorded
};

constexpr const char* kDefaultDomain = "WORKGROUP";

// Strips up to two leading backslashes; null or empty means the local computer.
std::string NormalizeMachineName(const char* name);

// Finds NAME (see NormalizeMachineName). ERROR_SUCCESS with *INFO filled (INFO may
// be null), or ERROR_BAD_NETPATH when there is no such machine or it is offline
// (an offline machine still fills *INFO, with online false).
DWORD FindMachine(const char* name, MachineInfo* info);

// Every machine of the store, in case-insensitive name order; with HOSTS each
// one's host too (one more read a machine).
DWORD ListMachines(std::vector<MachineInfo>* machines, bool hosts = false);

// Administration (zvhost). ERROR_ALREADY_EXISTS, ERROR_BAD_NETPATH (unknown),
// ERROR_INVALID_NAME (empty, longer than 15, or holding \ / or control
// characters; a host name empty, longer than 255 or holding \ / or control
// characters), ERROR_ACCESS_DENIED (read-only store). HOST "" is the host
// that adds it (LocalHostName); the machine and its host are one write.
DWORD AddMachine(const std::string& name, const std::string& domain,
                 const std::string& host = "");
// Records that HOST serves the machine NAME (its pipes, its service).
DWORD SetMachineHost(const std::string& name, const std::string& host);
// The host that serves NAME (see NormalizeMachineName), "" when none is recorded
// (a store from before hosts: served wherever it is reached, as on one host).
// ERROR_BAD_NETPATH for an unknown machine.
DWORD MachineHost(const char* name, std::string* host);
// A host name: 1 to 255 characters, none of them \ / or a control character.
bool ValidHostName(const std::string& host);
// True when HOST names the host this process runs on (LocalHostName), or is "".
bool IsLocalHost(const std::string& host);
DWORD RemoveMachine(const std::string& name);
DWORD SetMachineOnline(const std::string& name, bool online);

// The store file in use: ZARVEL_STORE, else the documented default
// (docs/host.md): /var/lib/zarvel/store.db for root, else
// $XDG_DATA_HOME/zarvel/store.db or ~/.local/share/zarvel/store.db.
std::string StorePath();

// For benchmarks, which cannot read another process's counters on every
// engine: when ZARVEL_STORE_STATISTICS names a file, a process that used the
// store appends one line "statements N commits M" (its Store::Statistics) to it
// when it exits.

// Drops this process's connection to the store; the next use opens it again
// (and so sees a changed file permission). Open handles keep their connection.
void CloseCurrentStore();

}  // namespace zarvel::host
