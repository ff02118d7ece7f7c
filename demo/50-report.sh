# Reporting: zvservice runs on STORE1 and STORE2 and publishes the performance
# object "Quotas" with the sizes it measures on their disks; zvquery and
# zvreport read it; zvsweep walks the network, where STORE4 is offline.
set -euo pipefail
disk1="$ZARVEL_DEMO_DIR/store1-d"
mkdir -p "$disk1/Users/Staff/projects"
head -c 120000 /dev/zero >"$disk1/Users/Staff/plan.doc"
head -c 30500 /dev/zero >"$disk1/Users/Staff/projects/budget.xls"
zvhost disk add STORE1 D "$disk1"
zvhost disk add STORE2 D "$ZARVEL_DEMO_DIR/store2-d" 2>/dev/null || true
zvexample STORE2 set quota 'D:\users\bob' Quota=5000 >/dev/null
zvhost machine add STORE3 --domain TARNWICK
zvhost install STORE3
zvhost machine add STORE4 --domain BRANCH
zvhost machine offline STORE4

pids=()
for m in STORE1 STORE2; do
  zvservice --machine "$m" --interval 500 >"$ZARVEL_DEMO_DIR/zvservice-$m.out" 2>&1 &
  pids+=($!)
done
trap 'kill -TERM "${pids[@]}" 2>/dev/null; wait' EXIT
for m in STORE1 STORE2; do
  for _ in $(seq 1 200); do
    grep -q serving "$ZARVEL_DEMO_DIR/zvservice-$m.out" && break
    sleep 0.05
  done
done

echo "zvquery STORE1 'D:\\Users\\*':"
zvquery STORE1 'D:\Users\*'
echo
echo "zvquery STORE2 '*' /c:"
zvquery STORE2 '*' /c
echo
echo "zvreport usage.csv store1 STORE2 STORE3 NOSUCH:"
zvreport "$ZARVEL_DEMO_DIR/usage.csv" store1 STORE2 STORE3 NOSUCH
echo "usage.csv (CR LF line ends shown as \\r):"
sed 's/\r$/\\r/' "$ZARVEL_DEMO_DIR/usage.csv"
echo
echo "zvsweep:"
zvsweep || echo "(exit status $?)"
