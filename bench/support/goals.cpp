#include "bench/support/goals.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace zarvel::bench {
namespace {

using S = GoalSense;

// Ratios of time are written so that the figure is the suite's side divided by
// the baseline's, except the "of raw" figures (raw time / suite time: 1 is on
// par, higher is faster).
constexpr Goal kGoals[] = {
    // Host registry against raw SQLite with the store's schema and settings.
    {"registry-set", "RegSetValueExA, raw SQLite time / registry time", S::kAtLeast, 0.5},
    {"registry-query", "RegQueryValueExA, raw SQLite time / registry time", S::kAtLeast, 0.5},
    {"registry-walk", "RegEnumKeyExA walk / one ordered scan", S::kAtMost, 2.0},
    // Definitions on the registry path.
    {"get", "ZVGetQuota, raw SQLite read time / API time", S::kAtLeast, 0.8},
    {"set-new", "ZVSetQuota of a new definition, raw SQLite key and value write time / API time",
     S::kAtLeast, 0.8},
    {"set-existing", "ZVSetQuota of an existing definition, raw SQLite write time / API time",
     S::kAtLeast, 0.8},
    {"count-scale", "ZVGetQuotaCount at 1,000,000 quotas / at 1,000", S::kAtMost, 1.2},
    {"first-scale", "ZVFirstQuota at 1,000,000 quotas / at 1,000", S::kAtMost, 1.2},
    {"next-step", "ZVNextQuota step / RegEnumKeyExA step", S::kAtMost, 2.0},
    // Service mode.
    {"service-round-trip", "ZVGetQuotaCount through zvservice / raw Unix-socket round trip",
     S::kAtMost, 1.5},
    {"service-idle", "idle zvservice, store statements per second", S::kAtMost, 0.0},
    {"service-start", "zvservice with 100,000 quotas, seconds until it serves", S::kAtMost, 0.2},
    {"service-new-definitions",
     "500 new definitions through zvservice, 20,000 stored / none stored", S::kAtMost, 1.2},
    // Reports and transfers.
    {"report-statements", "zvreport, store statements per server", S::kAtMost, 5.0},
    {"report-time", "zvreport / the \"Global\" reads alone", S::kAtMost, 1.2},
    {"report-postgres-round-trips", "zvreport on PostgreSQL, round trips per 100 servers",
     S::kAtMost, 3.0},
    {"export", "ZVExportQuotas / the ZVGetQuota calls and enumeration it makes", S::kAtMost,
     1.3},
    {"import", "ZVImportQuotas / the ZVSetQuota calls it makes", S::kAtMost, 1.3},
    {"zvimport", "zvimport / a C program making the same ZVSetQuota calls", S::kAtMost, 1.3},
    // zvctl against a C program making the library calls it needs.
    {"zvctl-plan", "zvctl plan of an agreeing fleet file / its ZVGetQuota calls", S::kAtMost,
     1.3},
    {"zvctl-list", "zvctl list --json / enumerating and getting the definitions", S::kAtMost,
     1.3},
    // Measuring and text forms.
    {"measure", "MeasureUsedBytes / du -sb of the same tree", S::kAtMost, 1.2},
    {"tree-walk", "MeasureTree walking / du -sb of the same tree", S::kAtMost, 1.1},
    {"quota-group-read", "MeasureTree walking a btrfs subvolume / reading its quota group",
     S::kAtLeast, 100.0},
    // Enforcement: an idle service with 1,000 definitions at --interval 10000.
    {"enforce-idle-cpu", "idle zvservice, 1,000 definitions, CPU seconds per minute", S::kAtMost,
     1.0},
    {"enforce-idle-statements", "idle zvservice, 1,000 definitions, store statements per second",
     S::kAtMost, 1.0},
    // Usage history (bench/history_bench.cpp, bench/zvctl_report_bench.cpp).
    {"history-write", "a round's samples, history write / one batched raw SQLite insert",
     S::kAtMost, 1.2},
    {"history-read", "one definition's samples, history read / one raw SQLite query",
     S::kAtMost, 2.0},
    {"history-report", "zvctl report --html / the ZVGetQuota calls it needs", S::kAtMost, 1.5},
    // The store on PostgreSQL against raw libpq sending the store's statements
    // (bench/postgres_definitions_bench.cpp), and idle services on one
    // PostgreSQL (bench/postgres_idle_bench.cpp).
    {"pg-get", "ZVGetQuota on PostgreSQL, raw libpq time / API time", S::kAtLeast, 0.8},
    {"pg-set-new", "ZVSetQuota of a new definition on PostgreSQL, raw libpq time / API time",
     S::kAtLeast, 0.8},
    {"pg-set-existing",
     "ZVSetQuota of an existing definition on PostgreSQL, raw libpq time / API time", S::kAtLeast,
     0.8},
    {"pg-idle-services", "100 idle zvservice on one PostgreSQL, statements per second",
     S::kAtMost, 0.0},
    {"datatype-integer", "integer text forms / snprintf and strtoul", S::kAtMost, 1.0},
    {"datatype-real", "real text forms / snprintf and strtod", S::kAtMost, 1.5},
};

}  // namespace

const Goal& FindGoal(std::string_view id) {
  for (const Goal& goal : kGoals)
    if (id == goal.id) return goal;
  std::fprintf(stderr, "benchmark: no goal named %.*s\n", static_cast<int>(id.size()), id.data());
  std::abort();
}

bool Meets(const Goal& goal, double figure) {
  return goal.sense == GoalSense::kAtLeast ? figure >= goal.target : figure <= goal.target;
}

}  // namespace zarvel::bench
