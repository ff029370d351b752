#!/usr/bin/env bash
# The tests of the compiled-help reader and of stgunpack under
# ThreadSanitizer, whose decoder threads are the only threads of the
# project: configures a build directory of its own with
# -DWITH_THREAD_SANITIZER=ON (it cannot share one with AddressSanitizer),
# builds those tests and the program, and runs them; stgunpack's own tests
# run the built, sanitized program on compiled-help files. The tests under
# limits on memory are left out: ThreadSanitizer reserves far more address
# space than they allow. Any report fails its test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TSAN_BUILD_DIR:-$root/build-tsan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWITH_THREAD_SANITIZER=ON -DWITH_BENCHMARKS=OFF > /dev/null
cmake --build "$build" -j "$(nproc)" --target chm_test stgunpack stgunpack_test stgunpack_promises_test
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
"$build/chm/chm_test"
"$build/stgunpack/stgunpack_test"
"$build/stgunpack/stgunpack_promises_test"
