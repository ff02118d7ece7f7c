# The inquiry tool: alice's drive H: is connected to the share "users" of STORE2,
# whose disk D: holds her directory; her quota is defined on the administrative
# share \\STORE2\D$\users\alice.
set -euo pipefail
disk="$ZARVEL_DEMO_DIR/store2-d"
mkdir -p "$disk/users/alice/mail" "$disk/users/bob"
head -c 150000 /dev/zero >"$disk/users/alice/report.doc"
head -c 42000 /dev/zero >"$disk/users/alice/mail/inbox.mbx"
head -c 9000 /dev/zero >"$disk/users/bob/notes.txt"
zvhost machine add STORE2 >/dev/null 2>&1 || true
zvhost install STORE2 >/dev/null 2>&1 || true
zvhost disk add STORE2 D "$disk"
zvhost share add STORE2 users "$disk/users"
zvhost drive map H '\\STORE2\users'
# The definition as the definition writer stores it: NAME:TEXT entries, each
# ending in a NUL, and a final NUL.
data=$(printf 'Server:STORE2\0Quota:1048576\0IncludeSubs:1\0UserMachine:alice\0Enabled:1\0\0' |
       od -An -tx1 | tr -d ' \n')
zvhost reg set STORE2 'HKLM\SOFTWARE\Tarnwick\Zarvel\Server\Quotas\//STORE2/D$/users/alice' \
  Data REG_MULTI_SZ "$data"
echo "quota --list (drive, server, quota, used and left bytes):"
quota --list
echo
echo "To open the dialog on this store (run the demo with ZARVEL_DEMO_KEEP=1 to keep it):"
echo "  ZARVEL_STORE=$ZARVEL_STORE ZARVEL_COMPUTERNAME=$ZARVEL_COMPUTERNAME ZARVEL_USERNAME=$ZARVEL_USERNAME $ZARVEL_BIN/quota"
