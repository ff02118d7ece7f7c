# Service mode: the same operations through a running zvservice on STORE1, then
# the service stopped and the suite back on the registry.
set -euo pipefail
zvservice --machine STORE1 > "$ZARVEL_DEMO_DIR/zvservice.out" 2>&1 &
service=$!
# Whatever happens below, the service does not outlive this step.
trap 'kill -TERM "$service" 2>/dev/null || true' EXIT
# Serving once ConnectedAPI is 1.
for _ in $(seq 1 200); do
  kill -0 "$service" 2>/dev/null || { cat "$ZARVEL_DEMO_DIR/zvservice.out"; exit 1; }
  zvhost reg query STORE1 'HKLM\SOFTWARE\Tarnwick\Zarvel\Server' ConnectedAPI | grep -q '01000000$' && break
  sleep 0.05
done
cat "$ZARVEL_DEMO_DIR/zvservice.out"
echo "ConnectedAPI and the service entry while zvservice runs:"
zvhost reg query STORE1 'HKLM\SOFTWARE\Tarnwick\Zarvel\Server' ConnectedAPI
zvhost reg query STORE1 'HKLM\SYSTEM\ZarvelHost\Services\Zarvel' State
zvexample STORE1 set quota 'D:\Users\Bob' Quota=300000 UserMachine=BOBPC L1-Enabled=1
zvexample STORE1 list quota
zvexample STORE1 get quota 'D:\Users\Bob'
# The service wrote the same "Data" value the registry path writes.
zvhost reg query STORE1 'HKLM\SOFTWARE\Tarnwick\Zarvel\Server\Quotas\D:/Users/Bob' Data
kill -TERM "$service"
wait "$service" || true
tail -n 1 "$ZARVEL_DEMO_DIR/zvservice.out"
echo "After the stop:"
zvhost reg query STORE1 'HKLM\SOFTWARE\Tarnwick\Zarvel\Server' ConnectedAPI
zvhost reg query STORE1 'HKLM\SYSTEM\ZarvelHost\Services\Zarvel' State
zvexample STORE1 list quota
zvexample STORE1 delete quota 'D:/Users/Bob'
zvexample STORE1 list quota
