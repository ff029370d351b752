#!/usr/bin/env bash
# The long differential run of stgunpack against the Windows build under
# Wine: many mutants of every compound file in ../shared/corpus/cfb (the
# short run in scripts/conformance.sh takes 200 mutants of the smaller
# ones), plus the compound fuzz seeds and regression files. Builds and sets
# up as scripts/conformance.sh does, and prints the counts per kind of
# difference at the end.
#
# Usage: conformance/long_differential.sh [MUTANTS [SEED]]   (default 3000, 1)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
native_build="${NATIVE_BUILD:-$root/build-conformance/native}"
if [ ! -f "$native_build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$native_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWITH_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$native_build" --target fuzz_make_seeds -j "$(nproc)" >/dev/null
seeds="$root/build-conformance/seeds"
rm -rf "$seeds"
"$native_build/fuzz/fuzz_make_seeds" "$seeds" >/dev/null
extra="$seeds/compound"
[ -d "$root/fuzz/regressions/compound" ] && extra="$extra $root/fuzz/regressions/compound"
CONFORMANCE_STEPS=differential DIFFERENTIAL_MUTANTS="${1:-3000}" DIFFERENTIAL_SEED="${2:-1}" \
  DIFFERENTIAL_MAX_BYTES= DIFFERENTIAL_EXTRA="$extra" exec "$root/scripts/conformance.sh" "$native_build"
