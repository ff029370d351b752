#!/usr/bin/env bash
# Sets everything up, builds both programs and runs them on the shipped
# examples in a temporary directory:
#   dsvd       on examples/small.rua, showing the head of its results file;
#   stgunpack  on examples/nested.cfb (a compound file with nested storages)
#              and examples/help.chm (a compiled-help file, opened by the
#              fallback), showing the listing and the unpacked trees.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DWITH_TESTS=OFF -DWITH_BENCHMARKS=OFF >/dev/null
# Everything the build makes (the programs, their manual pages and the
# package's documents), so that `cpack -G DEB` in build/ works next.
cmake --build "$root/build" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== dsvd on examples/small.rua (copied to mx4fsvd)"
cp "$root/examples/small.rua" "$work/mx4fsvd"
(cd "$work" && "$root/build/dsvd/dsvd")
echo "== head of svd_mxs"
head -n 20 "$work/svd_mxs"

echo
echo "== stgunpack nested.cfb help.chm (listing; TAB characters shown as 4 blanks)"
cp "$root/examples/nested.cfb" "$root/examples/help.chm" "$work/"
(cd "$work" && "$root/build/stgunpack/stgunpack" nested.cfb help.chm) | expand -t 4
echo "== the unpacked trees"
(cd "$work" && find nested.cfb.Contents help.chm.Contents \
  \( -type d -printf '%p/\n' \) -o \( -type f -printf '%p  (%s bytes)\n' \) | LC_ALL=C sort)
