#!/usr/bin/env bash
# check-deb-install.sh DEB: installs the Debian package DEB with `dpkg -i` as on
# a machine of its own and runs the demo of this source tree (./demo.sh, read
# only) against the installed programs in /usr/bin. That machine is a throwaway
# copy of this one: an overlay of / in a private mount namespace, entered with
# chroot, so nothing is installed here. Needs root; exits 77 (skipped), saying
# why, where the namespace or the overlay is refused.
source "$(dirname "$0")/check-common.sh"
deb=$(realpath "$1")
if [ "$(id -u)" != 0 ]; then
  echo "check-deb-install: skipped, installing a package needs root"; exit 77
fi

# Run in the new mount namespace: lay out the copy of /, then check inside it.
# shellcheck disable=SC2016  # expanded by the inner shells
machine='
set -e
root=$1 work=$2 deb=$3 source_dir=$4
mkdir -p "$root" "$work/upper" "$work/overlay-work"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/overlay-work" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/tmp"
mkdir "$root/tmp/src"
mount --bind -o ro "$source_dir" "$root/tmp/src"
cp "$deb" "$root/tmp/"
touch "$work/machine-ready"
exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 bash -c "$5"'
# shellcheck disable=SC2016
inside='
set -euo pipefail
cd /tmp
dpkg -i ./*.deb >/dev/null
echo "dpkg -i: $(dpkg-query -W -f "\${Package} \${Version}: \${Status}" zarvel)"
ldconfig -p | grep "libzvapi.so.1 " >/dev/null || { echo "libzvapi.so.1 is not in the loader cache" >&2; exit 1; }
[ "$(command -v zvhost)" = /usr/bin/zvhost ]
man -w zvservice >/dev/null
python3 -c "import zarvel"
ZARVEL_BIN=/usr/bin /tmp/src/demo.sh > /tmp/demo.log 2>&1 || { cat /tmp/demo.log; exit 1; }
grep -q copy_quotas /tmp/demo.log
echo "the installed package runs the demo ($(grep -c "^===== [0-9]" /tmp/demo.log) steps)"'

status=0
unshare -m --propagation private bash -c "$machine" bash \
  "$work/root" "$work" "$deb" "$source_dir" "$inside" 2>"$work/errors" || status=$?
if [ ! -e "$work/machine-ready" ]; then
  echo "check-deb-install: skipped, no overlay of / in a private mount namespace here:" \
       "$(head -1 "$work/errors")"
  exit 77
fi
cat "$work/errors" >&2
exit $status
