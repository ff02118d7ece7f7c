/*
 * Turns the command line into a mode and a path filter, then derives a recipient from a quota
 * name. ParseFillArguments decides by position, and its filter is passed on to FindRecipient,
 * which lower-cases only the filter and expects the name to be lower case already.
 */
#include "admin/fill/recipient.h"

#include "admin/path_text.h"
#include "platform/text/text.h"

namespace zarvel::admin {
namespace {

bool IsOption(const std::string& arg) { return arg == "-N" || arg == "-n"; }

bool BeginsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

FillArguments ParseFillArguments(const std::vector<std::string>& args) {
  FillArguments out;
  if (args.empty()) return out;
  bool first_is_option = IsOption(args[0]);
  if (first_is_option) {
    out.only_if_empty = true;
  } else {
    out.path_filter = args[0];
  }
  if (args.size() >= 2) {
    if (first_is_option) {
      out.path_filter = args[1];
    } else if (IsOption(args[1])) {
      out.only_if_empty = true;
    }
  }
  return out;
}

std::optional<std::string> FindRecipient(const std::string& lower_name,
                                         const std::optional<std::string>& filter) {
  if (filter) {
    std::string lower_filter = host::LowerCase(*filter);
    std::string slash_filter = WithForwardSlashes(lower_filter);
    if (lower_name.size() < lower_filter.size() ||
        !(BeginsWith(lower_name, lower_filter) || BeginsWith(lower_name, slash_filter)))
      return std::nullopt;
  }
  std::string copy = lower_name;
  // This turns "d:\" into "d:", which has no separator left and so gives no recipient.
  if (!copy.empty() && (copy.back() == '/' || copy.back() == '\\')) copy.pop_back();
  size_t separator = copy.rfind('\\');
  if (separator == std::string::npos) separator = copy.rfind('/');
  if (separator == std::string::npos) return std::nullopt;
  // The difference counts the separator itself, leaving at most 511 characters for the name.
  if (copy.size() - separator > kMaxRecipientWithSeparator) return std::nullopt;
  return copy.substr(separator + 1);
}

}  // namespace zarvel::admin
