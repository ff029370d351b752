#!/usr/bin/python3
"""stgunpack on a compound file with streams of several GiB, against a plain
copy of the file itself. stgunpack_make_large_cfb writes the file sparse in
the work directory (version 4; streams of 1 GiB, 2^32, 2^32 + 1 and
5 GiB + 12,345 bytes, about 14.4 GB); stgunpack writes every byte of its
streams, and so does `cp --reflink=never --sparse=never` of the compound
file to the same file system. The two alternate, each after a sync of the
file system and the removal of the other's output (both untimed); the
medians of wall-clock time, peak resident memory and page faults are
reported. The first run's tree is checked once: each file's size, its first
bytes and its markers. Everything is removed at the end.

Targets: stgunpack at most 1.5 times the copy's time, peak resident memory
under 64 MB.

Usage: stgunpack_large_bench.py --stgunpack PATH --make-cfb PATH
       [--work DIR] [--repeat 3]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

GiB = 1 << 30
STREAMS = [("1 GiB", GiB), ("4 GiB", 4 * GiB), ("4 GiB + 1", 4 * GiB + 1), ("5 GiB + 12345", 5 * GiB + 12345)]
MARKER_EVERY = 256 << 20


def marker(index, offset):
    """The 8 bytes tests/sparse_cfb_writer.cpp writes at `offset` of stream `index`."""
    return ("%c%07x" % (chr(ord("a") + index), (offset >> 12) & 0xFFFFFFF)).encode()


def timed(cmd, cwd):
    """Seconds, processor seconds (user + system), peak resident memory (MB)
    and minor and major page faults of one run, after an untimed sync."""
    os.sync()
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("%s ended with status %d" % (cmd[0], status))
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, usage.ru_minflt, usage.ru_majflt


def check_tree(contents):
    """Every stream's file: its size, its first bytes and every marker."""
    for index, (name, size) in enumerate(STREAMS):
        path = os.path.join(contents, name)
        if os.path.getsize(path) != size:
            sys.exit("%s: %d bytes, %d expected" % (name, os.path.getsize(path), size))
        with open(path, "rb") as f:
            head = ("start of " + name).encode()
            if f.read(len(head)) != head:
                sys.exit("%s: wrong first bytes" % name)
            offsets = list(range(MARKER_EVERY, size - 7, MARKER_EVERY)) + [size - 8]
            for offset in offsets:
                f.seek(offset)
                if f.read(8) != marker(index, offset):
                    sys.exit("%s: wrong marker at %d" % (name, offset))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--stgunpack", required=True)
    p.add_argument("--make-cfb", required=True)
    p.add_argument("--work", default="/tmp/stgunpack-large-bench")
    p.add_argument("--repeat", type=int, default=3)
    args = p.parse_args()
    args.stgunpack = os.path.abspath(args.stgunpack)
    args.make_cfb = os.path.abspath(args.make_cfb)

    os.makedirs(args.work, exist_ok=True)
    work = os.path.join(args.work, "run-%d" % os.getpid())
    os.mkdir(work)
    try:
        cfb = os.path.join(work, "f.doc")
        subprocess.run([args.make_cfb, cfb], check=True)
        contents = cfb + ".Contents"
        copy = os.path.join(work, "copy.doc")
        st = os.stat(cfb)
        print("file: %.2f GB, %.1f MB on disk" % (st.st_size / 1e9, st.st_blocks * 512 / 1e6))
        print("load before: " + open("/proc/loadavg").read().strip())
        results = {"stgunpack": [], "cp": []}
        for round_ in range(args.repeat):
            for tool in ("stgunpack", "cp"):
                shutil.rmtree(contents, ignore_errors=True)
                if os.path.exists(copy):
                    os.remove(copy)
                if tool == "stgunpack":
                    r = timed([args.stgunpack, "f.doc"], work)
                    if round_ == 0:
                        check_tree(contents)
                else:
                    r = timed(["cp", "--reflink=never", "--sparse=never", "f.doc", "copy.doc"], work)
                results[tool].append(r)
                print("round %d %-9s %6.2f s  CPU %6.2f s  %6.1f MB  %8d minor  %4d major faults"
                      % ((round_ + 1, tool) + r))
                sys.stdout.flush()
        print("load after: " + open("/proc/loadavg").read().strip())
        med = {t: [statistics.median(x[k] for x in rs) for k in range(5)] for t, rs in results.items()}
        for tool, m in med.items():
            print("median %-9s %6.2f s  CPU %6.2f s  %6.1f MB  %8d minor  %4d major faults" % tuple([tool] + m))
        ratio = med["stgunpack"][0] / med["cp"][0]
        print("stgunpack / cp: %.2f (target at most 1.5); peak RSS %.1f MB (target under 64)"
              % (ratio, max(x[2] for x in results["stgunpack"])))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
