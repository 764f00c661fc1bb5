#!/usr/bin/env bash
# Cross-builds the door and the unit tests for another architecture in
# build-ARCH and runs them under QEMU's user-mode emulation: every unit test,
# then the door's visits over a pipe:
#   scripts/cross-test.sh aarch64   64-bit ARM (Raspberry Pi OS 64-bit, arm64)
#   scripts/cross-test.sh armhf     32-bit ARM (Raspberry Pi OS 32-bit)
# As root it installs what it needs: the cross compiler, QEMU, and the
# target's libraries as multiarch packages (dpkg --add-architecture arm64
# or armhf).
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-}
# Debian's name of the architecture, the compiler's target triplet, QEMU's
# name of the processor and what file(1) says of a program built for it.
case "$arch" in
  aarch64) debian_arch=arm64 triplet=aarch64-linux-gnu qemu_cpu=aarch64
           file_says="ARM aarch64" ;;
  armhf) debian_arch=armhf triplet=arm-linux-gnueabihf qemu_cpu=arm
         file_says="32-bit LSB .* ARM, EABI5" ;;
  *) echo "usage: scripts/cross-test.sh aarch64|armhf" >&2; exit 2 ;;
esac
. scripts/deps.sh
zantivo_ensure_packages $zantivo_build_packages python3 "g++-$triplet"
# Either QEMU package will do.
qemu=$(command -v "qemu-$qemu_cpu" || command -v "qemu-$qemu_cpu-static" || true)
if [ -z "$qemu" ]; then
  zantivo_ensure_packages qemu-user
  qemu=$(command -v "qemu-$qemu_cpu")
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
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/$triplet.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$qemu" -DZANTIVO_TESTS=ON -DZANTIVO_BENCHMARKS=OFF \
  -DZANTIVO_FUZZ=OFF -DZANTIVO_SANITIZE=OFF -DZANTIVO_WERROR=ON >/dev/null
ninja -C "$build"
file "$build/zantivo" | grep -q "$file_says" || { echo "$build/zantivo is not an $arch program" >&2; exit 1; }
# The random-hands property test plays fewer hands under emulation; it
# says how many it played.
(cd "$build" && ZANTIVO_RANDOM_HANDS=100000 ctest -j"$(nproc)" --output-on-failure -E '^e2e_')
echo "the $arch door on a pipe, under $qemu:"
ZANTIVO_EMULATOR="$qemu" python3 tests/e2e/pipe_visit_test.py "$build/zantivo"
