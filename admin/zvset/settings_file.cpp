/*
 * Reads zvset's defaults from a profile file into QuotaSettings and converts those settings into
 * the QuotaRecord that the API takes. A table ties each required key to the member that receives
 * it, and one loop walks the table, checks presence and length, and converts by the kind of
 * member. The length check matters beyond the reading, because the later copy into the record's
 * fixed text fields relies on it. Between the two steps a caller may change the settings, as long
 * as the texts stay within the same limit.
 */
#include "admin/zvset/settings_file.h"

#include <cstring>

#include "admin/decimal_text.h"
#include "platform/files/profile.h"

namespace zarvel::admin {
namespace {

constexpr const char* kQuotaSection = "default quota settings";
constexpr const char* kThresholdSection = "default threshold settings";
constexpr const char* kNotificationSection = "default notification settings";
constexpr const char* kGeneralSection = "general";

// Reads longer than the value limit, so that a longer value is seen, not cut.
constexpr DWORD kReadBufferSize = 4096;

// One row of the key table. Exactly one of the four member pointers is set in a row, and it
// decides both the destination and the conversion; level_index counts only together with level.
// ReadQuotaSettings treats a row with no wide, number or level as text, so a new row without a
// text pointer either would dereference null.
struct SettingKey {
  const char* section;
  const char* key;
  int64_t QuotaSettings::*wide = nullptr;    // "%I64d"
  int32_t QuotaSettings::*number = nullptr;  // decimal-integer rule
  int32_t (QuotaSettings::*level)[3] = nullptr;
  int level_index = 0;
  std::string QuotaSettings::*text = nullptr;
};

using S = QuotaSettings;

// The required keys in the order they are read (and reported when missing).
const SettingKey kKeys[] = {
    {kQuotaSection, "Quota", &S::quota},
    {kQuotaSection, "AccessModel", nullptr, &S::access_mode},
    {kQuotaSection, "IncludeSubs", nullptr, &S::include_subs},
    {kQuotaSection, "Interval", nullptr, &S::interval},
    {kQuotaSection, "Enabled", nullptr, &S::enabled},
    {kQuotaSection, "ObjectType", nullptr, &S::object_type},
    {kThresholdSection, "Level1Enabled", nullptr, nullptr, &S::level_enabled, 0},
    {kThresholdSection, "Level2Enabled", nullptr, nullptr, &S::level_enabled, 1},
    {kThresholdSection, "Level3Enabled", nullptr, nullptr, &S::level_enabled, 2},
    {kThresholdSection, "Level1Threshold", nullptr, nullptr, &S::level_threshold, 0},
    {kThresholdSection, "Level2Threshold", nullptr, nullptr, &S::level_threshold, 1},
    {kThresholdSection, "Level3Threshold", nullptr, nullptr, &S::level_threshold, 2},
    {kThresholdSection, "Level1Action", nullptr, nullptr, &S::level_action, 0},
    {kThresholdSection, "Level2Action", nullptr, nullptr, &S::level_action, 1},
    {kThresholdSection, "Level3Action", nullptr, nullptr, &S::level_action, 2},
    {kThresholdSection, "Level1UserNotify", nullptr, nullptr, &S::level_user_notify, 0},
    {kThresholdSection, "Level2UserNotify", nullptr, nullptr, &S::level_user_notify, 1},
    {kThresholdSection, "Level3UserNotify", nullptr, nullptr, &S::level_user_notify, 2},
    {kThresholdSection, "Level1AdminNotify", nullptr, nullptr, &S::level_admin_notify, 0},
    {kThresholdSection, "Level2AdminNotify", nullptr, nullptr, &S::level_admin_notify, 1},
    {kThresholdSection, "Level3AdminNotify", nullptr, nullptr, &S::level_admin_notify, 2},
    {kNotificationSection, "UserExec", nullptr, nullptr, nullptr, 0, &S::user_exec},
    {kNotificationSection, "UserExecParams", nullptr, nullptr, nullptr, 0, &S::user_exec_params},
    {kNotificationSection, "AdminExec", nullptr, nullptr, nullptr, 0, &S::admin_exec},
    {kNotificationSection, "AdminExecParams", nullptr, nullptr, nullptr, 0, &S::admin_exec_params},
    {kNotificationSection, "UserPopUp", nullptr, nullptr, nullptr, 0, &S::user_popup},
    {kNotificationSection, "UserMail", nullptr, nullptr, nullptr, 0, &S::user_mail},
    {kNotificationSection, "AdminPopup", nullptr, nullptr, nullptr, 0, &S::admin_popup},
    {kNotificationSection, "AdminMail", nullptr, nullptr, nullptr, 0, &S::admin_mail},
};

// Returns the value, or the fallback when the section or key is absent. The profile call returns
// the number of characters copied without the NUL, so resizing to it removes the zero padding and
// leaves a string whose size is the value's length.
std::string ReadValue(const std::string& path, const char* section, const char* key,
                      const char* fallback) {
  std::string buffer(kReadBufferSize, '\0');
  DWORD n = GetPrivateProfileStringA(section, key, fallback, buffer.data(), kReadBufferSize,
                                     path.c_str());
  buffer.resize(n);
  return buffer;
}

}  // namespace

// Members are stored as the loop goes, so after a failure the settings hold the values of the keys
// before the failing one. On success bad_key is not touched.
SettingsStatus ReadQuotaSettings(const std::string& path, QuotaSettings* settings,
                                 std::string* bad_key) {
  for (const SettingKey& k : kKeys) {
    // The marker is passed as the fallback, so an absent key and a key whose text is the marker
    // cannot be told apart, and both end as kMissingKey. A key that is present but empty reads as
    // an empty string and passes this test.
    std::string value = ReadValue(path, k.section, k.key, kMissingKeyMarker);
    if (value == kMissingKeyMarker) {
      *bad_key = k.key;
      return SettingsStatus::kMissingKey;
    }
    // A value of 254 characters passes and one of 255 is refused. The check stands before the
    // conversions, so it applies to numbers as well as texts.
    if (value.size() > kMaxSettingLength) {
      *bad_key = k.key;
      return SettingsStatus::kTooLong;
    }
    if (k.wide != nullptr) {
      // "5G", "5,000,000" or no number at all is refused rather than read as
      // its leading digits (a quota of 5 bytes) or as 0; the profile reader
      // has trimmed the value's blanks.
      size_t end = 0;
      int64_t quota = 0;
      // The scan starts at position 0 and moves end past the number. For 5G it stops before the G,
      // so end is 1 while the size is 2 and the value is refused.
      if (!ScanInt64At(value, &end, &quota) || end != value.size()) {
        *bad_key = k.key;
        return SettingsStatus::kNotANumber;
      }
      settings->*k.wide = quota;
    } else if (k.number != nullptr) {
      // DecimalInt reports no failure here, so the quota is the one key that can end in
      // kNotANumber.
      settings->*k.number = DecimalInt(value);
    } else if (k.level != nullptr) {
      (settings->*k.level)[k.level_index] = DecimalInt(value);
    } else if (!value.empty()) {
      // An empty value leaves the member as the caller passed it. With freshly made settings that
      // is the empty string, so the result is the same as storing it.
      settings->*k.text = value;
    }
  }
  return SettingsStatus::kOk;
}

// The fallback 0 goes through the same conversion as a real value, so an absent key gives 0
// without a separate branch. No length limit is applied to this key.
int32_t ReadTestObjectExist(const std::string& path) {
  return DecimalInt(ReadValue(path, kGeneralSection, "TestObjectExist", "0"));
}

namespace {

// Copies the NUL too, so the field must have room for text.size() + 1 bytes, at most 255 for a
// value within the limit.
void CopyText(const std::string& text, char* field) {
  // Values are at most kMaxSettingLength characters: they always fit.
  std::memcpy(field, text.c_str(), text.size() + 1);
}

}  // namespace

void FillQuotaRecord(const QuotaSettings& settings, QuotaRecord* record) {
  // Clearing first gives the members not assigned below, such as Status and Editor, their zero or
  // empty value, whatever the caller's memory held.
  std::memset(record, 0, sizeof *record);
  record->Quota = static_cast<uint64_t>(settings.quota);
  // Here only 1 switches the flag on, so 2 gives 0. The level flags below follow another rule,
  // where 2 or -1 gives 1.
  record->IncludeSubs = settings.include_subs == 1 ? 1 : 0;
  record->Enabled = settings.enabled == 1 ? 1 : 0;
  record->AccessMode = static_cast<uint32_t>(settings.access_mode);
  record->PollInterval = static_cast<uint32_t>(settings.interval);
  record->ObjectType = static_cast<uint32_t>(settings.object_type);
  for (int i = 0; i < 3; ++i) {
    ZVLevel& level = record->Level[i];
    level.Enabled = settings.level_enabled[i] != 0 ? 1 : 0;
    // The inner cast comes first so that a negative threshold is read as unsigned: -1 becomes
    // 4294967295.0. Converting the signed value directly would give -1.0.
    level.Threshold = static_cast<double>(static_cast<uint32_t>(settings.level_threshold[i]));
    level.Action = static_cast<uint32_t>(settings.level_action[i]);
    level.UserNotify = static_cast<uint32_t>(settings.level_user_notify[i]);
    level.AdminNotify = static_cast<uint32_t>(settings.level_admin_notify[i]);
  }
  // The popup recipients go to the record's Machine fields, and the mail recipients to its
  // MailAddress fields.
  CopyText(settings.user_popup, record->UserMachine);
  CopyText(settings.user_mail, record->UserMailAddress);
  CopyText(settings.admin_popup, record->AdminMachine);
  CopyText(settings.admin_mail, record->AdminMailAddress);
  CopyText(settings.user_exec, record->UserExecName);
  CopyText(settings.user_exec_params, record->UserExecParams);
  CopyText(settings.admin_exec, record->AdminExecName);
  CopyText(settings.admin_exec_params, record->AdminExecParams);
}

}  // namespace zarvel::admin
