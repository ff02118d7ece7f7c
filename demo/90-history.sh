# Usage history: zvservice on the file server ARCHIVE measures three project
# directories while they change; its clock runs 86,400 times faster, starting
# ten days ago (ZARVEL_CLOCK_SCALE, ZARVEL_CLOCK_START), so that ten seconds of
# the demo are the ten days of history up to now. Then zvctl prints one object's history,
# forecasts when each is full, and writes the usage report page.
set -euo pipefail
disk="$ZARVEL_DEMO_DIR/archive-e"
mkdir -p "$disk/Projects/Atlas" "$disk/Projects/Borealis" "$disk/Projects/Cygnus"
zvhost machine add ARCHIVE
zvhost install ARCHIVE
zvhost disk add ARCHIVE E "$disk"
zvexample ARCHIVE set quota 'E:\Projects\Atlas' Quota=8000000 L1-Enabled=1 L1-Threshold=75 >/dev/null
zvexample ARCHIVE set quota 'E:\Projects\Borealis' Quota=4000000 >/dev/null
zvexample ARCHIVE set quota 'E:\Projects\Cygnus' Quota=2000000 >/dev/null
head -c 1500000 /dev/zero >"$disk/Projects/Borealis/steady.bin"
head -c 200000 /dev/zero >"$disk/Projects/Cygnus/start.bin"

pids=()
trap 'kill -TERM "${pids[@]}" 2>/dev/null || true; wait' EXIT
begun=$(date +%s)
start=$(( begun - 10 * 86400 ))
ZARVEL_CLOCK_SCALE=86400 ZARVEL_CLOCK_START=$start \
  zvservice --machine ARCHIVE --interval 100 >"$ZARVEL_DEMO_DIR/zvservice-ARCHIVE.out" 2>&1 &
pids+=($!)
echo "zvservice measures ARCHIVE every 100 ms (2.4 hours of its clock) for 10 seconds:"
echo "Atlas grows by about 150 kB a day, Borealis stays, Cygnus grows by about 60 kB a day"
while [ "$(date +%s)" -lt $(( begun + 10 )) ]; do
  head -c 35000 /dev/zero >>"$disk/Projects/Atlas/data.bin"
  head -c 14000 /dev/zero >>"$disk/Projects/Cygnus/data.bin"
  sleep 0.2
done
kill -TERM "${pids[@]}"
wait
trap - EXIT

echo "--- zvctl history ARCHIVE 'E:\\Projects\\Atlas' (the last lines)"
zvctl history ARCHIVE 'E:\Projects\Atlas' | tail -6
echo "--- zvctl list ARCHIVE: FULL IN is the trend of the last 7 days"
zvctl list ARCHIVE
echo "--- zvctl show ARCHIVE 'E:\\Projects\\Atlas' --json: the forecasts"
zvctl show ARCHIVE 'E:\Projects\Atlas' --json | grep -E '"(full_in|full_at|level1_at)"'

report="${ZARVEL_DEMO_REPORT:-${TMPDIR:-/tmp}/zarvel-usage-report.html}"
echo "--- zvctl report --html $report STORE1 FILER ARCHIVE"
zvctl report --html "$report" STORE1 FILER ARCHIVE
echo "The usage report is in $report: open it in a browser."
