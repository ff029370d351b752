#!/usr/bin/env bash
# Remakes the committed example files from their sources:
#   nested.cfb  with make_nested_cfb (the tests' compound-file writer)
#   help.chm    with Free Pascal's chmcmd (Debian fp-utils) from help/
# chmcmd writes the time of compilation into the file, so a remade help.chm
# differs from the committed one in those bytes.
# Usage: examples/make-examples.sh [BUILD_DIR]   (a configured native build
# with tests, default build/; make_nested_cfb is built there)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build}"
"$root/scripts/install-deps.sh" --examples
cmake --build "$build" --target make_nested_cfb
"$build/examples/make_nested_cfb" "$root/examples/nested.cfb"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/examples/help/." "$work"
(cd "$work" && chmcmd help.hhp >/dev/null)
cp "$work/help.chm" "$root/examples/help.chm"
echo "make-examples: wrote examples/nested.cfb and examples/help.chm"
