#!/usr/bin/env bash
# Builds the fuzz targets with clang (the first clang++ found that links
# libFuzzer, whatever its version) under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for SECONDS (default 5) from its
# committed seed corpus. A longer run: scripts/fuzz.sh 600. What a run finds
# is kept in build-fuzz/found/TARGET; a crash leaves its input in
# build-fuzz/crashes/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
seconds=${1:-5}
if ! cxx=$(zantivo_fuzz_compiler); then
  echo "no clang++ that links libFuzzer: as root," \
       "apt-get install clang libclang-rt-N-dev (N being clang's version)" >&2
  exit 1
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DZANTIVO_TESTS=ON \
  -DZANTIVO_FUZZ=ON -DZANTIVO_SANITIZE=OFF -DZANTIVO_BENCHMARKS=OFF -DZANTIVO_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets="config ledger telnet drop_file keys"
ninja -C build-fuzz $(for t in $targets; do echo ${t}_fuzzer; done) >/dev/null
mkdir -p build-fuzz/crashes
# What a target writes as it runs stays in the build folder.
rm -rf build-fuzz/tmp && mkdir -p build-fuzz/tmp
export TMPDIR="$PWD/build-fuzz/tmp"
for t in $targets; do
  mkdir -p build-fuzz/found/$t
  echo "fuzzing $t for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    build-fuzz/${t}_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix=build-fuzz/crashes/${t}- build-fuzz/found/$t fuzz/corpus/$t \
      2>&1 | grep -E 'stat::number_of_executed_units|ERROR|SUMMARY' || true
  if ls build-fuzz/crashes/${t}-* >/dev/null 2>&1; then
    echo "fuzz target $t found a crash: see build-fuzz/crashes/" >&2
    exit 1
  fi
done
rm -rf build-fuzz/tmp
echo "fuzzing: 0 failed"
