// zvreport: the quota limit and current size of every quota object of a list of
// servers, as comma-separated lines of a file.
#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "platform/text/text.h"
#include "platform/files/files.h"
#include "platform/kernel/handle.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_prefetch.h"
#include "platform/store/store_failure.h"
#include "report/banner.h"
#include "report/counter_reader.h"
#include "report/csv_field.h"

#include "zarvel_names.h"

namespace {

using zarvel::report::QuotaUsage;

constexpr const char* kUsage[] = {
    "\n\nZarvel(TM) Usage Reporting Utility V4.1F.\n",
    nullptr,  // the rights notice, on a line of its own
    "-------------------------------------------\n",
    "\nUsage:\tZVREPORT outputfilename servername1 servername2 servername3 ...\n\n",
    "\tRetrieves all quotas and their current sizes from the specified list of\n\tservers and "
    "prints them to the specified file.",
    " The file contains comma\n\tseparated values for easy importing to spreadsheet programs etc.",
    "\n\nExample of usage:   ZVREPORT  MyQuotas.Dat  STORE_4  STORE_5\n\n",
    "Example of output:\n",
    "\tSTORE_4, D:\\USERS\\SALES, 80000, 25400\n",
    "\tSTORE_4, D:\\USERS\\TRAINEE, 80000, 66300\n\n",
};
constexpr const char* kCreateFailed = "Error: Could not create output file: %s\n";
constexpr const char* kWriteFailed = "\nError: Could not write output file: %s\n";
constexpr const char* kRetrieving = "\nRetrieving data from %s ";
// A line is formed in a buffer of this many characters.
constexpr size_t kLineBuffer = 1000;

// The output file, written in text mode: every line feed becomes CR LF. The
// first write that fails is remembered: nothing more is written, and Flush and
// Close report it.
class OutputFile {
 public:
  static constexpr size_t kFlushSize = 65536;

  explicit OutputFile(HANDLE file) : file_(file) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Close(); }

  void Append(std::string_view text) {
    for (size_t end; (end = text.find('\n')) != std::string_view::npos;
         text.remove_prefix(end + 1)) {
      pending_.append(text.data(), end);
      pending_.append("\r\n");
    }
    pending_.append(text);
    if (pending_.size() >= kFlushSize) Flush();
  }

  // Writes what is pending. False when this or an earlier write failed.
  bool Flush() {
    size_t done = 0;
    while (!failed_ && done < pending_.size()) {
      DWORD written = 0;
      if (!WriteFile(file_, pending_.data() + done, static_cast<DWORD>(pending_.size() - done),
                     &written, nullptr) ||
          written == 0)
        failed_ = true;
      done += written;
    }
    pending_.clear();
    return !failed_;
  }

  // Flushes and closes the file. False when a write or the close failed.
  bool Close() {
    if (file_ == nullptr) return !failed_;
    Flush();
    if (!CloseHandle(file_)) failed_ = true;
    file_ = nullptr;
    return !failed_;
  }

 private:
  HANDLE file_;
  std::string pending_;
  bool failed_ = false;
};

// The file's line for one quota object: server, object, quota, current size,
// the texts quoted where they must be.
std::string FormLine(const std::string& server, const QuotaUsage& usage) {
  std::string line = zarvel::report::CsvField(server) + "," +
                     zarvel::report::CsvField(usage.object) + "," +
                     zarvel::report::CounterText(usage.quota) + "," +
                     zarvel::report::CounterText(usage.current_size) + "\n";
  // A line cut to the buffer still ends its line.
  zarvel::report::CutCsvLine(&line, kLineBuffer);
  return line;
}

// Which quota objects of one server still have a definition: the subkeys of
// its Quotas key. The key is enumerated once, at the first question, and the
// answers come from that list (names compare without regard to case, as the
// registry's do), so that a server with thousands of objects costs one
// enumeration instead of one key open per object. When the enumeration fails
// part-way, each object's key is opened instead.
class Definitions {
 public:
  explicit Definitions(HKEY server_root) : server_root_(server_root) {}
  Definitions(const Definitions&) = delete;
  Definitions& operator=(const Definitions&) = delete;
  ~Definitions() {
    if (quotas_ != nullptr) RegCloseKey(quotas_);
  }

