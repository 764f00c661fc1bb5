#!/usr/bin/env bash
# Builds everything and runs every test, then each fuzz target briefly.
# With --sanitize, builds in
# build-sanitize under AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the unit tests there.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
zantivo_ensure_packages
jobs=$(nproc)
if [ "${1:-}" = "--sanitize" ]; then
  cmake -S . -B build-sanitize -G Ninja -DZANTIVO_SANITIZE=ON -DZANTIVO_BENCHMARKS=OFF >/dev/null
  ninja -C build-sanitize
  cd build-sanitize
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest -j"$jobs" --output-on-failure -E '^e2e_'
else
  cmake -S . -B build -G Ninja >/dev/null
  ninja -C build
  (cd build && ctest -j"$jobs" --output-on-failure)
  # Every fuzz target for a few seconds from its seeds.
  bash scripts/fuzz.sh 5
fi
