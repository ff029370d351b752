#!/usr/bin/env bash
# Sets everything up, builds dsvd and runs it on the shipped example matrix in
# a temporary directory, then shows the head of its results file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DWITH_TESTS=OFF -DWITH_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build" --target dsvd >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/small.rua" "$work/mx4fsvd"
(cd "$work" && "$root/build/dsvd/dsvd")
echo "== head of svd_mxs =="
head -n 20 "$work/svd_mxs"
