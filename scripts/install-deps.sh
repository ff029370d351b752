#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
# Idempotent: asks apt only for what is missing, and says nothing when all is there.
# Usage: scripts/install-deps.sh [--conformance] [--examples] [extra-package ...]
# --conformance adds the optional group that scripts/conformance.sh needs:
# Wine and the mingw-w64 cross compiler (several hundred MB).
# --examples adds Free Pascal's help compiler, which examples/make-examples.sh
# needs to remake the example compiled-help file.
set -euo pipefail

optional=()
while [ $# -gt 0 ]; do
  case "$1" in
    --conformance) optional+=(wine64 g++-mingw-w64-x86-64) ;;  # the Windows build of stgunpack, run under Wine
    --examples) optional+=(fp-utils) ;;                         # chmcmd
    *) break ;;
  esac
  shift
done

packages=(
  cmake ninja-build g++ make pkg-config      # toolchain
  libgtest-dev libgmock-dev libbenchmark-dev # tests and benchmarks
  libblas-dev liblapack-dev libopenblas0-pthread  # BLAS (reference and OpenBLAS at run time)
  libmspack-dev                              # LZX decompression for compiled-help files
  python3 python3-numpy python3-scipy        # numerical oracle (/usr/bin/python3)
  python3-olefile p7zip-full                 # independent readers of compound and CHM files
  clang libclang-rt-14-dev                   # libFuzzer and sanitizer runtimes (scripts/fuzz-smoke.sh)
  man-db groff-base                          # the manual pages and their check (man --warnings)
  dpkg-dev file lintian                      # cpack -G DEB: Depends from dpkg-shlibdeps; the package's check
  "${optional[@]}"
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
