# zvctl, the administrator's front end: the definitions as a table and as
# JSON, a change in units, and a fleet file planned, applied and planned again.
set -euo pipefail
examples="$(cd "$(dirname "$0")/../examples" && pwd)"
work="$ZARVEL_DEMO_DIR/zvctl"
mkdir -p "$work/home/alice" "$work/home/bob" "$work/home/carol"
# Drive V: of STORE1 holds the home directories the fleet file names.
zvhost disk add STORE1 V "$work"

echo "--- zvctl status"
zvctl status STORE1 STORE2

echo "--- zvctl plan examples/fleet.toml (exit status 3: there is something to do)"
zvctl plan "$examples/fleet.toml" || echo "(exit status $?)"

echo "--- zvctl apply examples/fleet.toml"
zvctl apply "$examples/fleet.toml"

echo "--- zvctl plan examples/fleet.toml again: nothing left to do"
zvctl plan "$examples/fleet.toml"

echo "--- zvctl set STORE1 'V:\\Home\\bob' Quota=7.5GiB L1-Threshold=85%"
zvctl set STORE1 'V:\Home\bob' Quota=7.5GiB L1-Threshold=85%

echo "--- zvctl drift examples/fleet.toml (bob has drifted)"
zvctl drift "$examples/fleet.toml" || echo "(exit status $?)"

echo "--- zvctl list STORE1 'V:\\Home\\*'"
zvctl list STORE1 'V:\Home\*'

echo "--- zvctl show STORE1 'V:\\Home\\alice' --json | head"
zvctl show STORE1 'V:\Home\alice' --json | head -12
