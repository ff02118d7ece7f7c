// Support for the end-to-end tests of the administration utilities: a store with
// the file server STORE1 installed, and the definitions of a machine read back
// from its registry through zvhost.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/background_process.h"
#include "tests/e2e_support.h"

namespace zarvel::e2e {

class AdminTest : public FileServerTest {
 protected:
  void SetUp() override {
    FileServerTest::SetUp();
    Host({"install", "LOCALPC"});
  }

  static std::string QuotaKeyPath(const std::string& key_name = "") {
    std::string path = "HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Server\\Quotas";
    return key_name.empty() ? path : path + "\\" + key_name;
  }

  // The entries of the "Data" value of the quota KEY_NAME (forward-slash form) on
  // MACHINE, by name; empty when the quota has no definition.
  std::map<std::string, std::string> Definition(const std::string& machine,
                                                const std::string& key_name) {
    host::ProcessResult r = Run("zvhost", {"reg", "query", machine, QuotaKeyPath(key_name), "Data"});
    std::map<std::string, std::string> fields;
    const std::string prefix = "Data\tREG_MULTI_SZ\t";
    if (r.exit_status != 0 || r.out.compare(0, prefix.size(), prefix) != 0) return fields;
    std::string hex = r.out.substr(prefix.size());
    while (!hex.empty() && hex.back() == '\n') hex.pop_back();
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    size_t start = 0;
    for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
      std::string entry = bytes.substr(start, end - start);
      size_t colon = entry.find(':');
      if (colon != std::string::npos) fields[entry.substr(0, colon)] = entry.substr(colon + 1);
    }
    return fields;
  }

  // The quota key names of MACHINE, in enumeration order.
  std::vector<std::string> QuotaKeys(const std::string& machine) {
    host::ProcessResult r = Run("zvhost", {"reg", "query", machine, QuotaKeyPath()});
    std::vector<std::string> keys;
    size_t start = 0;
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = r.out.substr(start, end - start);
      if (line.compare(0, 4, "KEY\t") == 0) keys.push_back(line.substr(4));
    }
    return keys;
  }

  // Starts zvservice for MACHINE (with EXTRA options) and waits until it takes
  // requests ("ConnectedAPI" 1). Null when it does not come up.
  std::unique_ptr<host::BackgroundProcess> StartService(const std::string& machine,
                                                        std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {BinDir() + "/zvservice", "--machine", machine};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto service = host::BackgroundProcess::Start(argv, options_);
    for (int i = 0; service != nullptr && i < 400; ++i) {
      host::ProcessResult r = Run("zvhost", {"reg", "query", machine,
                                             "HKLM\\SOFTWARE\\Tarnwick\\Zarvel\\Server",
                                             "ConnectedAPI"});
      if (r.out == "ConnectedAPI\tREG_DWORD\t01000000\n") return service;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return nullptr;
  }

  // The environment of Run with the stand-in library of admin/faults in place of
  // libzvapi.so, its results set by RESULTS ("ZVFAULT_INIT" -> "-1", ...).
  host::ProcessOptions WithFaults(const std::map<std::string, std::string>& results,
                                  const std::string& input = "") {
    host::ProcessOptions options = options_;
    options.env["LD_LIBRARY_PATH"] = BinDir() + "/../lib/faults";
    for (const auto& [name, value] : results) options.env[name] = value;
    options.input = input;
    return options;
  }

  // Stores a definition with zvimport (at once, no wait), fields from LINE.
  void Define(const std::string& machine, const std::vector<std::string>& names) {
    std::string input = "header\n";
    for (const std::string& name : names)
      input += name + ",1000,1,1,60,1,0,,,,,,,,,0,75,0,0,0,0,90,1,0,0,0,100,2,0,0\n";
    host::ProcessResult r = Run("zvimport", {"g", machine}, input);
    ASSERT_EQ(r.exit_status, 0) << r.out;
  }
};

}  // namespace zarvel::e2e
