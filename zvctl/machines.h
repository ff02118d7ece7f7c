// The machines of the network (the store's domains and their machines, offline
// ones included), through the host layer's network enumeration: what
// `status --domain/--all` and the fleet file's "domain:NAME" entries name.
#pragma once

#include <string>
#include <vector>

namespace zarvel::zvctl {

struct NetworkMachine {
  std::string domain;
  std::string name;  // without backslashes
};

// Every machine of every domain, domains and machines in name order. Empty
// when the network cannot be enumerated.
std::vector<NetworkMachine> NetworkMachines();

// The machines of DOMAIN (any letter case), in name order; empty when there is
// no such domain.
std::vector<std::string> DomainMachines(const std::string& domain);

}  // namespace zarvel::zvctl
