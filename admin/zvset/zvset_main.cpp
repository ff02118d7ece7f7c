// zvset: defines the quota of one disk object from SETTINGS.DEF (in the current
// directory) and the command line's qualifiers, and ends with the API's result.
#include <cstdio>
#include <string>
#include <vector>

#include "admin/zvset/qualifiers.h"
#include "admin/zvset/settings_file.h"
#include "platform/kernel/exit_process.h"
#include "platform/store/store_failure.h"
#include "platform/files/file_attributes.h"
#include "platform/files/files.h"
#include "platform/files/find_files.h"
#include "platform/kernel/identity.h"
#include "zarvel_banner.h"
#include "zvapi.h"

namespace {

constexpr const char* kUsage =
    "\n\nZarvel(TM) Set Quota Utility V4.1E\n" ZARVEL_COPYRIGHT "\n\n"
    "Usage: ZVSET object [/QS=nn /UP=xx /UM='xx' /AP=xx /AM='xx' ]\n\n"
    "                    object     The disk object to have quota.\n"
    "                    /TC=xx     Target computer (if other than local).\n"
    "                               NOTE: If used, then specify object UNC style.\n"
    "                    /QS=nn     Quota Size in Bytes.\n"
    "                    /UP=xx     User Popup Reciepient.\n"
    "                    /UM='xx'   User Mail Reciepient.\n"
    "                    /AP=xx     Admin Popup Recipient.\n"
    "                    /AM='xx'   Admin Mail Recipient.\n"
    "\nThe list of optional qualifiers overrides default settings defined in the file\n"
    "SETTINGS.DEF, which has to be present in the directory where you execute\n"
    "ZVSET.EXE from.\n"
    "\nExamples of usage:\n"
    "   ZVSET \\\\store2\\d$\\users\\staff /QS=1000000 /TC=store3 \n"
    "   ZVSET D:\\Users\\Staff /QS=5000000 /UP=STAFF /AP=THEBOSS\n"
    "   ZVSET D:\\Users\\Staff /QS=5000000 /UP=STAFF /AM='Mail Desk' \n";
constexpr const char* kNoSettingsFile =
    "Unable to open the default quota settings file SETTINGS.DEF. Make sure the file is in "
    "the current directory!";
constexpr const char* kNoObject = "Unable to find the specified disk object.";
constexpr const char* kSetFailed =
    "Error setting Quota. Please check that all parameters are valid.\n";
constexpr const char* kSetOk = "\nQuota Set OK.\n";

// Longest object name (a 255-character buffer with its NUL).
constexpr size_t kMaxObjectLength = 254;
// Size of the local computer name's buffer, counting its NUL, so a name of up to 39 characters
// fits.
constexpr DWORD kComputerNameBuffer = 40;

// Exit codes for the failures found before the quota is set. Once ZVSetQuota has been called, the
// exit code is its result instead, or 1 for a store failure.
enum ExitCode : UINT {
  kNoSettings = 2,
  kSettingsKey = 3,
  kObjectMissing = 4,
  kBadQualifier = 5,
  kNotConnected = 6,
};

// The settings file of the current directory, whatever the case of its name:
// the listing mask of FindFirstFileA compares names without regard to case.
bool FindSettingsFile(std::string* path) {
  // With no buffer the call returns the size needed including the NUL, and the second call returns
  // the length without it. For a directory of 7 characters these are 8 and 7. A second result not
  // below the size means that the directory no longer fits, as when it changed between the calls,
  // and the search is given up.
  DWORD size = GetCurrentDirectoryA(0, nullptr);
  if (size == 0) return false;
  std::string directory(size, '\0');
  DWORD length = GetCurrentDirectoryA(size, directory.data());
  if (length == 0 || length >= size) return false;
  directory.resize(length);
  WIN32_FIND_DATAA found;
  // The name holds no wildcard, so the search serves to get the spelling the directory really
  // uses. That spelling, not the constant, goes into the path, which matters where file names are
  // case-sensitive.
  HANDLE search =
      FindFirstFileA((directory + "/" + zarvel::admin::kSettingsFileName).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  // The handle can be closed at once because the name was copied into found. Just the first match
  // is tried.
  FindClose(search);
  *path = directory + "/" + found.cFileName;
  // Opened for reading as a test: a directory, FIFO or device of that name is
  // no settings file.
  HANDLE file = CreateFileA(path->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The type is asked before the handle is closed, and the handle is closed on both outcomes. By
  // this point path has been set, so a caller must go by the return value and not by the path.
  bool regular = GetFileType(file) == FILE_TYPE_DISK;
  CloseHandle(file);
  return regular;
}

}  // namespace

// Reads the defaults first, then lays the qualifiers over them, connects, and sets the quota. The
// order decides which error is reported when several apply: the settings file comes before the
// object, and the object before the qualifiers. ExitProcess does not return, so the code after
// each failing check can rely on that check having passed.
int main(int argc, char** argv) {
  using namespace zarvel::admin;
  if (argc < 2) {
    std::fputs(kUsage, stdout);
    ExitProcess(0);
  }
  std::string settings_path;
  if (!FindSettingsFile(&settings_path)) {
    std::fputs(kNoSettingsFile, stdout);
    ExitProcess(kNoSettings);
  }
  QuotaSettings settings;
  std::string bad_key;
  // The failing cases end in ExitProcess, which is why they need no break and do not run into the
  // next case.
  switch (ReadQuotaSettings(settings_path, &settings, &bad_key)) {
    case SettingsStatus::kOk:
      break;
    case SettingsStatus::kMissingKey:
      std::printf("Error reading '%s' from file SETTINGS.DEF.\n", bad_key.c_str());
      ExitProcess(kSettingsKey);
    case SettingsStatus::kTooLong:
      std::printf("Error reading '%s' from file SETTINGS.DEF: longer than %zu characters.\n",
                  bad_key.c_str(), kMaxSettingLength);
      ExitProcess(kSettingsKey);
    case SettingsStatus::kNotANumber:
      std::printf("Error reading '%s' from file SETTINGS.DEF: not a number of bytes.\n",
                  bad_key.c_str());
      ExitProcess(kSettingsKey);
  }
  const char* object = argv[1];
  zarvel::host::SayIfStoreUnusable("zvset");
  // The object is looked up only when the settings file asks for it with a value other than 0.
  // Otherwise a name that does not exist on this machine is passed on to the API.
  if (ReadTestObjectExist(settings_path) != 0 &&
      GetFileAttributesA(object) == INVALID_FILE_ATTRIBUTES) {
    std::fputs(kNoObject, stdout);
    ExitProcess(kObjectMissing);
  }
  Qualifiers qualifiers;
  std::string message;
  // The arguments after the object name are parsed. With just an object given, both ends of the
  // range are equal and the list is empty, so the defaults apply unchanged.
  if (!ParseQualifiers(std::vector<std::string>(argv + 2, argv + argc), &qualifiers, &message)) {
    std::printf("%s\n", message.c_str());
    ExitProcess(kBadQualifier);
  }
  // A name of 254 characters is accepted and one of 255 is refused with the same message form and
  // exit code as a bad qualifier.
  if (std::string(object).size() > kMaxObjectLength) {
    std::printf("Illegal Parameter: %s\n", object);
    ExitProcess(kBadQualifier);
  }
  // Must follow the reading of the file, since the given qualifiers replace what was read. The
  // target has no member in QuotaSettings and is therefore handled separately below.
  ApplyQualifiers(qualifiers, &settings);
  std::string target;
  if (qualifiers.target) {
    target = *qualifiers.target;
  } else {
    // If the computer name cannot be had, target stays empty and ZVInit is called with an empty
    // name.
    char name[kComputerNameBuffer] = "";
    DWORD size = kComputerNameBuffer;
    if (GetComputerNameA(name, &size)) target = name;
  }

  ZVSession* session = nullptr;
  if (ZVInit(target.c_str(), &session) != ZV_OK) {
    std::printf("\nError connecting to: %s\n", target.c_str());
    ExitProcess(kNotConnected);
  }
  static QuotaRecord record;
  FillQuotaRecord(settings, &record);
  // The result is kept because the session has to be closed before the process ends, and the exit
  // code is derived from it afterwards.
  int32_t result = ZVSetQuota(session, object, &record);
  std::fputs(result == ZV_OK ? kSetOk : kSetFailed, stdout);
  ZVExit(session);
  // Asked after ZVExit, so that a failure during the closing of the session can still be noticed.
  // A store failure changes the exit code to 1 only if the API reported success; otherwise the
  // API's own code is kept.
  const bool store_failed = zarvel::host::SayIfStoreFailed("zvset");
  ExitProcess(result == ZV_OK && store_failed ? 1 : static_cast<UINT>(result));
}
