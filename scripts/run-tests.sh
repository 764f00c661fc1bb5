#!/usr/bin/env bash
# Builds everything in build/ with warnings as errors and runs every test,
# then each fuzz target briefly when a clang with libFuzzer is installed.
# With --sanitize, builds in build-sanitize under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the unit tests there. With CI=true
# (CI installs every tool), a test skipped for a missing tool fails.
#
# Every configure sets all of the project's options, so a folder configured
# otherwise before (by hand or by another script) cannot change what is
# built and tested here.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
zantivo_ensure_packages $zantivo_build_packages $zantivo_test_packages
zantivo_ensure_unpacked $zantivo_unpacked_packages
jobs=$(nproc)
if [ "${CI:-}" = true ]; then
  export ZANTIVO_REQUIRE_TOOLS=1
fi
if [ "${1:-}" = "--sanitize" ]; then
  cmake -S . -B build-sanitize -G Ninja -DZANTIVO_TESTS=ON -DZANTIVO_SANITIZE=ON \
    -DZANTIVO_BENCHMARKS=OFF -DZANTIVO_FUZZ=OFF -DZANTIVO_WERROR=ON >/dev/null
  ninja -C build-sanitize
  cd build-sanitize
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest -j"$jobs" --output-on-failure -E '^e2e_'
else
  cmake -S . -B build -G Ninja -DZANTIVO_TESTS=ON -DZANTIVO_SANITIZE=OFF \
    -DZANTIVO_BENCHMARKS=ON -DZANTIVO_FUZZ=OFF -DZANTIVO_WERROR=ON >/dev/null
  ninja -C build
  (cd build && ctest -j"$jobs" --output-on-failure)
  # Every fuzz target for a few seconds from its seeds.
  if zantivo_fuzz_compiler >/dev/null; then
    bash scripts/fuzz.sh 5
  else
    echo "fuzzers skipped: no clang++ that links libFuzzer (as root:" \
         "apt-get install clang libclang-rt-N-dev, N being clang's version)"
  fi
fi
