#!/usr/bin/env bash
# The conformance test of stgunpack: builds the native program and the Windows
# program (mingw-w64 cross build), sets up a private Wine prefix, writes the
# conformance set (compound files written by the platform itself under Wine,
# and by the tests' own writer), and runs both builds over it and over the
# shared corpus, comparing listings and output trees (conformance/).
#
# Then the short differential run: a few hundred damaged files, mutants of
# ../shared/corpus/cfb made from a fixed seed, and the damaged files recorded
# in ../shared/differential-cases, through both builds, with the differences
# counted by kind (conformance/differential.py).
#
# Then dsvd.exe (with the libblas.dll built beside it from the reference
# BLAS's source) under Wine against the native dsvd with the reference BLAS:
# every matrix of ../shared/corpus/hb, the example, refusals, damaged
# headers, a run that gives up and old results files; the same status, output
# and files but for CR LF (conformance/dsvd_under_wine.py).
#
# Last, the ZIP package: its files, the DLLs each of its programs imports
# (the system's and its own libblas.dll only), and its programs run from the
# Wine prefix's drive C against the native build on the examples.
#
# Usage: scripts/conformance.sh [NATIVE_BUILD_DIR]
# With NATIVE_BUILD_DIR (a configured native build of this tree, such as
# build-test), its stgunpack and make_fixtures are used; otherwise a native
# build is made under build-conformance/. Installs wine64 and the cross
# compiler when they are missing. Prints the time of each step.
#
# CONFORMANCE_STEPS (default "set differential dsvd") chooses the comparisons;
# DIFFERENTIAL_MUTANTS, DIFFERENTIAL_SEED and DIFFERENTIAL_MAX_BYTES (the
# largest corpus file to mutate; empty for all) shape the differential run,
# and DIFFERENTIAL_EXTRA names further files or directories for it
# (conformance/long_differential.sh sets these for the long run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-conformance"
native_build="${1:-$build/native}"
windows_build="$build/windows"
set_dir="$build/set"
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installers: the programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

step_start=0
step() {
  step_start=$(date +%s)
  echo "conformance: $1"
}
step_done() {
  echo "conformance: ... $(( $(date +%s) - step_start )) s"
}
total_start=$(date +%s)

step "installing wine64 and mingw-w64 when missing"
"$root/scripts/install-deps.sh" --conformance
step_done

