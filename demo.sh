#!/usr/bin/env bash
# Builds what the demo needs and runs the demo of the whole suite on a store of
# its own: every step in demo/ (in name order) runs against the same temporary
# store, which is removed at the end unless ZARVEL_DEMO_KEEP=1.
#
#   ./demo.sh                      builds build/ (Release) and runs from there
#   ZARVEL_BIN=/usr/bin ./demo.sh  runs the installed programs (the Debian
#                                  package); only the example client is built,
#                                  from the installed header, with pkg-config
set -euo pipefail
cd "$(dirname "$0")"
say() { printf '\n>>> %s\n' "$*"; }

if [ -z "${ZARVEL_BIN:-}" ]; then
  programs=(zvapi zvhost zvservice zvmessenger zvexample zvimport zvset zvdelete zvpopfill zvmailfill
            zvreport zvquery zvsweep quota zvctl)
  say "Configuring build/ (Release)"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  say "Building the ${#programs[@]} targets the demo runs (the tests are not built)"
  cmake --build build -j"$(nproc)" --target "${programs[@]}"
  export ZARVEL_BIN="$PWD/build/bin"
  export ZARVEL_LIBZVAPI="$PWD/build/lib/libzvapi.so.1"
  export PYTHONPATH="$PWD/python${PYTHONPATH:+:$PYTHONPATH}"
fi

if [ -z "${ZARVEL_DEMO_DIR:-}" ]; then
  ZARVEL_DEMO_DIR=$(mktemp -d /tmp/zarvel-demo-XXXXXX)
  if [ "${ZARVEL_DEMO_KEEP:-0}" = 1 ]; then
    trap 'echo; echo "Demo store kept in $ZARVEL_DEMO_DIR"' EXIT
  else
    trap 'rm -rf "$ZARVEL_DEMO_DIR"; echo; echo "Demo directory removed (ZARVEL_DEMO_KEEP=1 keeps it)"' EXIT
  fi
fi
export ZARVEL_DEMO_DIR
export ZARVEL_STORE="$ZARVEL_DEMO_DIR/store.db"
export ZARVEL_COMPUTERNAME=STORE1
export ZARVEL_USERNAME=alice
export ZARVEL_SLEEP_SCALE=0.01
mkdir -p "$ZARVEL_DEMO_DIR/bin"
export PATH="$ZARVEL_DEMO_DIR/bin:$ZARVEL_BIN:$PATH"

if [ -x "$ZARVEL_BIN/zvexample" ]; then
  ln -s "$ZARVEL_BIN/zvexample" "$ZARVEL_DEMO_DIR/bin/zvexample"
else
  say "Building the example client zvexample against the installed zvapi (pkg-config)"
  examples=$(dirname "$(command -v zvhost)")/../share/doc/zarvel/examples
  # --define-prefix: the prefix where zvapi.pc is found, so that an unpacked
  # package (dpkg -x) works as well as an installed one.
  pc() { pkg-config --define-prefix "$@" zvapi; }
  # shellcheck disable=SC2046  # pkg-config's words are separate flags
  cc -o "$ZARVEL_DEMO_DIR/bin/zvexample" "$examples/zvexample.c" $(pc --cflags --libs) \
     -Wl,-rpath,"$(pc --variable=libdir)"
fi

say "Demo store: $ZARVEL_STORE"
for step in demo/*.sh; do
  echo
  echo "===== $(basename "$step" .sh) ====="
  bash "$step"
done
