// zvimport: loads quota definitions from standard input onto one server.
//
//   zvimport server [/x]      warns, waits 10 seconds, then imports
//   zvimport g server [/x]    imports at once (also "G")
//
// The switch /x makes x the delimiter ("/" alone: TAB). One result line per
// definition, then the count; the exit code is that of the last failing line.
#include <cstdio>
#include <cstring>

#include "admin/zvimport/zvimport_reader.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/exit_process.h"
#include "platform/store/store_failure.h"
#include "zarvel_banner.h"
#include "zvapi.h"

namespace {

constexpr const char* kBanner = "\n\nZarvel(TM) Import Utility V4.1E\n" ZARVEL_COPYRIGHT "\n\n";
constexpr const char* kUsage =
    "Usage: ZVIMPORT servername < filename\n\n"
    "       servername  Name of the server to receive quotas.\n"
    "       filename    File containing quota definitions. \n\n"
    "Example: ZVIMPORT STORE1 < Quotas.dat\n\n"
    "The import file format is assumed to be comma-separated (,). If you would\n"
    "like to use another character as delimiter (like semi-colon, tab etc) you\n"
    "can add an extra switch /x after the server name where the x character is\n"
    "your choice of delimiter. For a tab character, just add the switch / without\n"
    "any following character.\n\n"
    "Example: ZVIMPORT STORE1 /; < Quotas.dat    (will use ; instead of ,)\n"
    "         ZVIMPORT STORE1 /  < Quotas.dat    (will use TAB instead of ,)\n\n";
constexpr const char* kWarning1 =
    "Import will start in about 10 seconds. Please verify that\nthe Zarvel Service is not ";
constexpr const char* kWarning2 =
    "running on %s. \nIf it is running, stop this program with Ctrl + Break\nand then shut down ";
constexpr const char* kWarning3 = "the Zarvel Service prior \nto re-running this program.\n";
constexpr DWORD kWarningWaitMs = 10000;

// A line rejected by the utility itself (a value over its read limit, a quota
// size with anything after its number) ends the run with the code of a
// parameter error, like a line the API rejects.
constexpr int32_t kParameterErrorExit = 87;

[[noreturn]] void Usage(UINT exit_code) {
  std::fputs(kBanner, stdout);
  std::fputs(kUsage, stdout);
  ExitProcess(exit_code);
}

}  // namespace

int main(int argc, char** argv) {
  using zarvel::admin::ImportReader;
  if (argc < 2) Usage(0);
  bool at_once = std::strcmp(argv[1], "g") == 0 || std::strcmp(argv[1], "G") == 0;
  int server_arg = at_once ? 2 : 1;
  // "g" without a server name would import onto the local computer unasked.
  if (server_arg >= argc) Usage(1);
  const char* server = argv[server_arg];
  char delimiter = ',';
  if (server_arg + 1 < argc) {
    const char* flag = argv[server_arg + 1];
    if (flag[0] != '/') {
      std::printf("Illegal switch: %s", flag);
      ExitProcess(1);
    }
    delimiter = flag[1] == '\0' ? '\t' : flag[1];
  }
  zarvel::host::SayIfStoreUnusable("zvimport");
  if (!at_once) {
    std::fputs(kBanner, stdout);
    std::fputs(kWarning1, stdout);
    std::printf(kWarning2, server);
    std::fputs(kWarning3, stdout);
    std::fflush(stdout);
    Sleep(kWarningWaitMs);
  }

  ZVSession* session = nullptr;
  if (ZVInit(server, &session) != ZV_OK) {
    std::printf("\nError connecting to: %s\n", server);
    ExitProcess(1);
  }
  std::printf("\nImporting to: %s\n\n", server);

  ImportReader reader(stdin, delimiter);
  reader.SkipHeaderLine();
  static QuotaRecord record;  // zero at start, carried from line to line
  zarvel::admin::ImportCarry carry;
  zarvel::admin::ImportLine line;
  int32_t stored = 0;
  int32_t exit_code = 0;
  for (;;) {
    ImportReader::Result read = reader.Next(&line);
    if (reader.failed()) {
      // A definition cut short by the failure is not stored either.
      std::printf("\nError reading the input: %s\n", std::strerror(reader.read_error()));
      exit_code = 1;
      break;
    }
    if (read == ImportReader::Result::kEnd) break;
    if (read == ImportReader::Result::kTooLong) {
      size_t value = reader.too_long_value();
      size_t limit = value <= zarvel::admin::kImportValueCount
                         ? zarvel::admin::kValueLimits[value - 1]
                         : zarvel::admin::kRestLimit;
      std::printf("Line %u not imported: value %zu is longer than %zu characters\n",
                  reader.definition_line(), value, limit);
      exit_code = kParameterErrorExit;
      continue;
    }
    if (!zarvel::admin::QuotaSizeAccepted(line)) {
      std::printf("Line %u not imported: the quota size %s is not a number of bytes\n",
                  reader.definition_line(),
                  line.values[zarvel::admin::kQuotaSize - 1].c_str());
      exit_code = kParameterErrorExit;
      continue;
    }
    for (size_t mail : {zarvel::admin::kUserMail, zarvel::admin::kAdminMail}) {
      const std::string& as_read = line.values[mail - 1];
      std::printf("\n%s", as_read.c_str());
      std::printf("\n%s", zarvel::admin::WithoutDoubleQuotes(as_read).c_str());
    }
    zarvel::admin::ApplyImportLine(line, delimiter, &carry, &record);
    const char* name = line.values[zarvel::admin::kObjectName - 1].c_str();
    int32_t result = ZVSetQuota(session, name, &record);
    if (result == ZV_BAD_PARAMETER) {
      std::printf("Parameter Error in Quota: %s\n", name);
      exit_code = kParameterErrorExit;
    } else if (result != ZV_OK) {
      std::printf("Import Error:%d\n", result);
      exit_code = result;
    } else {
      std::printf("Successful  : %s\n", name);
      ++stored;
    }
  }
  std::printf("\nFinished importing %d Quota(s).\n", stored);
  if (zarvel::host::SayIfStoreFailed("zvimport") && exit_code == 0) exit_code = 1;
  ExitProcess(static_cast<UINT>(exit_code));
}
