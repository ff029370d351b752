#!/usr/bin/env python3
"""Runs lzx_decode_bench on chmcmd's pages.chm and shuffled.chm (made as
stgunpack_bench.py makes them, in the same work folder) and on every CHM of
the shared corpus.

Usage: lzx_decode_bench.py --bench PATH [--work DIR] [--corpus DIR] [--rounds N]
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stgunpack_bench  # noqa: E402


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bench", required=True)
    p.add_argument("--work", default="stgunpack-bench")
    p.add_argument("--corpus", default="")
    p.add_argument("--rounds", type=int, default=9)
    args = p.parse_args()
    os.makedirs(args.work, exist_ok=True)
    files = []
    if shutil.which("chmcmd"):
        files.append(stgunpack_bench.make_chm(args.work, "pages.chm", 2000, 4000, False))
        files.append(stgunpack_bench.make_chm(args.work, "shuffled.chm", 2500, 2000, True))
    else:
        print("chmcmd (fp-utils) not found: pages.chm and shuffled.chm are left out")
    files += sorted(glob.glob(os.path.join(args.corpus, "chm", "*.chm"))) if args.corpus else []
    return subprocess.run([args.bench, "--rounds", str(args.rounds)] + files).returncode


if __name__ == "__main__":
    sys.exit(main())
