#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer:
# configures a build directory of its own with -DWITH_SANITIZERS=ON, builds
# everything, and runs every CTest test there, the whole-program tests (which
# run the built, sanitized programs) and the fuzz targets' replays included.
# Any sanitizer report fails its test: undefined behaviour is not recovered
# from, and a leak makes the process exit with a status the tests refuse.
# Then the compiled-help and stgunpack tests under ThreadSanitizer, in a
# build of their own (test-thread-sanitizer.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${SANITIZER_BUILD_DIR:-$root/build-sanitizers}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWITH_SANITIZERS=ON -DWITH_BENCHMARKS=OFF > /dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
"$root/scripts/test-thread-sanitizer.sh"
