# Enforcement: zvservice on the file server FILER measures Ann's directory while
# it grows past level 1 (75 %) and level 2 (90 %) of its quota. Each level fires
# once: a popup on Ann's machine ANNPC, where zvmessenger runs, and a mail to her
# address, received by an SMTP server on loopback (python3-aiosmtpd). The
# definition's Status follows the highest level crossed.
set -euo pipefail
disk="$ZARVEL_DEMO_DIR/filer-d"
ann="$disk/Users/Ann"
mkdir -p "$ann"
zvhost machine add FILER
zvhost install FILER
zvhost machine add ANNPC
zvhost disk add FILER D "$disk"
server_key='HKLM\SOFTWARE\Tarnwick\Zarvel\Server'

pids=()
trap 'kill -TERM "${pids[@]}" 2>/dev/null; wait' EXIT
# Waits up to 10 s until the command "$@" succeeds.
wait_for() {
  for _ in $(seq 1 200); do
    "$@" && return 0
    sleep 0.05
  done
  echo "gave up waiting for: $*" >&2
  return 1
}

maildir="$ZARVEL_DEMO_DIR/maildir"
# Debian's aiosmtpd belongs to the system's Python, whatever python3 PATH finds.
python=/usr/bin/python3
if [ -x "$python" ] && "$python" -c 'import aiosmtpd' 2>/dev/null; then
  port=$((20000 + RANDOM % 20000))
  "$python" -m aiosmtpd -n -l "127.0.0.1:$port" -c aiosmtpd.handlers.Mailbox "$maildir" \
    >"$ZARVEL_DEMO_DIR/smtp.out" 2>&1 &
  pids+=($!)
  smtp_up() { "$python" -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; }
  wait_for smtp_up
  zvhost reg set FILER "$server_key" MailServer REG_SZ "smtp://127.0.0.1:$port"
  zvhost reg set FILER "$server_key" MailFrom REG_SZ quota@filer.example
  echo "SMTP server on 127.0.0.1:$port, delivering into $maildir"
else
  maildir=""
  echo "python3-aiosmtpd is not installed: no mail in this step"
fi

popups="$ZARVEL_DEMO_DIR/popups.txt"
zvmessenger --machine ANNPC >"$popups" 2>"$ZARVEL_DEMO_DIR/zvmessenger.err" &
pids+=($!)
wait_for grep -q serving "$ZARVEL_DEMO_DIR/zvmessenger.err"
zvservice --machine FILER --interval 100 >"$ZARVEL_DEMO_DIR/zvservice-FILER.out" 2>&1 &
pids+=($!)
wait_for grep -q serving "$ZARVEL_DEMO_DIR/zvservice-FILER.out"

zvexample FILER set quota 'D:\Users\Ann' Quota=100000 UserMachine=ANNPC \
  UserMailAddress=ann@example.org L1-Enabled=1 L1-UserNotify=1 \
  L2-Enabled=1 L2-UserNotify=1 L2-Action=0
status() { zvexample FILER get quota 'D:\Users\Ann' | sed -n 's/^  Status: //p'; }
popup_count() { [ "$(wc -l <"$popups")" -ge "$1" ]; }
status_is() { [ "$(status)" = "$1" ]; }

for bytes in 50000 80000 85000 95000; do
  # Written beside and renamed into place: the service never measures a file
  # cut short, which would re-arm the level and fire it again.
  head -c "$bytes" /dev/zero >"$ZARVEL_DEMO_DIR/ann-data.tmp"
  mv "$ZARVEL_DEMO_DIR/ann-data.tmp" "$ann/data"
  case $bytes in
    80000) wait_for popup_count 1 ;;
    95000) wait_for popup_count 2 ;;
    *) wait_for sh -c "zvquery FILER 'D:\\Users\\Ann' /C | grep -q ', $bytes,'" ;;
  esac
  level=$(status)
  echo "Ann's directory holds $bytes of 100000 bytes: Status $level, $(wc -l <"$popups") popup(s)"
done
wait_for status_is 2

echo
echo "zvmessenger on ANNPC (time, sender, text):"
cat "$popups"
if [ -n "$maildir" ]; then
  mail_count() { [ "$(find "$maildir/new" -type f 2>/dev/null | wc -l)" -ge 2 ]; }
  wait_for mail_count
  echo
  echo "The mails Ann received (headers and text):"
  for level in 1 2; do
    mail=$(grep -l "^Subject: Quota level $level " "$maildir"/new/*)
    grep -E '^(From|To|Subject|Date|Message-ID): ' "$mail"
    sed -n '/^\r\{0,1\}$/,$p' "$mail" | grep -v '^\r\{0,1\}$'
    echo
  done
fi
