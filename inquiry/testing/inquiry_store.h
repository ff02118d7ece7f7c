// A fresh store for one test of the quota program: machines, their shares and
// disk roots, the current user's drive map and quota definitions, with the
// directories behind them in a temporary directory. While it lives, this
// process is the computer LOCALPC and the user "tester", and waits are skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_store.h"

namespace zarvel::inquiry::testing {

constexpr const char* kComputer = test::kTestComputer;
constexpr const char* kUser = test::kTestUser;

class InquiryStore {
 public:
  InquiryStore();
  ~InquiryStore();
  InquiryStore(const InquiryStore&) = delete;
  InquiryStore& operator=(const InquiryStore&) = delete;

  // The directory REL below the test's directory, made with its parents.
  std::string Dir(const std::string& rel) { return dir_.Dir(rel); }
  // A file REL of SIZE bytes (sparse; its directories are made).
  void File(const std::string& rel, uint64_t size) { dir_.File(rel, size); }

  // Each returns the platform's error (0 for success).
  uint32_t Machine(const std::string& name);  // added, with the product keys
  uint32_t Share(const std::string& machine, const std::string& share, const std::string& rel);
  uint32_t Disk(const std::string& machine, char letter, const std::string& rel);
  // The current user's network drive LETTER: connected to REMOTE (\\SERVER\SHARE).
  uint32_t MapDrive(char letter, const std::string& remote);
  // A drive map without a remote name (its connection cannot be read).
  uint32_t BrokenDrive(char letter);
  // A definition of MACHINE: the subkey KEY_NAME of the Quotas key, value "Data".
  uint32_t Definition(const std::string& machine, const std::string& key_name,
                      const std::string& data);

  // A "Data" value: "NAME:TEXT" entries, each with its NUL, and the final NUL.
  static std::string Data(const std::vector<std::pair<std::string, std::string>>& entries);
  // A definition as the writer makes it: Server, Quota, ..., UserMachine, ... .
  static std::string DefinitionData(const std::string& server, const std::string& quota,
                                    const std::string& user_machine);

  const std::filesystem::path& root() const { return dir_.path(); }

 private:
  test::TempDir dir_;
};

}  // namespace zarvel::inquiry::testing