step "native build (stgunpack, dsvd, make_fixtures) in $native_build"
if [ ! -f "$native_build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$native_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWITH_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$native_build" --target stgunpack dsvd make_fixtures -j "$(nproc)" >/dev/null
step_done

step "Windows build (stgunpack.exe, dsvd.exe and libblas.dll, write_docfiles.exe, probe_codepage.exe) in $windows_build"
if [ ! -f "$windows_build/CMakeCache.txt" ]; then
  # The configure takes the reference BLAS's source (scripts/fetch-blas-source.sh).
  cmake -S "$root" -B "$windows_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
fi
cmake --build "$windows_build" --target stgunpack dsvd write_docfiles probe_codepage -j "$(nproc)" >/dev/null
step_done

step "Wine prefix in $WINEPREFIX"
if [ ! -d "$WINEPREFIX/drive_c" ]; then
  "$wine" wineboot --init >/dev/null 2>&1
fi
# One server for all the runs below, instead of one per run (after the one
# that the set-up started has written the registry and gone).
"$wineserver" -w
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
step_done

step "conformance set in $set_dir"
rm -rf "$set_dir"
mkdir -p "$set_dir/platform" "$set_dir/writer"
"$wine" "$windows_build/conformance/write_docfiles.exe" "Z:${set_dir//\//\\}\\platform"
"$native_build/conformance/make_fixtures" "$set_dir/writer" >/dev/null
# The stand-in's best-fit table is the platform's answer, observed: it must
# still be what Wine answers.
"$wine" "$windows_build/conformance/probe_codepage.exe" >"$set_dir/cp1252_best_fit.inc"
if ! cmp -s "$set_dir/cp1252_best_fit.inc" "$root/platform/win32_stand_in/cp1252_best_fit.inc"; then
  echo "conformance: platform/win32_stand_in/cp1252_best_fit.inc differs from what Wine answers now:" >&2
  diff "$root/platform/win32_stand_in/cp1252_best_fit.inc" "$set_dir/cp1252_best_fit.inc" | head -20 >&2
  exit 1
fi
step_done

inputs=("$set_dir/platform" "$set_dir/writer")
corpus="$root/../shared/corpus"
if [ -d "$corpus" ]; then
  for sub in cfb chm; do [ -d "$corpus/$sub" ] && inputs+=("$corpus/$sub"); done
else
  echo "conformance: $corpus is absent: the corpus files are left out"
fi

runner=(/usr/bin/python3 "$root/conformance/run_conformance.py"
        --native "$native_build/stgunpack/stgunpack"
        --windows "$windows_build/stgunpack/stgunpack.exe"
        --prefix "$WINEPREFIX" --work "$build/work"
        --best-fit "$set_dir/cp1252_best_fit.inc")
steps=" ${CONFORMANCE_STEPS:-set differential dsvd} "

if [[ "$steps" == *" set "* ]]; then
  step "comparing the native build with the Windows build under Wine"
  "${runner[@]}" "${inputs[@]}"
  step_done
fi

if [[ "$steps" == *" differential "* ]]; then
  if [ -d "$corpus/cfb" ]; then
    mutants=${DIFFERENTIAL_MUTANTS:-200}
    seed=${DIFFERENTIAL_SEED:-1}
    max_bytes=${DIFFERENTIAL_MAX_BYTES-150000}
    step "differential run: $mutants damaged files from $corpus/cfb (seed $seed)"
    read -r -a extra <<<"${DIFFERENTIAL_EXTRA:-}"
    # Damaged files that a long run met, each of a shape the runner must sort right.
    cases="$root/../shared/differential-cases"
    if [ -d "$cases" ]; then
      extra+=("$cases")
    else
      echo "conformance: $cases is absent: its recorded damaged files are left out"
    fi
    "${runner[@]}" --differential --corpus "$corpus/cfb" --mutants "$mutants" --seed "$seed" \
      ${max_bytes:+--max-bytes "$max_bytes"} "${extra[@]}"
    step_done
  else
    echo "conformance: $corpus is absent: no differential run"
  fi
fi

if [[ "$steps" == *" dsvd "* ]]; then
  step "dsvd: the Windows build under Wine against the native build (reference BLAS)"
  /usr/bin/python3 "$root/conformance/dsvd_under_wine.py" \
    --native "$native_build/dsvd/dsvd" --windows "$windows_build/dsvd/dsvd.exe" \
    --prefix "$WINEPREFIX" --work "$build/dsvd" --corpus "$corpus/hb" --example "$root/examples/small.rua"
  step_done
fi

step "the ZIP package: its files, the DLLs its programs import, its programs under Wine on the examples"
zip_dir="$build/zip"
rm -rf "$zip_dir"
(cd "$windows_build" && cpack -G ZIP -B "$zip_dir" >/dev/null)
zips=("$zip_dir"/dsvd-stgunpack-*-win64.zip)
[ -f "${zips[0]}" ] || { echo "conformance: cpack made no dsvd-stgunpack-<version>-win64.zip" >&2; exit 1; }
# Unpacked into the prefix's drive C and run from there: the programs find
# nothing of the build tree.
package_name=$(basename "${zips[0]}" .zip)
unzipped="$WINEPREFIX/drive_c/$package_name"
rm -rf "$unzipped"
(cd "$WINEPREFIX/drive_c" && cmake -E tar xf "${zips[0]}")
expected_files="BLAS-LICENSE.txt LICENSE.txt README.txt dsvd.exe libblas.dll stgunpack.exe"
found_files=$(cd "$unzipped" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
if [ "$found_files" != "$expected_files" ]; then
  echo "conformance: the ZIP package holds \"$found_files\", not \"$expected_files\"" >&2
  exit 1
fi
if grep -qv $'\r$' "$unzipped/README.txt" "$unzipped/LICENSE.txt" "$unzipped/BLAS-LICENSE.txt"; then
  echo "conformance: a text of the ZIP package has a line end without CR" >&2
  exit 1
fi
# Every DLL that a program or the BLAS imports is the system's or the
# package's own: they run on a bare Windows.
system_dlls=" KERNEL32.dll msvcrt.dll ole32.dll "
for binary in dsvd.exe libblas.dll stgunpack.exe; do
  imports=$(x86_64-w64-mingw32-objdump -p "$unzipped/$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')
  for dll in $imports; do
    if [[ "$system_dlls" != *" $dll "* && "$dll" != libblas.dll ]]; then
      echo "conformance: $binary imports $dll, which a bare Windows does not have" >&2
      exit 1
    fi
  done
  echo "conformance: $binary imports $imports"
done
for side in native windows; do
  mkdir -p "$zip_dir/$side"
  cp "$root/examples/nested.cfb" "$zip_dir/$side/"
done
native_stgunpack="$(cd "$native_build" && pwd)/stgunpack/stgunpack"
(cd "$zip_dir/native" && "$native_stgunpack" nested.cfb >listing)
# Into a file, not a pipe: Wine's service processes would hold a pipe open.
(cd "$zip_dir/windows" && "$wine" "C:\\$package_name\\stgunpack.exe" nested.cfb >listing 2>/dev/null </dev/null)
if ! tr -d '\r' <"$zip_dir/windows/listing" | cmp -s - "$zip_dir/native/listing" ||
   ! diff -r "$zip_dir/native/nested.cfb.Contents" "$zip_dir/windows/nested.cfb.Contents" >/dev/null; then
  echo "conformance: the ZIP package's stgunpack.exe differs from the native build on nested.cfb:" >&2
  tr -d '\r' <"$zip_dir/windows/listing" | diff "$zip_dir/native/listing" - >&2 || true
  diff -r "$zip_dir/native/nested.cfb.Contents" "$zip_dir/windows/nested.cfb.Contents" >&2 || true
  exit 1
fi
echo "conformance: $(basename "${zips[0]}"): $(wc -l <"$zip_dir/native/listing") listing lines as the native build's"
# dsvd.exe and its libblas.dll from the package on the example matrix.
for side in native windows; do
  mkdir -p "$zip_dir/dsvd-$side"
  cp "$root/examples/small.rua" "$zip_dir/dsvd-$side/mx4fsvd"
done
native_dsvd="$(cd "$native_build" && pwd)/dsvd/dsvd"
(cd "$zip_dir/dsvd-native" && LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu/blas "$native_dsvd")
(cd "$zip_dir/dsvd-windows" && "$wine" "C:\\$package_name\\dsvd.exe" >out 2>/dev/null </dev/null)
if [ -s "$zip_dir/dsvd-windows/out" ] ||
   ! sed 's/$/\r/' "$zip_dir/dsvd-native/svd_mxs" | cmp -s - "$zip_dir/dsvd-windows/svd_mxs"; then
  echo "conformance: the ZIP package's dsvd.exe differs from the native build on examples/small.rua" >&2
  exit 1
fi
echo "conformance: $(basename "${zips[0]}"): dsvd.exe's svd_mxs for examples/small.rua as the native build's, with CR LF"
step_done

echo "conformance: passed in $(( $(date +%s) - total_start )) s"
