#!/usr/bin/env bash
# Figures of fuzz runs, from libFuzzer's own output, so that they can be
# quoted: per log, the executions run, the time, the speed, the coverage
# reached (edges covered of the instrumented edges, libFuzzer's "cov"; and
# its finer "ft" features), the corpus size and whether the run ended in a
# crash or a sanitizer report.
#
# Usage: bench/fuzz_stats.sh LOG...   (a log per target, named <target>.log,
#        as scripts/fuzz-smoke.sh leaves them in build-fuzzers/fuzz-smoke/logs)
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 <target>.log ..." >&2
  exit 2
fi
printf '%-14s %8s %12s %9s %16s %8s %14s %s\n' \
  target seconds executions exec/s "cov (of edges)" ft corpus outcome
for log in "$@"; do
  awk -v target="$(basename "$log" .log)" '
    /INFO: Loaded [0-9]+ modules/ && /inline 8-bit counters/ {
      for (i = 1; i <= NF; i++) if ($i ~ /^\(/) { edges = substr($i, 2) }
    }
    /^#[0-9]+/ {
      execs = substr($1, 2)
      for (i = 2; i < NF; i++) {
        if ($i == "cov:") cov = $(i + 1)
        if ($i == "ft:") ft = $(i + 1)
        if ($i == "corp:") corp = $(i + 1)
      }
    }
    /^Done [0-9]+ runs in [0-9]+ second/ { execs = $2; secs = $5 }
    /^stat::number_of_executed_units:/ { execs = $2 }
    /^stat::average_exec_per_sec:/ { rate = $2 }
    /ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)/ { crash = crash ? crash : $0 }
    /runtime error:/ { crash = crash ? crash : $0 }
    /promise broken:/ { crash = crash ? crash : $0 }
    END {
      if (crash != "") { sub(/^==[0-9]+== ?/, "", crash); outcome = "CRASH: " crash }
      else if (secs != "") outcome = "clean"
      else outcome = "unfinished"
      if (rate == "" && secs > 0) rate = int(execs / secs)
      printf "%-14s %8s %12s %9s %16s %8s %14s %s\n", target, secs == "" ? "-" : secs,
             execs == "" ? "-" : execs, rate == "" ? "-" : rate,
             (cov == "" ? "-" : cov) " (" (edges == "" ? "?" : edges) ")",
             ft == "" ? "-" : ft, corp == "" ? "-" : corp, outcome
    }' "$log"
done
