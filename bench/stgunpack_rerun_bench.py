#!/usr/bin/python3
"""A second stgunpack run over the tree of the first, against (a) removing
the tree (`rm -rf`) and unpacking afresh, the two timed together, and
(b) 7-Zip (`7z x -y`) over its own earlier output. The three alternate,
round by round, each after a sync of the file system (untimed); medians of
the wall-clock time are reported, with the file
system and mount options of the work directory and the load before and
after. The trees of a second run and of a fresh run are compared once
(diff -r), and so are their listings.

Files: the large compound file and the two compiled-help files that
stgunpack_bench.py makes (the same generators and seeds), and the shared
corpus's compound and compiled-help files, timed as one batch per round
(one process per file).

Usage: stgunpack_rerun_bench.py --stgunpack PATH --make-cfb PATH [--work DIR]
       [--cfb-mb 220] [--repeat 9] [--corpus DIR] [--only NAME...]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

from stgunpack_bench import make_chm


def run(cmd, cwd, check=True):
    """Wall-clock seconds of one run; its standard output. The file system
    is synced first, untimed, so that no run waits for the writeback that
    the run before it started (truncating a file and writing it again makes
    ext4 write it out on close, and removing it then waits for that)."""
    os.sync()
    start = time.perf_counter()
    out = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=check)
    return time.perf_counter() - start, out.stdout


def seven_zip(f, out_dir, work):
    """7-Zip over its own earlier output; it refuses some damaged files
    (status 2), which are timed all the same."""
    return run(["7z", "x", "-y", "-o" + out_dir, f], work, check=False)[0]


def mount_of(path):
    out = subprocess.run(["findmnt", "-n", "-o", "FSTYPE,OPTIONS", "-T", path], stdout=subprocess.PIPE)
    return out.stdout.decode().strip()


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def bench(label, files, args, work):
    """Rounds of: fresh (rm -rf + run), second run, 7z over its own output,
    over every file of `files` (names in `work`)."""
    times = {"second run": [], "rm -rf + fresh": [], "7z x -y again": []}

    def contents(f):
        return os.path.join(work, f + ".Contents")

    def theirs(f):
        return os.path.join(work, f + ".7z-out")

    for f in files:  # the earlier output of each tool
        shutil.rmtree(contents(f), ignore_errors=True)
        run([args.stgunpack, f], work)
        seven_zip(f, theirs(f), work)
    fresh_listing = second_listing = b""
    same = True
    for round_ in range(args.repeat):
        total = 0.0
        for f in files:
            os.sync()
            start = time.perf_counter()
            subprocess.run(["rm", "-rf", contents(f)], check=True)
            out = subprocess.run([args.stgunpack, f], cwd=work, stdout=subprocess.PIPE, check=True).stdout
            total += time.perf_counter() - start
            if round_ == 0:
                fresh_listing += out
        times["rm -rf + fresh"].append(total)
        total = 0.0
        for f in files:
            elapsed, out = run([args.stgunpack, f], work)
            total += elapsed
            if round_ == 0:
                second_listing += out
        times["second run"].append(total)
        total = 0.0
        for f in files:
            total += seven_zip(f, theirs(f), work)
        times["7z x -y again"].append(total)
    # The second run's listing differs from the fresh run's only where it
    # says that an entry already existed.
    expected = fresh_listing.replace(b"Created (file)", b"Already exists (file) - overwriting").replace(
        b"Created (directory)", b"Already exists (directory) - using anyway")
    listings = "as expected" if expected == second_listing else "UNEXPECTED"
    for f in files:
        fresh = contents(f) + ".fresh"
        shutil.rmtree(fresh, ignore_errors=True)
        shutil.rmtree(contents(f))
        run([args.stgunpack, f], work)
        shutil.copytree(contents(f), fresh, symlinks=True)
        run([args.stgunpack, f], work)
        same = same and subprocess.run(["diff", "-rq", contents(f), fresh], stdout=subprocess.DEVNULL).returncode == 0
        for d in (contents(f), fresh, theirs(f)):
            shutil.rmtree(d, ignore_errors=True)
    medians = {k: statistics.median(v) for k, v in times.items()}
    print("%s: %d file(s), %.1f MB; %d rounds; trees %s; listings %s" %
          (label, len(files), sum(os.path.getsize(os.path.join(work, f)) for f in files) / 1048576.0,
           args.repeat, "identical" if same else "DIFFER", listings))
    for k, v in times.items():
        print("  %-15s median %.3f s (runs: %s)" % (k, medians[k], ", ".join("%.3f" % t for t in v)))
    print("  second run / (rm -rf + fresh) %.2f, second run / 7z again %.2f" %
          (medians["second run"] / medians["rm -rf + fresh"], medians["second run"] / medians["7z x -y again"]))
    sys.stdout.flush()
    return label, medians, same and listings == "as expected"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--stgunpack", required=True)
    p.add_argument("--make-cfb", required=True)
    p.add_argument("--work", default=os.path.join(os.getcwd(), "stgunpack-rerun-bench"))
    p.add_argument("--cfb-mb", type=int, default=220)
    p.add_argument("--repeat", type=int, default=9)
    p.add_argument("--corpus", default="")
    p.add_argument("--only", nargs="*", default=[], help="labels to run (default: all)")
    args = p.parse_args()
    args.stgunpack = os.path.abspath(args.stgunpack)
    os.makedirs(args.work, exist_ok=True)
    if shutil.which("7z") is None:
        sys.exit("7z (p7zip-full) is needed")
    print("work directory %s: %s; load before %s" % (args.work, mount_of(args.work), load()))

    jobs = []  # (label, [file names in work], how to make them)
    cfb = os.path.join(args.work, "big.cfb")
    jobs.append(("compound file", ["big.cfb"], lambda: os.path.exists(cfb) or subprocess.run(
        [args.make_cfb, cfb, "3", str(args.cfb_mb)], check=True)))
    if shutil.which("chmcmd"):
        jobs.append(("CHM, name order", ["pages.chm"], lambda: make_chm(args.work, "pages.chm", 2000, 4000, False)))
        jobs.append(("CHM, shuffled", ["shuffled.chm"], lambda: make_chm(args.work, "shuffled.chm", 2500, 2000, True)))
    else:
        print("chmcmd (fp-utils) not found: the generated compiled-help files are left out")
    for kind in ("cfb", "chm"):
        folder = os.path.join(args.corpus, kind)
        if not os.path.isdir(folder):
            print("shared corpus not found: its files are left out")
            break
        names = sorted(f for f in os.listdir(folder) if os.path.isfile(os.path.join(folder, f)))

        def copy(folder=folder, names=names):
            for f in names:
                shutil.copy(os.path.join(folder, f), os.path.join(args.work, f))
        jobs.append(("corpus " + kind, names, copy))

    rows = []
    for label, files, make in jobs:
        if args.only and label not in args.only:
            continue
        make()
        rows.append(bench(label, files, args, args.work))
    print("load after %s" % load())
    print()
    print("| files | second run | rm -rf + fresh (a) | 7z x -y again (b) | second / (a) | second / (b) |")
    print("|---|---|---|---|---|---|")
    for label, m, ok in rows:
        print("| %s%s | %.3f s | %.3f s | %.3f s | %.2f | %.2f |" %
              (label, "" if ok else " (trees or listings differ)", m["second run"], m["rm -rf + fresh"],
               m["7z x -y again"], m["second run"] / m["rm -rf + fresh"], m["second run"] / m["7z x -y again"]))
    if not all(ok for _, _, ok in rows):
        sys.exit(1)


if __name__ == "__main__":
    main()
