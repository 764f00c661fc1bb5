#!/usr/bin/env bash
# Cross-builds the door and the unit tests for another architecture in
# build-ARCH and runs them under QEMU's user-mode emulation: every unit test,
# then the door's visits over a pipe. Only aarch64 (64-bit ARM) so far:
#   scripts/cross-test.sh aarch64
# As root it installs what it needs: the cross compiler, QEMU, and the
# target's libraries as multiarch packages (dpkg --add-architecture arm64).
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-}
case "$arch" in
  aarch64) debian_arch=arm64 ;;
  *) echo "usage: scripts/cross-test.sh aarch64" >&2; exit 2 ;;
esac
. scripts/deps.sh
zantivo_ensure_packages $zantivo_build_packages python3 "g++-$arch-linux-gnu"
# Either QEMU package will do.
qemu=$(command -v "qemu-$arch" || command -v "qemu-$arch-static" || true)
if [ -z "$qemu" ]; then
  zantivo_ensure_packages qemu-user
  qemu=$(command -v "qemu-$arch")
fi
target_packages="libncurses-dev:$debian_arch libtelnet-dev:$debian_arch
  libgtest-dev:$debian_arch libstdc++6:$debian_arch"
if ! dpkg --print-foreign-architectures | grep -qx "$debian_arch"; then
  if [ "$(id -u)" != 0 ]; then
    echo "Please add the $debian_arch architecture and its packages first:" >&2
    echo "  sudo dpkg --add-architecture $debian_arch && sudo apt-get update" >&2
    echo "  sudo apt-get install" $target_packages >&2
    exit 1
  fi
  echo "Adding the $debian_arch architecture"
  dpkg --add-architecture "$debian_arch"
  apt-get update -qq -o DPkg::Lock::Timeout=600
fi
zantivo_ensure_packages $target_packages

build="build-$arch"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/$arch-linux-gnu.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$qemu" -DZANTIVO_TESTS=ON -DZANTIVO_BENCHMARKS=OFF \
  -DZANTIVO_FUZZ=OFF -DZANTIVO_SANITIZE=OFF -DZANTIVO_WERROR=ON >/dev/null
ninja -C "$build"
file "$build/zantivo" | grep -q "ARM aarch64" || { echo "$build/zantivo is not an $arch program" >&2; exit 1; }
# The random-hands property test plays fewer hands under emulation; it
# says how many it played.
(cd "$build" && ZANTIVO_RANDOM_HANDS=100000 ctest -j"$(nproc)" --output-on-failure -E '^e2e_')
echo "the $arch door on a pipe, under $qemu:"
ZANTIVO_EMULATOR="$qemu" python3 tests/e2e/pipe_visit_test.py "$build/zantivo"
