// zvdelete: deletes one quota, every quota under a prefix, or all quotas of a
// server. The names are first listed into delete.tmp (made anew, never through
// a link, and left in place), then each selected one is deleted through the API
// in both slash forms and directly in the server's registry.
#include <cstdio>
#include <string>

#include "admin/path_text.h"
#include "admin/zvdelete/delete_selection.h"
#include "admin/zvdelete/list_file.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/exit_process.h"
#include "platform/store/store_failure.h"
#include "platform/registry/registry.h"
#include "zarvel_banner.h"
#include "zvapi.h"
#include "zarvel_names.h"

namespace {

constexpr const char* kUsage =
    "\nZarvel (TM) Delete Utility V4.1E\n" ZARVEL_COPYRIGHT "\n\n"
    "Usage: ZVDELETE servername object\n\n"
    "servername  Name of the server containing quotas.\n"
    "object      Quota object(s) to be deleted (i e C:\\USERS\\TRAINEE or C:\\USERS\\*).\n";
constexpr const char* kListFile = "delete.tmp";
constexpr DWORD kPauseAfterDeleteMs = 400;

enum ExitCode : UINT {
  kNotConnected = 1,  // also: the list file cannot be created or reopened
  kNothingSelectable = 2,
  kListFailed = 3,    // the quotas could not be listed (not merely none)
  kDeleteFailed = 4,  // a selected quota could be deleted in none of the three ways
  kNoRemoteRegistry = 5,
};

// Every quota name of SESSION, one a line, and a closing empty line, into
// *TEXT. Returns the enumeration's first result (0, or the error shown).
int32_t ListNames(ZVSession* session, std::string* text) {
  const char* name = nullptr;
  int32_t first = ZVFirstQuota(session, &name);
  if (first != ZV_OK) {
    std::printf("\nError %d when retrieving quotas.", first);
  } else {
    do {
      text->append(name).push_back('\n');
    } while (ZVNextQuota(session, &name) == ZV_OK);
  }
  text->push_back('\n');
  return first;
}

// Deletes the quota ENTRY (forward-slash form) three ways; true when one of them
// succeeded.
bool DeleteQuota(ZVSession* session, HKEY remote_root, const std::string& entry) {
  std::string forward = zarvel::admin::WithForwardSlashes(entry);
  std::string back = zarvel::admin::WithBackslashes(entry);
  bool deleted = ZVDeleteQuota(session, forward.c_str()) == ZV_OK;
  deleted = (ZVDeleteQuota(session, back.c_str()) == ZV_OK) || deleted;
  HKEY quotas = nullptr;
  if (RegOpenKeyA(remote_root, zarvel::kQuotasKey, &quotas) == ERROR_SUCCESS) {
    deleted = (RegDeleteKeyA(quotas, forward.c_str()) == ERROR_SUCCESS) || deleted;
    RegCloseKey(quotas);
  }
  return deleted;
}

// The next line of TEXT from *AT without its line end; false at the end.
bool NextLine(const std::string& text, size_t* at, std::string* line) {
  if (*at >= text.size()) return false;
  size_t end = text.find('\n', *at);
  if (end == std::string::npos) end = text.size();
  line->assign(text, *at, end - *at);
  *at = end + 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(kUsage, stdout);
    ExitProcess(0);
  }
  const std::string server = argv[1];
  const std::string object = argv[2];
  zarvel::host::SayIfStoreUnusable("zvdelete");
  ZVSession* session = nullptr;
  if (ZVInit(server.c_str(), &session) != ZV_OK) {
    std::printf("\nError connecting to: %s\n", server.c_str());
    ExitProcess(kNotConnected);
  }

  zarvel::admin::ListFile list;
  if (!list.Create(kListFile)) {
    std::fputs("\nError creating tempfile.", stdout);
    ExitProcess(kNotConnected);
  }
  std::string names;
  int32_t listed = ListNames(session, &names);
  // A list cut short (a full disk) would leave quotas out unnoticed.
  if (!list.Append(names)) {
    std::fputs("\nError writing tempfile.", stdout);
    ExitProcess(kNotConnected);
  }
  if (!list.ReadAll(&names)) {
    std::fputs("\nError reading tempfile.", stdout);
    ExitProcess(kNotConnected);
  }

  HKEY remote_root = nullptr;
  std::string computer = "\\\\" + server;
  if (RegConnectRegistryA(computer.c_str(), HKEY_LOCAL_MACHINE, &remote_root) != ERROR_SUCCESS) {
    std::fputs("\nError connecting to remote computer", stdout);
    ExitProcess(kNoRemoteRegistry);
  }
  zarvel::admin::DeleteSelection selection;
  if (!zarvel::admin::ParseDeleteSelection(object, &selection)) {
    std::fputs("\nSpecified object to delete is not valid.\n", stdout);
    ExitProcess(kNothingSelectable);
  }

  UINT exit_code = 0;
  if (listed != ZV_OK && listed != ZV_NO_MORE_QUOTAS) exit_code = kListFailed;
  size_t at = 0;
  for (std::string line; NextLine(names, &at, &line);) {
    if (line.empty()) continue;
    std::string entry = zarvel::admin::WithForwardSlashes(line);
    if (!zarvel::admin::Selects(selection, entry)) continue;
    if (DeleteQuota(session, remote_root, entry)) {
      std::printf("\nDeleted: %s", entry.c_str());
    } else {
      std::printf("\nNot deleted: %s", entry.c_str());
      exit_code = kDeleteFailed;
    }
    std::fflush(stdout);
    Sleep(kPauseAfterDeleteMs);
  }
  RegCloseKey(remote_root);
  if (zarvel::host::SayIfStoreFailed("zvdelete") && exit_code == 0) exit_code = 1;
  ExitProcess(exit_code);
}
