#!/usr/bin/env bash
# Builds stripconv and runs the whole test suite, then installs it into a
# temporary prefix and builds examples/game against it, then the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer with asserts on, then every fuzz
# target for FUZZ_SECONDS (default 60; 0 skips the fuzz stage).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"

stage() { echo "== $1 (after ${SECONDS} s)"; }

stage "install, and examples/game built against the installed package"
scripts/test_install.sh build

stage "sanitized build and suite, asserts on"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRIPCONV_SANITIZE=ON \
  -DSTRIPCONV_ASSERTS=ON >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

if [ "${FUZZ_SECONDS:-60}" != 0 ]; then
  stage "fuzz targets, ${FUZZ_SECONDS:-60} s each"
  FUZZ_SECONDS="${FUZZ_SECONDS:-60}" fuzz/run_fuzz.sh
fi
stage "done"
