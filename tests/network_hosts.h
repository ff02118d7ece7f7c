// Hosts of a small network for the end-to-end tests: a network namespace per
// host, made for one test and removed after it. The first host holds a bridge;
// every other host reaches it (and so each other) through a veth pair, each
// with one address of 10.47.0.0/24. Nothing of the caller's own namespace is
// touched, so tests talk only to the namespaces they made. Programs run on a
// host through `ip netns exec`; the file system (and with it the store's Unix
// sockets) is the same on every host.
#pragma once

#include <string>
#include <vector>

namespace zarvel::e2e {

class NetworkHosts {
 public:
  NetworkHosts() = default;
  ~NetworkHosts();  // removes the namespaces (their programs should have ended)
  NetworkHosts(const NetworkHosts&) = delete;
  NetworkHosts& operator=(const NetworkHosts&) = delete;

  // Makes the hosts NAMES (at least one). False, with the reason in *WHY, where
  // this process may not (not root, no `ip`, the kernel refuses namespaces);
  // what was made is removed again.
  bool Make(const std::vector<std::string>& names, std::string* why);

  // The address of host NAME ("10.47.0.11").
  std::string Address(const std::string& name) const;
  // ARGV (ARGV[0] a path) as a command that runs it on host NAME.
  std::vector<std::string> On(const std::string& name, const std::vector<std::string>& argv) const;

 private:
  // Runs `ip ARGS`: "" on success, else what it said.
  std::string Ip(const std::vector<std::string>& args) const;
  std::string Namespace(const std::string& name) const;
  size_t Index(const std::string& name) const;
  void Remove();

  std::string ip_;
  std::string prefix_;
  std::vector<std::string> names_;
  std::vector<std::string> made_;  // namespaces that exist, for Remove
};

}  // namespace zarvel::e2e
