#!/usr/bin/env bash
# check-install.sh PREFIX: checks an installation made by
# `cmake --install BUILD --prefix PREFIX` as a user of it would, without
# LD_LIBRARY_PATH: the programs run and find libzvapi.so.1 themselves; a C
# program built only with `pkg-config --cflags --libs zvapi`, and one built with
# find_package(zvapi), define and read a quota; every man page renders without
# warnings; the systemd units verify; the bash completions of the programs
# complete their options; the Python module finds the library.
source "$(dirname "$0")/check-common.sh"
prefix=$(cd "$1" && pwd)
export PATH="$prefix/bin:$PATH"
export ZARVEL_STORE="$work/store.db" ZARVEL_COMPUTERNAME=CHECKPC ZARVEL_USERNAME=checker

step "programs and their library"
for program in "$prefix"/bin/*; do
  if ldd "$program" | grep 'not found' >/dev/null; then
    echo "$program: a library is not found:" >&2; ldd "$program" >&2; exit 1
  fi
done
zvhost machine add STORE1
zvhost install STORE1
zvhost machine list
for program in zvhost zvservice zvmessenger zvctl quota; do
  "$program" --version | grep '^'"$program"' (Zarvel) ' >/dev/null || { echo "$program --version" >&2; exit 1; }
  "$program" --help | grep '^usage: '"$program" >/dev/null || { echo "$program --help" >&2; exit 1; }
done

step "zvctl reads the definitions as JSON"
zvctl new STORE1 'D:\Users\Ctl' Quota=5G >/dev/null
zvctl list STORE1 --json | python3 -c '
import json, sys
rows = [d for d in json.load(sys.stdin) if d["object"] == "D:\\Users\\Ctl"]
assert rows and rows[0]["Quota"] == 5 * 1024**3, rows
print("zvctl list --json:", rows[0]["object"], rows[0]["Quota"])'

step "a C program built with pkg-config only"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046  # pkg-config's words are separate flags
cc -o "$work/zvexample-pc" "$source_dir/examples/zvexample.c" $(pkg-config --cflags --libs zvapi)
"$work/zvexample-pc" STORE1 set quota 'D:\Users\Pc' Quota=123456
"$work/zvexample-pc" STORE1 get quota 'D:\Users\Pc' | grep '123456' >/dev/null

step "a C program built with find_package(zvapi)"
cmake -S "$source_dir/packaging/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/zvexample" STORE1 list quota | grep -i 'D:/Users/Pc' >/dev/null

step "man pages"
pages=("$prefix"/share/man/man*/*)
"$source_dir/packaging/check-man-pages.sh" man "${pages[@]}"

step "systemd units"
for unit in "$prefix"/lib/systemd/system/*; do
  MANPATH="$prefix/share/man" systemd-analyze verify "$unit"
  grep -q "^ExecStart=$prefix/bin/" "$unit" || { echo "$unit: ExecStart outside $prefix" >&2; exit 1; }
done
echo "${#pages[@]} man pages, $(ls "$prefix"/lib/systemd/system | wc -l) units"

step "bash completions"
completions="$prefix/share/bash-completion/completions"
for program in zvhost zvservice zvmessenger zvctl; do
  [ -f "$completions/$program" ] || { echo "$program has no bash completion" >&2; exit 1; }
done
"$source_dir/packaging/check-completions.sh" "$completions"

step "the Python module"
PYTHONPATH="$prefix/lib/python3/dist-packages" python3 -c '
import zarvel
with zarvel.Session("STORE1") as s:
    print("python sees", list(s.quotas()))
'
echo "installation in $prefix: all checks passed"
