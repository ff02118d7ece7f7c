#!/bin/sh
# check-man-pages.sh MAN PAGE...: renders every PAGE with `MAN --warnings -l`
# and fails when one is missing or man or groff has anything to say about it.
set -u
man=$1
shift
[ $# -gt 0 ] || { echo "check-man-pages: no pages given" >&2; exit 1; }
status=0
for page in "$@"; do
  if [ ! -s "$page" ]; then
    echo "$page: missing or empty" >&2
    status=1
    continue
  fi
  complaints=$(MANWIDTH=80 LC_ALL=C.UTF-8 "$man" --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  if [ -n "$complaints" ]; then
    printf '%s:\n%s\n' "$page" "$complaints" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "$# man pages render without warnings"
exit $status
