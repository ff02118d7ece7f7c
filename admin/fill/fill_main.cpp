// zvpopfill / zvmailfill [-N] [path]: for every quota of the local computer,
// enters the rightmost component of its path (the home directory's owner) as the
// user's popup recipient (ZVFILL_MAIL 0) or mail recipient (ZVFILL_MAIL 1).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admin/fill/recipient.h"
#include "admin/path_text.h"
#include "platform/text/text.h"
#include "platform/kernel/exit_process.h"
#include "platform/store/store_failure.h"
#include "zarvel_banner.h"
#include "zvapi.h"

#ifndef ZVFILL_MAIL
#error "ZVFILL_MAIL must be 0 (zvpopfill) or 1 (zvmailfill)"
#endif

namespace {

// What differs between the two programs.
struct Variant {
  const char* program;
  const char* banner;
  const char* third_line;
  const char* fifth_line;
  const char* sixth_line;
  const char* option_line;
};

#if ZVFILL_MAIL
constexpr Variant kVariant = {
    "zvmailfill",
    "\nZarvel (TM) Mail Recipient Populate Utility V4.1E",
    "\nand put this name into the user recipient field for mail notifications.",
    "\nput HOMEUSER into the user mail recipient field for that quota, assuming the",
    "\nmail recipient for the owner of that directory is the same as the directory name.\n",
    "\n\t-N\tOnly set recipient if mail field is empty.",
};
char* RecipientField(QuotaRecord* record) { return record->UserMailAddress; }
#else
constexpr Variant kVariant = {
    "zvpopfill",
    "\nZarvel (TM) Popup Populate Utility V4.1E",
    "\nand put this name into the user recipient field for quota notifications.",
    "\nput HOMEUSER into the user recipient field for that quota, assuming the",
    "\nuser-id for the owner of that directory is the same as the directory name.\n",
    "\n\t-N\tOnly set recipient if field is empty.",
};
char* RecipientField(QuotaRecord* record) { return record->UserMachine; }
#endif

constexpr const char* kSeparatorLine =
    "---------------------------------------------------------------------------";

void PrintStartUpText() {
  std::fputs(kVariant.banner, stdout);
  std::fputs("\n" ZARVEL_COPYRIGHT "\n\n", stdout);
  std::fputs("\nThis utility will enumerate all your defined quotas on this local", stdout);
  std::fputs("\ncomputer, and parse out the rightmost directory name out of a quoted object",
             stdout);
  std::fputs(kVariant.third_line, stdout);
  std::fputs("\n\nIf a quota has been defined for D:\\USERS\\HOMEUSER, this utility will",
             stdout);
  std::fputs(kVariant.fifth_line, stdout);
  std::fputs(kVariant.sixth_line, stdout);
  std::fputs("\nOptional arguments are:\n", stdout);
  std::fputs(kVariant.option_line, stdout);
  std::fputs("\n\tpath\tWill only set recipient for objects with that path.", stdout);
}

// The description and exit code of a failing first enumeration call. A result
// without a description is still a failure: it ends with kOtherListError.
constexpr UINT kOtherListError = 7;
struct ListError {
  int32_t result;
  const char* text;
  UINT exit_code;
};
constexpr ListError kListErrors[] = {
    {ZV_NO_MORE_QUOTAS, "\nError: %d\nDesc : No Quotas defined on the server\n", 2},
    {ZV_OUT_OF_MEMORY, "\nError: %d\nDesc :  Out of Memory\n", 3},
    {ZV_BAD_SESSION, "\nError: %d\nDesc :  Bad Session\n", 4},
    {ZV_BAD_PARAMETER, "\nError: %d\nDesc :  Bad Parameter\n", 5},
    {ZV_SECURITY, "\nError: %d\nDesc :  Security\n", 6},
};

[[noreturn]] void FailList(int32_t result) {
  std::printf("\nCould not retrieve list of quotas (%d).", result);
  for (const ListError& e : kListErrors) {
    if (e.result == result) {
      std::printf(e.text, result);
      ExitProcess(e.exit_code);
    }
  }
  std::printf("\nError: %d\n", result);
  ExitProcess(kOtherListError);
}

// Fills the recipient of the quota NAME; the name is used in lower case from the
// recipient search on, as the lines printed show.
void FillQuota(ZVSession* session, const std::string& name,
               const zarvel::admin::FillArguments& args, QuotaRecord* record) {
  int32_t got = ZVGetQuota(session, name.c_str(), record);
  if (got != ZV_OK) {
    std::printf("\nFailed to get quota (%d)", got);
    return;
  }
  std::printf("\nCheck: %s", name.c_str());
  std::string lower = zarvel::host::LowerCase(name);
  std::optional<std::string> recipient = zarvel::admin::FindRecipient(lower, args.path_filter);
  if (!recipient) {
    std::fputs("\nParse FALSE", stdout);
    return;
  }
  std::printf("Setting %s as recipient for object\n", recipient->c_str());
  char* field = RecipientField(record);
  if (args.only_if_empty && field[0] != '\0') return;
  // Recipients are at most kMaxRecipientWithSeparator - 1 characters: they fit.
  std::memcpy(field, recipient->c_str(), recipient->size() + 1);
  ZVSetQuota(session, lower.c_str(), record);
  if (args.only_if_empty) {
    std::printf("%s\n", lower.c_str());
  } else {
    std::printf("%s\n%s\n", lower.c_str(), kSeparatorLine);
  }
}

}  // namespace

int main(int argc, char** argv) {
  PrintStartUpText();
  zarvel::admin::FillArguments args =
      zarvel::admin::ParseFillArguments(std::vector<std::string>(argv + 1, argv + argc));
  std::fputs("\n\nDo you want to proceed (Y/N)? ", stdout);
  std::fflush(stdout);
  int answer = std::getchar();
  if (answer != 'Y' && answer != 'y') ExitProcess(0);
  zarvel::host::SayIfStoreUnusable(kVariant.program);
  std::fputs("\nScanning...\n\n", stdout);

  ZVSession* session = nullptr;
  if (ZVInit(nullptr, &session) != ZV_OK) {
    std::fputs("\nError initializing session to local computer\n", stdout);
    ExitProcess(1);
  }
  const char* name = nullptr;
  int32_t first = ZVFirstQuota(session, &name);
  if (first != ZV_OK) FailList(first);
  static QuotaRecord record;
  do {
    // The name lives in the session only until the next call on it.
    FillQuota(session, std::string(name), args, &record);
  } while (ZVNextQuota(session, &name) == ZV_OK);
  ExitProcess(zarvel::host::SayIfStoreFailed(kVariant.program) ? 1 : 0);
}
