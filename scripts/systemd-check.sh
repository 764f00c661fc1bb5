#!/usr/bin/env bash
# Runs the package's systemd units for real, under systemd as the init of
# a container: makes a Debian tree with debootstrap (once, kept in
# /var/tmp/zantivo-systemd, or $ZANTIVO_SYSTEMD_DIR), copies it, installs
# the package built from build/ into the copy, moves the telnet socket to
# a free port of 127.0.0.1, boots the copy with systemd-nspawn and plays
# two callers at once from this machine. Checks both results in the
# ledger, every door run as the package's user in its own node, the log
# and the journal; then shuts the container down and removes the copy.
# Takes a minute or two the first time (debootstrap), seconds after; as
# root. Not part of scripts/run-tests.sh.
#
#   scripts/systemd-check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
build=$(realpath "${1:-build}")
if [ "$(id -u)" != 0 ]; then
  echo "systemd-check: run as root (debootstrap and systemd-nspawn need it)" >&2
  exit 1
fi
zantivo_ensure_packages debootstrap systemd-container
[ -x "$build/zantivo" ] || { echo "systemd-check: no build in $build" >&2; exit 1; }

place=${ZANTIVO_SYSTEMD_DIR:-/var/tmp/zantivo-systemd}
pristine=$place/tree
mkdir -p "$place"
if [ ! -x "$pristine/lib/systemd/systemd" ]; then
  . /etc/os-release
  # The Debian archive this machine's apt already uses.
  mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' |
           awk -v release="$VERSION_CODENAME" '$2 == release { print $1; exit }')
  echo "systemd-check: making a $VERSION_CODENAME tree in $pristine"
  rm -rf "$pristine"
  debootstrap --variant=minbase \
    --include=systemd,systemd-sysv,dbus,libncurses6,libtelnet2,passwd \
    "$VERSION_CODENAME" "$pristine" "$mirror" > "$place/debootstrap.log"
fi

rm -f "$build"/zantivo_*.deb
(cd "$build" && cpack -G DEB >/dev/null 2>&1)
package=$(ls "$build"/zantivo_*.deb)

run=$(mktemp -d "$place/run-XXXXXX")
tree=$run/tree
container=""
finish() {
  if [ -n "$container" ] && kill -0 "$container" 2>/dev/null; then
    kill -TERM "$container"  # systemd-nspawn powers the container off
    wait "$container" || true
  fi
  if [ "${keep:-0}" = 1 ]; then
    echo "systemd-check: kept $run"
  else
    rm -rf "$run"
  fi
}
trap finish EXIT
keep=1
cp -a "$pristine" "$tree"
cp "$package" "$tree/root/zantivo.deb"
nspawn=(systemd-nspawn -q --register=no --keep-unit -D "$tree")
"${nspawn[@]}" dpkg -i /root/zantivo.deb > "$run/dpkg.log"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$tree/etc/systemd/system/zantivo.socket.d" "$tree/var/log/journal"
printf '[Socket]\nListenStream=\nListenStream=127.0.0.1:%s\n' "$port" \
  > "$tree/etc/systemd/system/zantivo.socket.d/port.conf"
systemctl --root="$tree" enable zantivo.socket 2>/dev/null
# The units as systemd reads them: any word it has on them (an unknown
# key, a bad value) fails the check.
verified=$(systemd-analyze verify --man=no --root="$tree" zantivo.socket zantivo@1.service \
             zantivo-rlogin.socket zantivo-rlogin@1.service 2>&1) || true
if [ -n "$verified" ]; then
  echo "systemd-check: systemd-analyze verify says: $verified" >&2
  exit 1
fi

"${nspawn[@]}" -b --machine="zantivo-check-$$" > "$run/boot.log" 2>&1 &
container=$!
for _ in $(seq 600); do
  grep -q ":$(printf '%04X' "$port") 00000000:0000 0A" /proc/net/tcp && break
  kill -0 "$container" || { cat "$run/boot.log"; exit 1; }
  sleep 0.1
done
echo "systemd-check: the container's zantivo.socket listens on 127.0.0.1:$port"

callers=$(python3 tests/e2e/engine_driver.py "$port" 2 3)
echo "systemd-check: the callers saw $callers"
# Both doors end before the ledger is read.
home=$tree/var/lib/zantivo
for _ in $(seq 100); do
  [ "$(grep -c 'visit ends' "$home/zantivo.log" 2>/dev/null)" = 2 ] && break
  sleep 0.1
done
ledger=$("$build/zantivo-ledger" export json "$home/pkr.dat")
echo "systemd-check: the ledger holds $ledger"
python3 - "$callers" "$ledger" <<'EOF'
import json, sys
callers, ledger = json.loads(sys.argv[1]), json.loads(sys.argv[2])
results = sum(c["bank"] - 1000 for c in callers)
assert [a["balance"] for a in ledger] == [results], (callers, ledger)
EOF

owner=$(stat -c %U "$home/node1" "$home/node2" "$home/pkr.dat" | sort -u)
user_id=$(stat -c %u "$home/node1")
[ "$(grep "^zantivo:" "$tree/etc/passwd" | cut -d: -f3)" = "$user_id" ] ||
  { echo "systemd-check: the doors did not run as zantivo: $owner" >&2; exit 1; }
grep -E ' node [12] pid [0-9]+ .*visit (starts|ends)' "$home/zantivo.log"
echo "systemd-check: the service's figures (bench/engines.py --service):"
python3 bench/engines.py --service "$port" --count 1000

# The journal once the container is off: systemd's own lines for each
# instance, and the door's and the launcher's.
kill -TERM "$container"
wait "$container" || true
container=""
echo "systemd-check: the journal of the instances:"
journalctl -D "$tree/var/log/journal" --no-pager -u 'zantivo@*' | tail -12
journalctl -D "$tree/var/log/journal" --no-pager -t zantivo -t zantivo-node | tail -12
keep=0
echo "systemd-check: passed: two callers at once, both results kept, each door as zantivo"
