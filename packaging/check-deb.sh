#!/usr/bin/env bash
# check-deb.sh BUILD: makes the Debian package from the build directory BUILD
# (cpack -G DEB), checks its dependencies (dpkg-shlibdeps) and contents, unpacks
# it into a clean directory tree (dpkg -x) and runs from there, without
# LD_LIBRARY_PATH: zvhost, a small C program built against the unpacked
# zvapi.pc and the Python module; then installs it with dpkg -i on a throwaway
# copy of this machine and runs the whole demo (./demo.sh) on the installed
# programs (check-deb-install.sh), or on the unpacked ones where that copy
# cannot be made.
source "$(dirname "$0")/check-common.sh"
build=$(cd "$1" && pwd)

step "cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/zarvel_*_amd64.deb)
echo "$(basename "$deb"): $(du -k "$deb" | cut -f1) KiB"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libsqlite3 libstdc++6 libtomlplusplus3 python3; do
  [[ $depends == *"$library"* ]] || { echo "no dependency on $library" >&2; exit 1; }
done
if dpkg-deb -f "$deb" Description | grep ';' >/dev/null; then
  echo "the description holds a ';' (a CMake list):" >&2; dpkg-deb -f "$deb" Description >&2; exit 1
fi
contents=$(dpkg-deb -c "$deb")
paths=()
for program in zvhost zvservice zvmessenger zvctl; do
  paths+=("./usr/bin/$program" "./usr/share/man/man1/$program.1"
             "./usr/share/bash-completion/completions/$program")
done
for path in "${paths[@]}" ./usr/lib/libzvapi.so.1 ./usr/include/zvapi.h \
            ./usr/lib/pkgconfig/zvapi.pc ./usr/lib/cmake/zvapi/zvapiConfig.cmake \
            ./usr/lib/systemd/system/zvservice@.service ./usr/lib/systemd/system/zvmessenger@.service \
            ./usr/share/man/man3/zvapi.3 ./usr/share/man/man7/zarvel.7 \
            ./usr/lib/python3/dist-packages/zarvel/__init__.py; do
  grep -q " $path" <<<"$contents" || { echo "$path is not in the package" >&2; exit 1; }
done
for unit in zvservice zvmessenger; do
  grep -q "^ExecStart=/usr/bin/$unit " <(dpkg-deb --fsys-tarfile "$deb" |
    tar -xO "./usr/lib/systemd/system/$unit@.service") || { echo "$unit@: ExecStart" >&2; exit 1; }
done

step "dpkg -x and run from there"
root="$work/root"
dpkg -x "$deb" "$root"
export ZARVEL_STORE="$work/store.db" ZARVEL_COMPUTERNAME=DEBPC ZARVEL_USERNAME=debian
"$root/usr/bin/zvhost" machine add STORE1
"$root/usr/bin/zvhost" install STORE1
"$root/usr/bin/zvhost" machine list
export PKG_CONFIG_PATH="$root/usr/lib/pkgconfig"
pc() { pkg-config --define-prefix "$@" zvapi; }
# shellcheck disable=SC2046  # pkg-config's words are separate flags
cc -o "$work/zvexample" "$root/usr/share/doc/zarvel/examples/zvexample.c" $(pc --cflags --libs) \
   -Wl,-rpath,"$(pc --variable=libdir)"
"$work/zvexample" STORE1 set quota 'D:\Users\Deb' Quota=4242
"$work/zvexample" STORE1 get quota 'D:\Users\Deb' | grep 4242 >/dev/null
PYTHONPATH="$root/usr/lib/python3/dist-packages" python3 -c '
import zarvel
with zarvel.Session("STORE1") as s:
    assert s.get_quota("D:/Users/Deb").Quota == 4242
print("the Python module of the package reads the quota")'

step "dpkg -i on a copy of this machine, and the demo on the installed programs"
status=0
"$source_dir/packaging/check-deb-install.sh" "$deb" || status=$?
if [ $status = 77 ]; then
  step "the demo on the unpacked programs instead"
  ZARVEL_BIN="$root/usr/bin" PYTHONPATH="$root/usr/lib/python3/dist-packages" \
    "$source_dir/demo.sh" > "$work/demo.log" 2>&1 || { cat "$work/demo.log"; exit 1; }
  grep -q 'copy_quotas' "$work/demo.log"
  echo "the unpacked package runs the demo ($(grep -c '^===== [0-9]' "$work/demo.log") steps)"
elif [ $status != 0 ]; then
  exit $status
fi
echo "package $(basename "$deb"): all checks passed"
