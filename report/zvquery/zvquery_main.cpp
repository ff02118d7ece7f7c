// zvquery: the quota limit, current size and percentage used of the quota
// objects of one server that match a name or a prefix pattern.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "platform/store/store_failure.h"
#include "platform/text/text.h"
#include "report/banner.h"
#include "report/counter_reader.h"
#include "report/csv_field.h"

namespace {

using zarvel::report::QuotaUsage;

constexpr const char* kUsage[] = {
    "\n\nZarvel(TM) Quota Query Utility V4.1E.\n",
    nullptr,  // the rights notice, on a line of its own
    "-----------------------------------------------\n",
    "Queries the quota and current size on a defined quota object.",
    "\n\nUsage:\tZVQUERY  server_name  quota_object [/C]",
    "\n\nExamples of usage:    ZVQUERY  STORE2  D:\\Users\\DEP1* \n\n",
    "                      ZVQUERY  STORE2  D:\\Users\\Guest  /C\n\n",
    "\nSupply the optional /C switch to output data comma separated.\n",
};
// The sizes are passed as text because CounterText has already chosen between signed and unsigned;
// %llu matches the type PercentUsed returns.
constexpr const char* kLabelled =
    "\nObject\t: %s\nQuota\t: %s Bytes\nCurrent\t: %s Bytes\nUsed%%\t: %llu %%\n";
constexpr const char* kCommaHeader = "\nObject, Quota, Current Size, Percent Used";
// The line feed leads each line, so the last line is ended by the one that opens kSummary.
constexpr const char* kCommaLine = "\n%s, %s, %s, %llu";
constexpr const char* kSummary =
    "\n----------------------------------------------------------\nReported %d quota(s) of %d "
    "available quota(s) on %s.\n";
constexpr size_t kMaxServer = 55;
constexpr size_t kMaxPattern = 599;

// CURRENT x 100 / QUOTA from the unsigned values, truncated, without overflow
// (saturated in the unlikely case that it does not fit); 0 when either is 0.
unsigned long long PercentUsed(ULONGLONG current, ULONGLONG quota) {
  if (quota == 0 || current == 0) return 0;
  // The cast comes before the multiplication, so the product is formed in 128 bits. 25400 of 80000
  // gives 2540000 / 80000, which is 31.
  unsigned __int128 percent = static_cast<unsigned __int128>(current) * 100 / quota;
  constexpr unsigned long long kMax = std::numeric_limits<unsigned long long>::max();
  return percent > kMax ? kMax : static_cast<unsigned long long>(percent);
}

// main fills in the names and modes first; Take then runs once per instance handed over and
// updates the counts, which main reads for the summary and the exit code.
struct Query {
  std::string server;
  std::string pattern;
  bool prefix_mode = false;
  // Length of the pattern without its star; used only in prefix mode.
  size_t prefix_length = 0;
  bool comma_mode = false;
  int available_count = 0;
  int reported_count = 0;

  bool Matches(std::string_view object) const {
    if (prefix_mode) {
      // The pattern "*" has an empty prefix and matches every object.
      if (prefix_length == 0) return true;
      return zarvel::host::StartsWithNoCase(object, std::string_view(pattern).substr(0, prefix_length));
    }
    return zarvel::host::EqualNoCase(object, pattern);
  }

  void Take(const QuotaUsage& usage) {
    // Counted before the match is tested, so that the summary can set reported against available
    // objects.
    ++available_count;
    unsigned long long percent = PercentUsed(usage.current_size.value, usage.quota.value);
    if (!Matches(usage.object)) return;
    std::string quota = zarvel::report::CounterText(usage.quota);
    std::string current = zarvel::report::CounterText(usage.current_size);
    if (comma_mode) {
      // The header waits for the first match, so a query without one prints no header. The count
      // must therefore be raised after this test.
      if (reported_count == 0) std::printf("%s", kCommaHeader);
      std::printf(kCommaLine, zarvel::report::CsvField(usage.object).c_str(), quota.c_str(),
                  current.c_str(), percent);
    } else {
      std::printf(kLabelled, usage.object, quota.c_str(), current.c_str(), percent);
    }
    ++reported_count;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    zarvel::report::PrintUsage(kUsage);
    return 0;
  }
  zarvel::host::SayIfStoreUnusable("zvquery");  // no figures then: the exit code is 2
  Query query;
  // The switch is found at any position but not removed, so the server and the object must still
  // be the first two arguments.
  for (int i = 1; i < argc; ++i)
    if (zarvel::host::EqualNoCase(argv[i], "/C")) query.comma_mode = true;
  query.server = std::string(argv[1]).substr(0, zarvel::host::WholeCharsWithin(argv[1], kMaxServer));
  query.pattern = std::string(argv[2]).substr(0, kMaxPattern);
  // The star is looked for after the cut and only at the end; elsewhere it is an ordinary
  // character. D:\Users\DEP1* has 14 characters, so its prefix length is 13. back() must not be
  // called on an empty string.
  if (!query.pattern.empty() && query.pattern.back() == '*') {
    query.prefix_mode = true;
    query.prefix_length = query.pattern.size() - 1;
  }
  zarvel::report::ReadQuotaCounters(query.server.c_str(),
                                    [&](const QuotaUsage& usage, HKEY) { query.Take(usage); });
  std::printf(kSummary, query.reported_count, query.available_count, query.server.c_str());
  // Called on its own line because inside the return expression || would skip it, and its message,
  // when nothing was reported.
  const bool store_failed = zarvel::host::SayIfStoreFailed("zvquery");
  return query.reported_count == 0 || store_failed ? 2 : 0;
}
