#!/usr/bin/env bash
# The Debian package, checked from the outside: makes it with `cpack -G DEB`
# in a built native tree, unpacks it into a scratch root (dpkg -x), and
#   - finds both programs and both manual pages where Debian keeps them, and
#     man --warnings silent on the pages;
#   - checks that Depends names the BLAS as an alternative that the reference
#     BLAS and OpenBLAS both satisfy, and not libmspack (only the tests use
#     it; the installed stgunpack must not link it);
#   - runs the installed dsvd on examples/small.rua with each BLAS, and the
#     installed stgunpack on examples/nested.cfb and examples/help.chm, and
#     compares what they write with what the build tree's programs write;
#   - runs lintian on it and fails on any error. The package is made with the
#     maintainer set to an address lintian accepts (the default, at
#     localhost, is refused; whoever publishes a package sets their own).
#
# Usage: scripts/check-package.sh BUILD_DIR     (a built native tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)
work="$build/package-check"
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "check-package: $*" >&2
  exit 1
}

maintainer="dsvd and stgunpack developers <maintainers@dsvd-stgunpack.example.org>"
cmake -D CPACK_PACKAGE_CONTACT="$maintainer" "$build" >/dev/null
cmake --build "$build" --target debian_changelog >/dev/null
(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $work/out, found: ${debs[*]}"
deb=${debs[0]}
echo "check-package: $(basename "$deb")"

# Depends: comma-separated groups, "a | b" within a group.
depends=$(dpkg-deb -f "$deb" Depends)
echo "check-package: Depends: $depends"
blas_group=$(tr ',' '\n' <<<"$depends" | grep -E '(^|[ |])libblas3([ (|]|$)' || true)
[ -n "$blas_group" ] || fail "Depends names no libblas3"
grep -Eq '(^|[ |])(libblas\.so\.3|libopenblas0(-pthread)?)([ (|]|$)' <<<"$blas_group" ||
  fail "the BLAS in Depends ($blas_group) is no alternative that OpenBLAS satisfies"
! grep -q libmspack <<<"$depends" || fail "Depends names libmspack, which only the tests use"

installed="$work/root"
dpkg -x "$deb" "$installed"
for f in usr/bin/dsvd usr/bin/stgunpack; do
  [ -x "$installed/$f" ] || fail "no executable /$f in the package"
  ! readelf -d "$installed/$f" | grep NEEDED | grep -q libmspack || fail "/$f links libmspack"
done
for page in dsvd stgunpack; do
  f="$installed/usr/share/man/man1/$page.1.gz"
  [ -f "$f" ] || fail "no /usr/share/man/man1/$page.1.gz in the package"
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$f" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings on $page.1.gz: $warnings"
done

# dsvd: the installed program and the built one, on the example, with each BLAS.
for blas in blas openblas-pthread; do
  libdir=/usr/lib/x86_64-linux-gnu/$blas
  for side in installed built; do
    dir="$work/dsvd-$blas-$side"
    mkdir -p "$dir"
    cp "$root/examples/small.rua" "$dir/mx4fsvd"
    program="$installed/usr/bin/dsvd"
    [ "$side" = built ] && program="$build/dsvd/dsvd"
    (cd "$dir" && LD_LIBRARY_PATH="$libdir" "$program" >stdout 2>stderr) ||
      fail "dsvd ($side, $blas) ended with status $?: $(cat "$dir/stderr")"
    [ ! -s "$dir/stdout" ] && [ ! -s "$dir/stderr" ] || fail "dsvd ($side, $blas) printed something"
  done
  cmp "$work/dsvd-$blas-installed/svd_mxs" "$work/dsvd-$blas-built/svd_mxs" ||
    fail "the installed dsvd's svd_mxs differs from the built one's ($blas)"
  echo "check-package: dsvd with $libdir: $(head -n 1 "$work/dsvd-$blas-installed/svd_mxs")"
done

# stgunpack: the installed program and the built one, on both examples.
for side in installed built; do
  dir="$work/stgunpack-$side"
  mkdir -p "$dir"
  cp "$root/examples/nested.cfb" "$root/examples/help.chm" "$dir/"
  program="$installed/usr/bin/stgunpack"
  [ "$side" = built ] && program="$build/stgunpack/stgunpack"
  (cd "$dir" && "$program" nested.cfb help.chm >listing 2>stderr) || fail "stgunpack ($side) ended with status $?"
  [ ! -s "$dir/stderr" ] || fail "stgunpack ($side) wrote to standard error"
done
cmp "$work/stgunpack-installed/listing" "$work/stgunpack-built/listing" ||
  fail "the installed stgunpack's listing differs from the built one's"
diff -r "$work/stgunpack-installed/nested.cfb.Contents" "$work/stgunpack-built/nested.cfb.Contents" &&
  diff -r "$work/stgunpack-installed/help.chm.Contents" "$work/stgunpack-built/help.chm.Contents" ||
  fail "the installed stgunpack's trees differ from the built one's"
listing="$work/stgunpack-installed/listing"
grep -q $'^\t\t[^\t]' "$listing" || fail "the listing of the examples shows no nested element"
grep -q '^help\.chm: StgOpenStorage failed, trying chm version\.\.\.CLSID=' "$listing" ||
  fail "the listing of the examples shows no compiled-help fallback line"
if grep -q -e '- Ignoring & continuing' -e '- terminating this file' "$listing"; then
  fail "stgunpack reported failures on the examples: $(grep -e Ignoring -e terminating "$listing")"
fi
echo "check-package: stgunpack: $(wc -l <"$listing") listing lines, $(find "$work/stgunpack-installed" -mindepth 2 | wc -l) entries unpacked"
# lintian: no error (warnings and notes are shown, not failed on).
echo "check-package: lintian with Maintainer: $maintainer"
lintian_out=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$lintian_out" ] || printf '%s\n' "$lintian_out"
! grep -q '^E:' <<<"$lintian_out" || fail "lintian reports errors"
[ -f "$installed/usr/share/doc/dsvd-stgunpack/copyright" ] || fail "no copyright file in the package"
echo "check-package: passed"
