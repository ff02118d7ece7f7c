// SETTINGS.DEF, zvset's defaults file: an initialisation-profile file read with
// GetPrivateProfileStringA (platform/files/profile.h).
//
//   [default quota settings]        Quota AccessModel IncludeSubs Interval Enabled
//                                   ObjectType
//   [default threshold settings]    Level{1,2,3}Enabled Level{1,2,3}Threshold
//                                   Level{1,2,3}Action Level{1,2,3}UserNotify
//                                   Level{1,2,3}AdminNotify
//   [default notification settings] UserExec UserExecParams AdminExec
//                                   AdminExecParams UserPopUp UserMail AdminPopup
//                                   AdminMail
//   [general]                       TestObjectExist (optional, default 0)
//
// Every key but TestObjectExist is required; a value of at most kMaxSettingLength
// characters is used.
#pragma once

#include <cstdint>
#include <string>

#include "zvapi.h"

namespace zarvel::admin {

constexpr const char* kSettingsFileName = "settings.def";
// The value buffer holds 255 characters with its NUL.
constexpr size_t kMaxSettingLength = 254;
// Read as the default of every required key: a result equal to it is a missing key.
constexpr const char* kMissingKeyMarker = "!#%";

// The values of SETTINGS.DEF as read (numbers by the decimal-integer rule).
struct QuotaSettings {
  int64_t quota = 0;
  int32_t access_mode = 0;
  int32_t include_subs = 0;
  int32_t interval = 0;
  int32_t enabled = 0;
  int32_t object_type = 0;
  int32_t level_enabled[3] = {};
  int32_t level_threshold[3] = {};
  int32_t level_action[3] = {};
  int32_t level_user_notify[3] = {};
  int32_t level_admin_notify[3] = {};
  std::string user_exec;
  std::string user_exec_params;
  std::string admin_exec;
  std::string admin_exec_params;
  std::string user_popup;
  std::string user_mail;
  std::string admin_popup;
  std::string admin_mail;
};

enum class SettingsStatus {
  kOk,
  kMissingKey,  // *BAD_KEY is absent (or reads as the marker)
  kTooLong,     // *BAD_KEY holds more than kMaxSettingLength characters
  kNotANumber,  // *BAD_KEY (the quota) is not a number and nothing else
};

// Reads the required keys of the profile file PATH in the file's documented
// order into *SETTINGS; the first key that fails stops the reading and is named
// in *BAD_KEY.
SettingsStatus ReadQuotaSettings(const std::string& path, QuotaSettings* settings,
                                 std::string* bad_key);

// TestObjectExist of section "general", "0" when absent, by the decimal-integer rule.
int32_t ReadTestObjectExist(const std::string& path);

// Fills RECORD (cleared first) from SETTINGS: "IncludeSubs" and "Enabled" 1
// exactly when they read 1; a level enabled when its key is not 0; a threshold
// as its value taken as unsigned 32-bit; "Status" 0 and "Editor" empty.
void FillQuotaRecord(const QuotaSettings& settings, QuotaRecord* record);

}  // namespace zarvel::admin
