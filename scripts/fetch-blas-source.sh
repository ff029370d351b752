#!/usr/bin/env bash
# Takes from Debian's source package of the reference BLAS (`lapack`, of the
# suite the system runs) only what the Windows build of dsvd needs: the seven
# level-1 routines that dsvd calls, the two modules they use (the constants
# and the NaN test), and the package's licence. Nothing else of the package is
# unpacked. Debian's patches are checked to leave these files alone, so the
# upstream files are Debian's source as it builds it.
#
# Usage: scripts/fetch-blas-source.sh DIR
# Leaves the files in DIR (flat), with SOURCE naming the package version.
# Needs a deb-src entry: scripts/install-deps.sh --conformance adds one.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
out=$1
members=(BLAS/SRC/daxpy.f BLAS/SRC/ddot.f BLAS/SRC/dnrm2.f90 BLAS/SRC/drot.f
         BLAS/SRC/drotg.f90 BLAS/SRC/dscal.f BLAS/SRC/dswap.f
         SRC/la_constants.f90 SRC/la_xisnan.F90 LICENSE)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && apt-get source --download-only -qq lapack >/dev/null 2>"$work/apt.log"); then
  cat "$work/apt.log" >&2
  echo "fetch-blas-source: apt-get source lapack failed; is there a deb-src entry?" \
       "(scripts/install-deps.sh --conformance adds one)" >&2
  exit 1
fi
dsc=("$work"/lapack_*.dsc)
orig=("$work"/lapack_*.orig.tar.*)
debian=("$work"/lapack_*.debian.tar.*)
version=$(sed -n 's/^Version: //p' "${dsc[0]}")
top=$(tar -tf "${orig[0]}" | awk -F/ 'NR == 1 { print $1 }')

# Debian builds the upstream files as patched by debian/patches: none of
# those patches may touch a file taken here.
touched=$(tar -xOf "${debian[0]}" --wildcards 'debian/patches/*' | sed -n 's|^+++ [^/]*/||p' | sort -u)
for m in "${members[@]}"; do
  if grep -qxF "$m" <<<"$touched"; then
    echo "fetch-blas-source: Debian's patches of lapack $version change $m; apply them first" >&2
    exit 1
  fi
done

mkdir -p "$work/x"
tar -xf "${orig[0]}" -C "$work/x" "${members[@]/#/$top/}"
mkdir -p "$out"
for m in "${members[@]}"; do cp "$work/x/$top/$m" "$out/"; done
echo "lapack $version (Debian source package), upstream $top" >"$out/SOURCE"
echo "fetch-blas-source: ${#members[@]} files of lapack $version in $out"
