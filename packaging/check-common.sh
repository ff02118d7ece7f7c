# Sourced by the check-*.sh scripts: strict mode, the source tree, a work
# directory removed at the end, no LD_LIBRARY_PATH (what is checked must find
# its library by itself) and step headings.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d /tmp/zarvel-check-XXXXXX)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH
step() { echo "-- $*"; }