  bool Has(const char* object) {
    key_name_.assign(object);
    for (char& c : key_name_)
      if (c == '\\') c = '/';
    if (!loaded_) Load();
    if (listed_) return names_.count(zarvel::host::FoldKey(key_name_)) != 0;
    HKEY key = nullptr;
    if (RegOpenKeyA(server_root_, (std::string(zarvel::kQuotasKey) + "\\" + key_name_).c_str(), &key) != ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    return true;
  }

 private:
  void Load() {
    loaded_ = true;
    std::string quotas_path = std::string(zarvel::kQuotasKey) + "\\";
    quotas_path.pop_back();
    if (RegOpenKeyA(server_root_, quotas_path.c_str(), &quotas_) != ERROR_SUCCESS) {
      listed_ = true;  // no Quotas key: no object has a definition
      return;
    }
    for (DWORD i = 0;; ++i) {
      char name[kMaxKeyNameLength + 1];
      DWORD length = sizeof name;
      LONG error = RegEnumKeyExA(quotas_, i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (error == ERROR_NO_MORE_ITEMS) break;
      if (error != ERROR_SUCCESS) {
        names_.clear();
        return;
      }
      names_.insert(zarvel::host::FoldKey(std::string_view(name, length)));
    }
    listed_ = true;
  }

  HKEY server_root_;
  HKEY quotas_ = nullptr;
  bool loaded_ = false;
  bool listed_ = false;
  std::unordered_set<std::string> names_;  // fold keys of the key names
  std::string key_name_;                   // the object asked about, reused
};

// Batches read ahead of the one being reported (the caches keep them all).
constexpr int kReadAhead = static_cast<int>(zarvel::host::kPrefetchBatchesKept) - 2;

// Reads what the next servers' reports will ask for (the servers, their
// performance data and their definition names) for the next batch of the COUNT
// servers from SERVERS, in a few round trips for the batch; the reports then
// read for themselves whatever was not kept. Prints nothing.
void PrefetchServers(char** servers, int count) {
  std::vector<std::string> batch;
  for (int i = 0; i < count && batch.size() < zarvel::host::kPrefetchBatch; ++i)
    batch.push_back("\\\\" + zarvel::host::UpperCase(servers[i]));
  zarvel::host::PrefetchMachines(batch, {zarvel::kQuotasKey}, true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    zarvel::report::PrintUsage(kUsage);
    return 0;
  }
  zarvel::host::SayIfStoreUnusable("zvreport");
  HANDLE file = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf(kCreateFailed, argv[1]);
    return 1;
  }
  // A write or close that fails ends the run as a file that cannot be created
  // does: the report is not what it claims to be.
  auto write_failed = [&] {
    std::printf(kWriteFailed, argv[1]);
    return 1;
  };
  OutputFile output(file);
  // The servers are read in batches, kReadAhead of them ahead of the one
  // being reported, each on a thread of its own.
  const int batch = static_cast<int>(zarvel::host::kPrefetchBatch);
  std::deque<std::future<void>> ahead;
  int next = 2;  // the first server of the next batch to read
  for (int i = 2; i < argc; ++i) {
    if ((i - 2) % batch == 0) {
      if (!ahead.empty()) {
        ahead.front().wait();
        ahead.pop_front();
      } else {
        PrefetchServers(argv + i, argc - i);
        next = i + batch;
      }
      for (; next < argc && static_cast<int>(ahead.size()) < kReadAhead; next += batch) {
        try {
          ahead.push_back(std::async(std::launch::async, PrefetchServers, argv + next, argc - next));
        } catch (const std::system_error&) {
          break;  // no thread to spare: the batch is read when it is reached
        }
      }
    }
    std::string server = zarvel::host::UpperCase(argv[i]);
    std::printf(kRetrieving, server.c_str());
    std::unique_ptr<Definitions> definitions;
    zarvel::report::ReadQuotaCounters(
        server.c_str(), [&](const QuotaUsage& usage, HKEY server_root) {
          if (server_root == nullptr) {
            output.Append(FormLine(server, usage));
            return;
          }
          if (!definitions) definitions = std::make_unique<Definitions>(server_root);
          if (definitions->Has(usage.object)) output.Append(FormLine(server, usage));
        });
    if (!output.Flush()) return write_failed();
    std::fflush(stdout);
  }
  if (!output.Close()) return write_failed();
  std::printf("\n");
  return zarvel::host::SayIfStoreFailed("zvreport") ? 1 : 0;
}
