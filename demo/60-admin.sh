# The administration utilities on STORE1 (the local computer of the demo): a bulk
# import, one quota from SETTINGS.DEF, the user recipients filled from the
# directory names, and a prefix deleted.
set -euo pipefail
examples="$(cd "$(dirname "$0")/../examples" && pwd)"
work="$ZARVEL_DEMO_DIR/admin"
mkdir -p "$work/disk/Users/Staff" "$work/disk/Users/Alice" "$work/disk/Temp"
cd "$work"
# Drive U: of STORE1 is the directory disk/.
zvhost disk add STORE1 U "$work/disk"

echo "--- zvimport STORE1 < examples/quotas.csv (warns, waits 10 s scaled)"
zvimport STORE1 < "$examples/quotas.csv"

echo "--- zvset 'U:\\Users\\Staff' with examples/SETTINGS.DEF"
cp "$examples/SETTINGS.DEF" settings.def
zvset 'U:\Users\Staff' /QS=7500000 /UP=STAFF "/AM='Mail" "Desk'"
zvset 'U:\Users\Nobody' || printf '\n(exit status %d: TestObjectExist=1 and no such directory)\n' "$?"

echo "--- zvpopfill 'U:\\USERS', answering y"
echo y | zvpopfill 'U:\USERS'
echo
echo "--- zvmailfill -N, answering y"
echo y | zvmailfill -N
echo

echo "--- zvdelete STORE1 'U:\\TEMP\\*'"
zvdelete STORE1 'U:\TEMP\*'
echo
echo "delete.tmp:"
cat delete.tmp
zvhost reg query STORE1 'HKLM\SOFTWARE\Tarnwick\Zarvel\Server\Quotas'
