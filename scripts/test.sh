#!/usr/bin/env bash
# Sets everything up, builds from scratch and runs the whole test suite:
#   1. the native build (g++) and its CTest suite, every dsvd test once with
#      the reference BLAS and once with OpenBLAS;
#   2. the Debian package made from that build (cpack -G DEB), unpacked into
#      a scratch root, its Depends checked and its programs run on the
#      examples (scripts/check-package.sh);
#   3. the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
#      then the compiled-help and stgunpack tests with ThreadSanitizer;
#   4. short libFuzzer runs of every fuzz target (clang);
#   5. the Windows build (mingw-w64) run under Wine against the native one:
#      stgunpack.exe, and dsvd.exe with the BLAS DLL built from the reference
#      BLAS's source; and the ZIP package's programs on the examples
#      (installs Wine and the cross compilers when missing).
# Prints the time each step takes; stops at the first step that fails.
# SKIP_STEPS="package sanitizers fuzz conformance" leaves steps out (for quick local runs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-test"
skip=" ${SKIP_STEPS:-} "

step() {
  local name="$1"
  shift
  if [[ "$skip" == *" $name "* ]]; then
    echo "== step $name: skipped (SKIP_STEPS)"
    return 0
  fi
  echo "== step $name"
  local start=$SECONDS
  "$@"
  echo "== step $name: done in $((SECONDS - start)) s"
}

native() {
  rm -rf "$build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" -j "$(nproc)"
  (cd "$build" && ctest --output-on-failure -j "$(nproc)")
}

package() {
  "$root/scripts/check-package.sh" "$build"
}

sanitizers() {
  rm -rf "$root/build-sanitizers" "$root/build-tsan"
  "$root/scripts/test-sanitizers.sh"
}

fuzz() {
  rm -rf "$root/build-fuzzers"
  "$root/scripts/fuzz-smoke.sh"
}

conformance() {
  "$root/scripts/conformance.sh" "$build"
}

step install "$root/scripts/install-deps.sh"
step native native
step package package
step sanitizers sanitizers
step fuzz fuzz
step conformance conformance
echo "== all steps passed"
