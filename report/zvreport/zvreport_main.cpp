// zvreport: the quota limit and current size of every quota object of a list of
// servers, as comma-separated lines of a file.
#include <cstdio>
#include <string>

#include "platform/ansi.h"
#include "platform/files.h"
#include "platform/handle.h"
#include "platform/registry.h"
#include "report/banner.h"
#include "report/counter_reader.h"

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
constexpr const char* kRetrieving = "\nRetrieving data from %s ";
constexpr const char* kLineFormat = "%s,%s,%d,%d\n";
// The definition key of a quota object: this prefix and its key name.
constexpr const char* kQuotasKeyPrefix = "Software\\Tarnwick\\Zarvel\\Server\\Quotas\\";
constexpr size_t kLineBuffer = 1000;

void PrintUsage() {
  for (const char* text : kUsage) {
    if (text == nullptr)
      std::printf("%s\n", zarvel::report::kRightsNotice);
    else
      std::printf("%s", text);
  }
}

// The output file, written in text mode: every line feed becomes CR LF.
class OutputFile {
 public:
  explicit OutputFile(HANDLE file) : file_(file) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    Flush();
    CloseHandle(file_);
  }
  void Append(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
      if (*p == '\n') pending_.push_back('\r');
      pending_.push_back(*p);
    }
    if (pending_.size() >= 65536) Flush();
  }
  void Flush() {
    size_t done = 0;
    while (done < pending_.size()) {
      DWORD written = 0;
      if (!WriteFile(file_, pending_.data() + done, static_cast<DWORD>(pending_.size() - done),
                     &written, nullptr) ||
          written == 0)
        break;
      done += written;
    }
    pending_.clear();
  }

 private:
  HANDLE file_;
  std::string pending_;
};

// Whether the quota object OBJECT still has a definition on the server.
bool HasDefinition(HKEY server_root, const char* object) {
  std::string key_name(object);
  for (char& c : key_name)
    if (c == '\\') c = '/';
  std::string path = kQuotasKeyPrefix + key_name;
  HKEY key = nullptr;
  if (RegOpenKeyA(server_root, path.c_str(), &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    PrintUsage();
    return 0;
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf(kCreateFailed, argv[1]);
    return 1;
  }
  {
    OutputFile output(file);
    for (int i = 2; i < argc; ++i) {
      std::string server = zarvel::host::AnsiUpperString(argv[i]);
      std::printf(kRetrieving, server.c_str());
      zarvel::report::ReadQuotaCounters(server.c_str(), [&](const QuotaUsage& usage,
                                                             HKEY server_root) {
        char line[kLineBuffer];
        int length = std::snprintf(line, sizeof line, kLineFormat, server.c_str(), usage.object,
                                   static_cast<int>(usage.quota),
                                   static_cast<int>(usage.current_size));
        // A line cut to the buffer still ends its line.
        if (length >= static_cast<int>(sizeof line)) line[sizeof line - 2] = '\n';
        if (server_root == nullptr || HasDefinition(server_root, usage.object)) output.Append(line);
      });
      output.Flush();
      std::fflush(stdout);
    }
  }
  std::printf("\n");
  return 0;
}
