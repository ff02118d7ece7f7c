#include "platform/store/postgres_failure.h"

#include <libpq-fe.h>

namespace zarvel::host {
namespace {

constexpr char kHidden[] = "***";

// The first line of libpq's MESSAGE, without trailing blanks.
std::string FirstLine(const char* message) {
  std::string line = message == nullptr ? "" : message;
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// Replaces the value of every "password=" parameter of the query of LOCATOR.
std::string HideQueryPasswords(std::string locator) {
  const size_t query = locator.find('?');
  if (query == std::string::npos) return locator;
  const std::string key = "password=";
  for (size_t at = query + 1; at < locator.size();) {
    size_t end = locator.find('&', at);
    if (end == std::string::npos) end = locator.size();
    if (locator.compare(at, key.size(), key) == 0) {
      locator.replace(at + key.size(), end - at - key.size(), kHidden);
      end = at + key.size() + sizeof kHidden - 1;
    }
    at = end + 1;
  }
  return locator;
}

}  // namespace

std::string LocatorForDisplay(const std::string& locator) {
  const size_t scheme = locator.find("://");
  if (scheme == std::string::npos) return locator;
  std::string shown = locator;
  const size_t authority = scheme + 3;
  size_t authority_end = shown.find_first_of("/?", authority);
  if (authority_end == std::string::npos) authority_end = shown.size();
  const size_t at = shown.rfind('@', authority_end - 1);
  if (at != std::string::npos && at >= authority) {
    const size_t colon = shown.find(':', authority);
    if (colon != std::string::npos && colon < at)
      shown.replace(colon + 1, at - colon - 1, kHidden);
  }
  return HideQueryPasswords(shown);
}

StoreFailureReport DiagnosePostgresFailure(const std::string& locator, DWORD error) {
  StoreFailureReport report{StoreFailure::kOther, locator, ""};
  PGconn* conn = PQconnectdb(locator.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    report.failure = StoreFailure::kUnreachable;
    std::string why = FirstLine(PQerrorMessage(conn));
    report.reason = "the database cannot be reached" + (why.empty() ? "" : ": " + why);
  } else if (error == ERROR_ACCESS_DENIED) {
    report.failure = StoreFailure::kNoPermission;
    report.reason = "permission denied";
  } else if (error == ERROR_BADDB) {
    report.failure = StoreFailure::kUnknownSchema;
    report.reason =
        "the database holds no store of this version (a member of zarvel_write makes one on "
        "first use)";
  } else {
    report.reason = "error " + std::to_string(error);
  }
  PQfinish(conn);
  return report;
}

}  // namespace zarvel::host
