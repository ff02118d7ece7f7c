/*
 * Builds a small star network by running iproute2's ip once per step. Make fixes the name prefix,
 * creates the namespaces, then links them through a bridge in the first one. Address and On rely
 * on the state Make leaves behind, so they are of use only after it succeeds. Each namespace
 * created is recorded in made_, which Remove empties after a failed Make or on destruction.
 */
#include "tests/network_hosts.h"

#include <unistd.h>

#include <atomic>

#include "platform/process/process.h"

namespace zarvel::e2e {
namespace {

constexpr char kBridge[] = "br0";
constexpr char kSubnet[] = "10.47.0.";
constexpr int kFirstHost = 11;

std::string FindIp() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

}  // namespace

NetworkHosts::~NetworkHosts() { Remove(); }

bool NetworkHosts::Make(const std::vector<std::string>& names, std::string* why) {
  ip_ = FindIp();
  if (ip_.empty()) {
    *why = "iproute2's ip is not installed";
    return false;
  }
  if (geteuid() != 0) {
    *why = "network namespaces need root (this is uid " + std::to_string(geteuid()) + ")";
    return false;
  }
  // Process id and counter keep names apart between processes and between objects: in process 812
  // the second network's host "a" is "zv812-1-a".
  static std::atomic<unsigned> sequence{0};
  prefix_ = "zv" + std::to_string(getpid()) + "-" + std::to_string(sequence++) + "-";
  // Must be set before the addr commands below, because Address looks up positions in names_.
  names_ = names;
  const std::string hub = Namespace(names.at(0));
  std::string failed;
  for (const std::string& name : names) {
    failed = Ip({"netns", "add", Namespace(name)});
    if (!failed.empty()) break;
    // Recorded before the loopback step, so a failure there still gets this namespace deleted.
    made_.push_back(Namespace(name));
    failed = Ip({"-n", Namespace(name), "link", "set", "lo", "up"});
    if (!failed.empty()) break;
  }
  // After the first failure the remaining commands are skipped, and failed keeps that first
  // message.
  auto run = [&](const std::vector<std::string>& args) {
    if (failed.empty()) failed = Ip(args);
  };
  run({"-n", hub, "link", "add", kBridge, "type", "bridge"});
  run({"-n", hub, "addr", "add", Address(names[0]) + "/24", "dev", kBridge});
  run({"-n", hub, "link", "set", kBridge, "up"});
  for (size_t i = 1; i < names.size(); ++i) {
    const std::string port = "p" + std::to_string(i);
    const std::string host = Namespace(names[i]);
    // The peer is created directly inside the host's namespace, so every host can call its end
    // eth0 while the hub's ends are p1, p2 and so on.
    run({"-n", hub, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", host});
    run({"-n", hub, "link", "set", port, "master", kBridge, "up"});
    run({"-n", host, "addr", "add", Address(names[i]) + "/24", "dev", "eth0"});
    run({"-n", host, "link", "set", "eth0", "up"});
  }
  if (failed.empty()) return true;
  *why = "the network namespaces could not be made: " + failed;
  Remove();
  return false;
}

std::string NetworkHosts::Address(const std::string& name) const {
  return kSubnet + std::to_string(kFirstHost + Index(name));
}

std::vector<std::string> NetworkHosts::On(const std::string& name,
                                          const std::vector<std::string>& argv) const {
  std::vector<std::string> command = {ip_, "netns", "exec", Namespace(name)};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

std::string NetworkHosts::Ip(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {ip_};
  argv.insert(argv.end(), args.begin(), args.end());
  host::ProcessResult r = host::RunProcess(argv);
  if (r.exit_status == 0) return "";
  // A silent failure still needs text, since callers read an empty string as success.
  std::string said = r.err.empty() ? "ip exited with " + std::to_string(r.exit_status) : r.err;
  while (!said.empty() && said.back() == '\n') said.pop_back();
  return said;
}

std::string NetworkHosts::Namespace(const std::string& name) const { return prefix_ + name; }

size_t NetworkHosts::Index(const std::string& name) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return i;
  return names_.size();
}

void NetworkHosts::Remove() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) Ip({"netns", "del", *it});
  made_.clear();
}

}  // namespace zarvel::e2e
