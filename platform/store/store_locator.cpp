/*
 * Tells a database URI from a file path by its case-sensitive prefix alone, and edits a URI as
 * plain text in two parts, split where the authority ends.
 */
#include "platform/store/store_locator.h"

namespace zarvel::host {

bool IsPostgresLocator(const std::string& locator) {
  return locator.rfind("postgresql://", 0) == 0 || locator.rfind("postgres://", 0) == 0;
}

std::string LocatorForDisplay(const std::string& locator) {
  if (!IsPostgresLocator(locator)) return locator;
  const size_t authority = locator.find("://") + 3;
  const size_t authority_end = locator.find_first_of("/?", authority);
  std::string head = locator.substr(0, authority_end);
  std::string rest = authority_end == std::string::npos ? "" : locator.substr(authority_end);
  // user:password@host: the password goes.
  const size_t at = head.rfind('@');
  if (at != std::string::npos && at > authority) {
    // Starting at the authority skips the scheme's own colon; a colon past the '@' belongs to the
    // port, so user@host:5432 stays whole.
    const size_t colon = head.find(':', authority);
    if (colon != std::string::npos && colon < at) head.erase(colon, at - colon);
  }
  // ...?password=...&...: so does that parameter.
  const size_t query = rest.find('?');
  if (query == std::string::npos) return head.append(rest);
  std::string kept = rest.substr(0, query);
  char separator = '?';
  size_t from = query + 1;
  while (from <= rest.size()) {
    size_t end = rest.find('&', from);
    if (end == std::string::npos) end = rest.size();
    std::string parameter = rest.substr(from, end - from);
    if (!parameter.empty() && parameter.rfind("password=", 0) != 0) {
      // The '?' is written only with the first parameter kept: ?password=x&a=1 becomes ?a=1, and
      // ?password=x leaves nothing.
      kept += separator;
      kept += parameter;
      separator = '&';
    }
    // After the last parameter this is rest.size() + 1, which ends the loop.
    from = end + 1;
  }
  return head.append(kept);
}

}  // namespace zarvel::host
