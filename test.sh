#!/usr/bin/env bash
# Builds the suite and runs every test.
#   ./test.sh              Release build in build/, the build users make
#   ./test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
#                          (-O1 -g1)
# Warnings are errors here (ZARVEL_WERROR), as in CI. Further arguments go to
# cmake: ./test.sh -DZARVEL_GUI=OFF
set -euo pipefail
cd "$(dirname "$0")"
dir=build
type=Release
flags=(-DZARVEL_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
  shift
  dir=build-asan
  type=RelWithDebInfo
  # -O1 with line tables only (-g1): all the sanitizers check, and their
  # reports keep file:line, at two thirds of the compile time of -O2 -g.
  flags+=(-DZARVEL_SANITIZE=ON "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
          "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
jobs=$(nproc)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=$type "${flags[@]}" "$@" >/dev/null
cmake --build "$dir" -j"$jobs"
ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 300
