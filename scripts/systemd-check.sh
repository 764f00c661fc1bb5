#!/usr/bin/env bash
# Runs the package's systemd units for real, under systemd as the init of
# a container: makes a Debian tree with debootstrap (once, kept in
# /var/tmp/zantivo-systemd, or $ZANTIVO_SYSTEMD_DIR), copies it, installs
# the package built from build/ into the copy, moves the telnet socket to
# a free port of 127.0.0.1, boots the copy with systemd-nspawn and plays
# two callers at once from this machine on each of the telnet and RLogin
# sockets. Checks every result in the ledgers, every door run as the
# package's user in its own node, the logs, the service's key to echo and
# start, the journal, and the package's removal, which stops the sockets;
# then shuts the container down and removes the copy (kept when a check
# fails).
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

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# Each socket on a free port of 127.0.0.1 (the container shares this
# machine's network), by a drop-in as a sysop would move it.
port=$(free_port)
rlogin_port=$(free_port)
mkdir -p "$tree/var/log/journal"
for unit in zantivo:$port zantivo-rlogin:$rlogin_port; do
  mkdir -p "$tree/etc/systemd/system/${unit%%:*}.socket.d"
  printf '[Socket]\nListenStream=\nListenStream=127.0.0.1:%s\n' "${unit#*:}" \
    > "$tree/etc/systemd/system/${unit%%:*}.socket.d/port.conf"
  systemctl --root="$tree" enable "${unit%%:*}.socket" 2>/dev/null
done
# One board for the RLogin service, its folder in the services' home.
ids=$(grep '^zantivo:' "$tree/etc/passwd" | cut -d: -f3,4)
install -d -o "${ids%:*}" -g "${ids#*:}" -m 0750 "$tree/var/lib/zantivo/abc"
mkdir -p "$tree/etc/zantivo"
printf 'board ABC s3cret /var/lib/zantivo/abc 127.0.0.1\nlog /var/lib/zantivo/server.log\n' \
  > "$tree/etc/zantivo/boards"
chown "0:${ids#*:}" "$tree/etc/zantivo/boards"
chmod 0640 "$tree/etc/zantivo/boards"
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
  grep -q ":$(printf '%04X' "$rlogin_port") 00000000:0000 0A" /proc/net/tcp &&
    grep -q ":$(printf '%04X' "$port") 00000000:0000 0A" /proc/net/tcp && break
  kill -0 "$container" || { cat "$run/boot.log"; exit 1; }
  sleep 0.1
done
echo "systemd-check: the container's sockets listen: telnet on $port, RLogin on $rlogin_port"

# Two callers at once on each service: every result in the ledger, each
# door as the package's user, each in a node of its own.
check_service() {
  local what=$1 home=$2 port=$3 callers ledger
  shift 3
  callers=$(python3 tests/e2e/engine_driver.py "$port" "$@" 2 3)
  echo "systemd-check: the $what callers saw $callers"
  # Both doors end before the ledger is read.
  for _ in $(seq 100); do
    [ "$(grep -c 'visit ends' "$home/zantivo.log" 2>/dev/null)" = 2 ] && break
    sleep 0.1
  done
  ledger=$("$build/zantivo-ledger" export json "$home/pkr.dat")
  echo "systemd-check: the $what ledger holds $ledger"
  python3 - "$callers" "$ledger" <<'EOF'
import json, sys
callers, ledger = json.loads(sys.argv[1]), json.loads(sys.argv[2])
expected = {}
for c in callers:  # the guest's results add up on one account
    expected[c["name"]] = expected.get(c["name"], 0) + c["bank"] - 1000
assert {a["name"]: a["balance"] for a in ledger} == expected, (callers, ledger)
EOF
  for file in "$home/node1" "$home/node2" "$home/pkr.dat"; do
    [ "$(stat -c %u:%g "$file")" = "$ids" ] ||
      { echo "systemd-check: $file is not zantivo's: the door ran as another" >&2; exit 1; }
  done
  grep -E ' node [12] pid [0-9]+ .*visit (starts|ends)' "$home/zantivo.log"
}
check_service telnet "$tree/var/lib/zantivo" "$port"
check_service RLogin "$tree/var/lib/zantivo/abc" "$rlogin_port" --rlogin ABC s3cret
grep 'rlogin call' "$tree/var/lib/zantivo/server.log"

# A wrong secret: one line to the caller, no door, the reason in the log.
refused=$(python3 - "$rlogin_port" <<'EOF'
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10) as s:
    s.sendall(b"\0[ABC]Eve\0guess\0xtrn=zantivo/115200\0")
    answer = b""
    while chunk := s.recv(1024):
        answer += chunk
print(repr(answer))
EOF
)
[ "$refused" = "b'\x00This door server does not take this call.\r\n'" ] ||
  { echo "systemd-check: a wrong secret got $refused" >&2; exit 1; }
grep 'refused' "$tree/var/lib/zantivo/server.log"

# The sysop's console reaches a door the units started: zantivo-console
# run in the container lists the caller at his first prompt.
leader=$(pgrep -P "$container" | head -1)
listed=$(python3 - "$port" "$leader" <<'EOF'
import socket, subprocess, sys
sys.path.insert(0, "tests/e2e")
from door_driver import Link
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10) as s:
    Link(s.fileno()).expect(b"(Y/N)? ", 30)
    print(subprocess.run(["nsenter", "-t", sys.argv[2], "-m", "-p", "--",
                          "zantivo-console", "--list", "/var/lib/zantivo"],
                         capture_output=True, text=True, timeout=30).stdout)
EOF
)
echo "systemd-check: zantivo-console --list in the container: $listed"
grep -q 'Telnet Guest' <<< "$listed" ||
  { echo "systemd-check: the console did not list the caller" >&2; exit 1; }

echo "systemd-check: the service's figures (bench/engines.py --service):"
python3 bench/engines.py --service "$port" --count 2000 "$build"

# Removing the package stops both sockets first; the ledgers stay.
nsenter -t "$leader" -m -p -- dpkg -r zantivo > "$run/remove.log" 2>&1
for listener in "$port" "$rlogin_port"; do
  ! grep -q ":$(printf '%04X' "$listener") 00000000:0000 0A" /proc/net/tcp ||
    { echo "systemd-check: port $listener still listens after the removal" >&2; exit 1; }
done
[ -s "$tree/var/lib/zantivo/pkr.dat" ] && [ -s "$tree/var/lib/zantivo/abc/pkr.dat" ] ||
  { echo "systemd-check: the removal took a ledger" >&2; exit 1; }
echo "systemd-check: dpkg -r stopped both sockets and kept the ledgers"

# The journal once the container is off: systemd's own lines for each
# instance, and the door's and the launcher's.
kill -TERM "$container"
wait "$container" || true
container=""
echo "systemd-check: the journal of the instances:"
journalctl -D "$tree/var/log/journal" --no-pager -u 'zantivo@*' -u 'zantivo-rlogin@*' | tail -12
journalctl -D "$tree/var/log/journal" --no-pager -t zantivo -t zantivo-node | tail -12
keep=0
echo "systemd-check: passed: two callers at once on each service, every result kept, each door as zantivo"
