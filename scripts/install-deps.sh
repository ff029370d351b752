#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
# Idempotent: asks apt only for what is missing, and says nothing when all is there.
# Usage: scripts/install-deps.sh [--conformance] [--examples] [extra-package ...]
# --conformance adds the optional group that scripts/conformance.sh needs:
# Wine and the mingw-w64 cross compilers (several hundred MB), and a deb-src
# entry for the system's suite, from which the Windows build takes the
# reference BLAS's source (scripts/fetch-blas-source.sh).
# --examples adds Free Pascal's help compiler, which examples/make-examples.sh
# needs to remake the example compiled-help file.
set -euo pipefail

optional=()
want_sources=false
while [ $# -gt 0 ]; do
  case "$1" in
    --conformance)  # the Windows build, run under Wine; its BLAS built from Debian's source
      optional+=(wine64 g++-mingw-w64-x86-64 gfortran-mingw-w64-x86-64 xz-utils)
      want_sources=true ;;
    --examples) optional+=(fp-utils) ;;                         # chmcmd
    *) break ;;
  esac
  shift
done

packages=(
  cmake ninja-build g++ make pkg-config      # toolchain
  libgtest-dev libgmock-dev libbenchmark-dev # tests and benchmarks
  libblas-dev liblapack-dev libopenblas0-pthread  # BLAS (reference and OpenBLAS at run time)
  libmspack-dev                              # reference LZX decoder (tests, fuzz targets, benchmarks only)
  python3 python3-numpy python3-scipy        # numerical oracle (/usr/bin/python3)
  python3-olefile p7zip-full                 # independent readers of compound and CHM files
  clang libclang-rt-14-dev                   # libFuzzer and sanitizer runtimes (scripts/fuzz-smoke.sh)
  man-db groff-base                          # the manual pages and their check (man --warnings)
  dpkg-dev file lintian                      # cpack -G DEB: Depends from dpkg-shlibdeps; the package's check
  "${optional[@]}"
  "$@"
)

# The source packages of the suite the system runs, for `apt-get source`.
sources_file=/etc/apt/sources.list.d/dsvd-stgunpack-src.sources
add_sources=false
if $want_sources && ! grep -rqs '^[[:space:]]*\(deb-src\|Types:.*deb-src\)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  add_sources=true
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && ! $add_sources && exit 0

if [ "$(id -u)" -ne 0 ]; then
  $add_sources && echo "install-deps: no deb-src entry (run as root to add $sources_file)" >&2
  [ ${#missing[@]} -gt 0 ] && echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
if $add_sources; then
  # The same mirrors, suites and keys as the system's own package entries.
  echo "install-deps: adding $sources_file (deb-src beside the system's deb entries)"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$sources_file" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /Types:[^\n]*deb/ { gsub(/(^|\n)#[^\n]*/, ""); sub(/^\n/, ""); sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
  done >"$sources_file"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"${sources_file%.sources}.list"
  fi
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
