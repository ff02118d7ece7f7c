# Optional: the fleet on PostgreSQL (docs/fleet.md). Where PostgreSQL is
# installed, a throwaway cluster (tests/support/postgres_fixture.sh: a Unix
# socket only, the roles zarvel_write and zarvel_read) holds the store of two
# file servers served on two "hosts" (ZARVEL_HOST fs1 and fs2): each host's
# zvservice serves its machine on its Unix socket and over TCP with TLS (on
# loopback here), and zvset on fs1 writes through fs2's service. Where
# PostgreSQL is missing the step says so and ends.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if ! ls -d /usr/lib/postgresql/*/bin >/dev/null 2>&1; then
  echo "PostgreSQL is not installed: this step is left out (apt install postgresql)"
  exit 0
fi
cluster="$ZARVEL_DEMO_DIR/postgres"
pids=()
finish() {
  [ ${#pids[@]} -eq 0 ] || { kill -TERM "${pids[@]}" 2>/dev/null; wait "${pids[@]}" 2>/dev/null; }
  sh "$root/tests/support/postgres_fixture.sh" stop "$cluster"
}
trap finish EXIT
sh "$root/tests/support/postgres_fixture.sh" start "$cluster"
if [ ! -s "$cluster/locator" ]; then
  echo "No PostgreSQL cluster could be started: this step is left out"
  exit 0
fi
# The whole fleet in the schema "fleet" of the cluster's database "zarvel".
ZARVEL_STORE="$(cat "$cluster/locator")&options=-csearch_path%3Dfleet"
export ZARVEL_STORE ZARVEL_PIPE_LISTEN=127.0.0.1
echo "ZARVEL_STORE=$ZARVEL_STORE"

echo "--- fs1 adds FS1 (served by fs1) and FS2, served by fs2"
ZARVEL_HOST=fs1 zvhost machine add FS1 --domain TARNWICK
ZARVEL_HOST=fs1 zvhost machine add FS2 --domain TARNWICK --host fs2
for m in FS1 FS2; do
  zvhost install "$m"
  mkdir -p "$ZARVEL_DEMO_DIR/fleet-$m/Users/Ann"
  zvhost disk add "$m" D "$ZARVEL_DEMO_DIR/fleet-$m"
done
zvhost machine list

echo "--- zvservice on each host"
for m in FS1 FS2; do
  host=$(echo "$m" | tr 'A-Z' 'a-z')
  ZARVEL_HOST=$host zvservice --machine "$m" >"$ZARVEL_DEMO_DIR/fleet-$m.out" 2>&1 &
  pids+=($!)
done
for m in FS1 FS2; do
  for _ in $(seq 1 200); do
    grep -q serving "$ZARVEL_DEMO_DIR/fleet-$m.out" && break
    sleep 0.05
  done
  head -n 1 "$ZARVEL_DEMO_DIR/fleet-$m.out"
done
# The text of a REG_SZ that zvhost reg query shows in hex.
text_of() { printf "$(zvhost reg query "$@" | cut -f3 | sed 's/00$//; s/../\\x&/g')"; echo; }
echo "FS2's pipe as published in the store (TCP address, certificate fingerprint):"
text_of FS2 'HKLM\SYSTEM\ZarvelHost\Pipes\ZVAPIPipe' TcpAddress
text_of FS2 'HKLM\SYSTEM\ZarvelHost\Pipes\ZVAPIPipe' Fingerprint

echo "--- on fs1: zvset of FS2's D:\\Users\\Ann, through FS2's service over TLS"
cd "$ZARVEL_DEMO_DIR"
cp "$root/examples/SETTINGS.DEF" settings.def
ZARVEL_HOST=fs1 zvset '\\FS2\d$\Users\Ann' /TC=FS2 /QS=5000000 /UP=ANN
echo "--- the same from a login in zarvel_read only: its user is proven through the database"
ZARVEL_STORE="$ZARVEL_STORE&user=zarvel_reader" ZARVEL_HOST=fs1 \
  zvset '\\FS2\d$\Users\Ann' /TC=FS2 /QS=7000000 /UP=READER || echo "(exit status $?: refused)"
echo "FS2's event log names the refused peer:"
ZARVEL_HOST=fs2 zvctl events FS2 | grep write-refused || true
echo "--- on fs2: zvquery of FS2, through its own Unix socket"
# The service measures the new definition and publishes it a moment later.
for _ in $(seq 1 100); do
  ZARVEL_HOST=fs2 zvquery FS2 '*' >/dev/null && break
  sleep 0.05
done
ZARVEL_HOST=fs2 zvquery FS2 '*'
