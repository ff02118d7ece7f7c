#!/usr/bin/env bash
# The registry benchmark (ASCII names) of this build and of an earlier release,
# run in turns on the same machine, with the median of each ratio of both and
# the change: set and query against raw SQLite, and the walk against the scan.
# The goal: no ratio more than 5% worse than the earlier release's.
#   bench/registry_against_release.sh EARLIER_BIN [ROUNDS [VALUES [SUBKEYS]]]
# EARLIER_BIN is the bin folder of a build of the earlier release (the two-build
# comparison of a change of the fold, for instance).
set -euo pipefail
earlier=$1
rounds=${2:-3}
shift $(($# < 2 ? $# : 2))
this=$(cd "$(dirname "$0")/.." && pwd)/build/bin
out=$(mktemp -d /tmp/zarvel-registry-against-XXXXXX)
trap 'rm -rf "$out"' EXIT
for ((i = 0; i < rounds; ++i)); do
  "$earlier/registry_bench" "$@" >>"$out/earlier"
  "$this/registry_bench" "$@" >>"$out/this"
done
# The median of the ratios on the lines starting with WHAT.
median() {
  awk -v what="$1" '$1 == what { for (i = 1; i <= NF; ++i) if ($i == "ratio" || $i == "walk/scan") print $(i + 1) }' "$2" |
    sort -g | awk '{ v[n++] = $1 } END { print (n % 2) ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2 }'
}
printf '%-6s %10s %10s %8s\n' ratio earlier this change
for what in set query enum; do
  e=$(median "$what" "$out/earlier")
  t=$(median "$what" "$out/this")
  # For set and query higher is better; for the walk/scan lower is.
  awk -v w="$what" -v e="$e" -v t="$t" 'BEGIN {
    change = (w == "enum") ? (e / t - 1) * 100 : (t / e - 1) * 100
    printf "%-6s %10.2f %10.2f %+7.1f%%%s\n", w, e, t, change, change < -5 ? "  (more than 5% worse)" : "" }'
done
