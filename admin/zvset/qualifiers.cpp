#include "admin/zvset/qualifiers.h"

#include "admin/decimal_text.h"

#include <string_view>

namespace zarvel::admin {
namespace {

constexpr const char* kIllegal = "Illegal Parameter: ";
constexpr const char* kUnterminated = "Missing termination character (') in: ";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The value of a quoted qualifier whose text starts after the opening quote at
// ARGS[*I]; *I moves onto a consumed second word.
bool QuotedValue(const std::vector<std::string>& args, size_t* i, size_t prefix_length,
                 std::string* value) {
  const std::string& arg = args[*i];
  std::string rest = arg.substr(prefix_length);
  size_t close = rest.find('\'');
  if (close != std::string::npos) {
    *value = rest.substr(0, close);
    return true;
  }
  if (*i + 1 < args.size()) {
    const std::string& next = args[*i + 1];
    if (!next.empty() && next[0] != '\\' && next.find('\'') != std::string::npos) {
      *value = rest + " " + next.substr(0, next.size() - 1);
      ++*i;
      return true;
    }
  }
  return false;
}

// True when TEXT, after two optional leading backslashes, is a computer name: no
// blank, control character or any of \ / : * ? " < > | (which no computer name
// holds), so that nothing stands after the name.
bool IsComputerName(std::string_view text) {
  if (text.substr(0, 2) == "\\\\") text.remove_prefix(2);
  if (text.empty()) return false;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7F || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

}  // namespace

bool ParseQualifiers(const std::vector<std::string>& args, Qualifiers* out, std::string* message) {
  struct TextQualifier {
    const char* prefix;
    bool quoted;
    std::optional<std::string> Qualifiers::*field;
    size_t max_length;
  };
  const TextQualifier texts[] = {
      {"/UP=", false, &Qualifiers::user_popup, kMaxRecipientLength},
      {"/UM='", true, &Qualifiers::user_mail, kMaxRecipientLength},
      {"/AP=", false, &Qualifiers::admin_popup, kMaxRecipientLength},
      {"/AM='", true, &Qualifiers::admin_mail, kMaxRecipientLength},
      {"/TC=", false, &Qualifiers::target, kMaxTargetLength},
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < kMinQualifierLength) {
      *message = kIllegal + arg;
      return false;
    }
    if (StartsWith(arg, "/QS=")) {
      // A number with anything after it ("5G", "5,000,000") is refused rather
      // than read as its leading digits; a value with no number at all leaves
      // the file's quota.
      std::string_view text = std::string_view(arg).substr(4);
      size_t end = 0;
      int64_t quota = 0;
      if (!ScanInt64At(text, &end, &quota)) continue;
      if (end != text.size()) {
        *message = kIllegal + arg;
        return false;
      }
      out->quota = quota;
      continue;
    }
    for (const TextQualifier& q : texts) {
      if (!StartsWith(arg, q.prefix)) continue;
      size_t prefix_length = std::char_traits<char>::length(q.prefix);
      std::string value;
      if (q.quoted) {
        if (!QuotedValue(args, &i, prefix_length, &value)) {
          *message = kUnterminated + arg;
          return false;
        }
      } else {
        value = arg.substr(prefix_length);
      }
      if (value.size() > q.max_length ||
          (q.field == &Qualifiers::target && !IsComputerName(value))) {
        *message = kIllegal + arg;
        return false;
      }
      out->*q.field = value;
      break;
    }
  }
  return true;
}

void ApplyQualifiers(const Qualifiers& q, QuotaSettings* settings) {
  if (q.quota) settings->quota = *q.quota;
  if (q.user_popup) settings->user_popup = *q.user_popup;
  if (q.user_mail) settings->user_mail = *q.user_mail;
  if (q.admin_popup) settings->admin_popup = *q.admin_popup;
  if (q.admin_mail) settings->admin_mail = *q.admin_mail;
}

}  // namespace zarvel::admin
