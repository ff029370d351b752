#!/usr/bin/python3
"""Many files at once: stgunpack run once over all of them, against the
same files handed out to one stgunpack per core by xargs
(`find ... -print0 | xargs -0 -P "$(nproc)" -n 64 stgunpack`), as the
README shows for batch use. The files: every compound file of the shared
corpus, copied until there are at least --cfb-files of them, and every
compiled-help file of the corpus, copied --chm-copies times. Each way runs
--repeat times, alternating, each in a fresh copy of the files; the wall
clock of the whole run is measured and the medians reported. The output
trees of the two ways are compared once: each argument's output depends on
nothing but its own file.

Usage: stgunpack_batch.py --stgunpack PATH [--corpus DIR] [--work DIR]
       [--cfb-files 400] [--chm-copies 3] [--repeat 5]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time


def make_files(corpus, target, cfb_files, chm_copies):
    """The files to unpack, in `target`; their names."""
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    cfb = sorted(os.path.join(corpus, "cfb", n) for n in os.listdir(os.path.join(corpus, "cfb"))
                 if not n.endswith(".md"))
    chm = sorted(os.path.join(corpus, "chm", n) for n in os.listdir(os.path.join(corpus, "chm"))
                 if n.endswith(".chm"))
    names = []
    for i in range(max(cfb_files, len(cfb))):
        src = cfb[i % len(cfb)]
        names.append("%04d-%s" % (i, os.path.basename(src)))
        shutil.copyfile(src, os.path.join(target, names[-1]))
    for k in range(chm_copies):
        for src in chm:
            names.append("chm%d-%s" % (k, os.path.basename(src)))
            shutil.copyfile(src, os.path.join(target, names[-1]))
    return names


def run(way, program, files, work):
    """Seconds for one run of `way` ("one" or "xargs") in a fresh copy."""
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(files, work)
    if way == "one":
        cmd = [program] + sorted(n for n in os.listdir(work))
    else:
        cmd = ["sh", "-c", 'find . -maxdepth 1 -type f -print0 | xargs -0 -P "$(nproc)" -n 64 "$0" >/dev/null',
               program]
    start = time.perf_counter()
    subprocess.run(cmd, cwd=work, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--stgunpack", required=True)
    p.add_argument("--corpus", default=os.path.join(os.path.dirname(__file__), "..", "..", "shared", "corpus"))
    p.add_argument("--work", default="/tmp/stgunpack-batch")
    p.add_argument("--cfb-files", type=int, default=400)
    p.add_argument("--chm-copies", type=int, default=3)
    p.add_argument("--repeat", type=int, default=5)
    args = p.parse_args()
    if not os.path.isdir(os.path.join(args.corpus, "cfb")):
        sys.exit("stgunpack_batch: no corpus at %s" % args.corpus)
    program = os.path.abspath(args.stgunpack)
    files = os.path.join(args.work, "files")
    names = make_files(args.corpus, files, args.cfb_files, args.chm_copies)
    times = {"one": [], "xargs": []}
    for _ in range(args.repeat):
        for way in times:
            times[way].append(run(way, program, files, os.path.join(args.work, way)))
    same = subprocess.run(["diff", "-r", os.path.join(args.work, "one"), os.path.join(args.work, "xargs")],
                          stdout=subprocess.DEVNULL).returncode == 0
    print("%d files (%d compiled-help), %d processors" % (len(names), sum(n.startswith("chm") for n in names),
                                                         len(os.sched_getaffinity(0))))
    for way, label in (("one", "one run over all"), ("xargs", "xargs -P $(nproc) -n 64")):
        print("  %-24s median %.3f s (runs: %s)" % (label, statistics.median(times[way]),
                                                   ", ".join("%.3f" % t for t in times[way])))
    print("  output trees %s" % ("identical" if same else "DIFFER"))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
