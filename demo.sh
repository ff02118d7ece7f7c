#!/usr/bin/env bash
# Builds the suite and runs the demo of the whole suite on a store of its own:
# every step in demo/ (in name order) runs against the same temporary store.
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
export ZARVEL_BIN="$PWD/build/bin"
export ZARVEL_DEMO_DIR="${ZARVEL_DEMO_DIR:-$(mktemp -d /tmp/zarvel-demo-XXXXXX)}"
export ZARVEL_STORE="$ZARVEL_DEMO_DIR/store.db"
export ZARVEL_COMPUTERNAME=STORE1
export ZARVEL_USERNAME=alice
export ZARVEL_SLEEP_SCALE=0.01
export PATH="$ZARVEL_BIN:$PATH"
echo "Demo store: $ZARVEL_STORE"
for step in demo/*.sh; do
  echo
  echo "===== $(basename "$step" .sh) ====="
  bash "$step"
done
