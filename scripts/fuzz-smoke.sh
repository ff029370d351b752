#!/usr/bin/env bash
# Short fuzz runs for CI. Builds the libFuzzer targets (fuzz/) with clang in a
# build directory of their own and runs each one for a bounded time, starting
# from the seeds built from the test writers, the committed regression files
# (fuzz/regressions/<target>, but for slow-*) and, when present, the shared
# corpus. Fails on
# the first crash, sanitizer report, leak, timeout or broken promise; the
# input that did it is left in the work directory and named in the log.
#
# Usage: scripts/fuzz-smoke.sh [seconds per target]      (default 20)
#   FUZZ_TARGETS="compound chm" scripts/fuzz-smoke.sh 600   a longer run by hand
# Logs: build-fuzzers/fuzz-smoke/logs/<target>.log (bench/fuzz_stats.sh reads them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${FUZZ_BUILD_DIR:-$root/build-fuzzers}"
seconds="${1:-20}"
read -r -a targets <<< "${FUZZ_TARGETS:-record_reader hb_reader compound chm lzx_oracle}"
shared="$root/../shared/corpus"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DWITH_FUZZERS=ON -DWITH_BENCHMARKS=OFF > /dev/null
build_targets=(fuzz_make_seeds)
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build "$build" --target "${build_targets[@]}" -j "$(nproc)"

work="$build/fuzz-smoke"
rm -rf "$work"
mkdir -p "$work/logs" "$work/artifacts"
"$build/fuzz/fuzz_make_seeds" "$work/seeds"

# Real files from the shared corpus, those small enough to keep each run
# quick (the larger ones are replayed whole by the test suite).
shared_seeds() {
  local from="$1" to="$2"
  mkdir -p "$to"
  [ -d "$from" ] || return 0
  find "$from" -maxdepth 1 -type f -size -300k ! -name '*.md' -exec ln -s {} "$to/" \;
}
shared_seeds "$shared/hb" "$work/shared/hb_reader"
shared_seeds "$shared/cfb" "$work/shared/compound"
shared_seeds "$shared/chm" "$work/shared/chm"
mkdir -p "$work/shared/record_reader" "$work/shared/lzx_oracle"

max_len() {
  case "$1" in
    record_reader) echo 4096 ;;
    hb_reader) echo 65536 ;;
    *) echo 307200 ;;
  esac
}

# The per-input time limit only catches hangs. The slowest input a target
# admits by design: the record reader's 256 transfers, each after nearly the
# 4 million idle format steps a statement may take, some 26 s on an idle
# machine; the limit is over ten times that, so that a busy machine cannot
# turn such an input into a failure.
input_timeout=300

status=0
for t in "${targets[@]}"; do
  corpus="$work/corpus/$t"  # new inputs found in this run
  mkdir -p "$corpus"
  # The regression files, but those named slow-*: inputs that run for long
  # by design (a bound reached) would take most of the time as mutation bases.
  # The test suite replays them all.
  regressions="$work/regressions/$t"
  mkdir -p "$regressions"
  if [ -d "$root/fuzz/regressions/$t" ]; then
    find "$root/fuzz/regressions/$t" -maxdepth 1 -type f ! -name 'slow-*' -exec ln -s {} "$regressions/" \;
  fi
  dirs=("$corpus" "$work/seeds/$t" "$work/shared/$t" "$regressions")
  echo "fuzz-smoke: $t for ${seconds}s"
  if ! "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout="$input_timeout" -rss_limit_mb=2048 \
      -max_len="$(max_len "$t")" -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/$t-" "${dirs[@]}" > "$work/logs/$t.log" 2>&1; then
    echo "fuzz-smoke: $t FAILED; the end of its log ($work/logs/$t.log):" >&2
    tail -n 40 "$work/logs/$t.log" >&2
    ls -l "$work/artifacts" >&2
    status=1
  fi
done

"$root/bench/fuzz_stats.sh" "$work"/logs/*.log
exit $status
