// The recipient populate utilities' arguments and their recipient rule: the
// user's recipient of a quota on a home directory is the directory's own name,
// the rightmost component of the quota's path.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zarvel::admin {

// zvpopfill / zvmailfill [-N] [path]: "-N" or "-n" first sets only_if_empty and
// makes the second argument the path filter, whatever it holds; otherwise the
// first argument is the path filter and a second one counts only when it is
// "-N" or "-n". Further arguments are ignored.
struct FillArguments {
  bool only_if_empty = false;
  std::optional<std::string> path_filter;
};
FillArguments ParseFillArguments(const std::vector<std::string>& args);

// The longest recipient, separator included.
constexpr size_t kMaxRecipientWithSeparator = 512;

// The recipient for the quota LOWER_NAME (already lower-cased), or nothing:
// with FILTER (lower-cased) the name must begin with it in either slash form;
// one trailing separator is dropped; the recipient is what follows the last
// backslash, or when there is none the last forward slash, and with its
// separator must not exceed kMaxRecipientWithSeparator characters.
std::optional<std::string> FindRecipient(const std::string& lower_name,
                                         const std::optional<std::string>& filter);

}  // namespace zarvel::admin
