#!/usr/bin/env bash
# Builds the door in build-play (no tests, warnings not errors) and starts a
# local game in this terminal, in ./demo (made on first use: a pkr.cfg and a
# caller file for a local visit). Needs only the packages for building.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
zantivo_ensure_packages $zantivo_build_packages
echo "Building the door in build-play (the first build takes a minute or two)..."
cmake -S . -B build-play -G Ninja -DZANTIVO_TESTS=OFF -DZANTIVO_SANITIZE=OFF \
  -DZANTIVO_WERROR=OFF >/dev/null
# Ninja's progress stays in view; an up-to-date door says so in one line.
ninja -C build-play zantivo
mkdir -p demo
cd demo
if [ ! -f caller.txt ]; then
  name=$(getent passwd "$(id -un)" | cut -d: -f5 | cut -d, -f1)
  name=${name:-$(id -un)}
  # Columns: 11-14 connection ("L" = local), 15-39 name, 42-56 first name.
  printf '%-10s%-4s%-25.25s  %-15.15s\r\n' "" "L" "$name" "${name%% *}" > caller.txt
fi
[ -f pkr.cfg ] || printf '%s\r\nI\r\n60\r\n1\r\n\r\n' "$PWD/caller.txt" > pkr.cfg
exec ../build-play/zantivo
