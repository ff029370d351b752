#!/usr/bin/python3
"""Times dsvd on the hard matrices of the oracle (dsvd/dsvd_oracle.py, on which
one value needs more than 30 QR steps between two convergences), each against
an ordinary dense matrix of its shape (uniform random entries) in the same
run, with each BLAS that Debian offers (chosen with LD_LIBRARY_PATH):

  dsvd    the whole program: read "mx4fsvd", dsvdc, write "svd_mxs"
  dsvdc   dsvdc alone (job 11), by the dsvdc_bench program, which also counts
          the QR steps: in all, and the most between two convergences

Each time is the best of --runs runs, wall-clock and processor time; the runs
of a hard matrix and of its ordinary one take turns, so that both meet the
same load on a shared machine. With
--corpus DIR it also lists the QR steps that dsvdc takes on every matrix of
DIR that the program accepts (read by the oracle's reader).

Target: no hard matrix takes more than 2x the ordinary one of its shape.

usage: dsvdc_hard_bench.py --dsvd PATH --dsvdc-bench PATH [--runs N] [--corpus DIR]
       [--only SUBSTRING]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "dsvd"))
from dsvd_oracle import hard_cases, predict, write_hb  # noqa: E402
from dsvdc_bench import BLAS, keyed, run, time_dsvd  # noqa: E402


def write_raw(path, x):
    """The matrix as dsvdc_bench reads it: int32 n, p, then the columns."""
    with open(path, "wb") as f:
        np.array(x.shape, dtype=np.int32).tofile(f)
        np.asfortranarray(x).T.tofile(f)


def prepare(work, tag, x):
    """Writes x as a Harwell-Boeing file and as dsvdc_bench's binary file."""
    hb = os.path.join(work, tag + ".hb")
    raw = os.path.join(work, tag + ".bin")
    write_hb(hb, x)
    write_raw(raw, x)
    return hb, raw


def time_pair(args, files, env):
    """Best times of two matrices (hard, ordinary) over args.runs rounds, one
    run of each in every round, so that both meet the same load on a busy
    machine: whole-program wall-clock and processor time, dsvdc wall-clock and
    processor time, and dsvdc's QR steps."""
    best = [{}, {}]
    for _ in range(args.runs):
        for b, (hb, raw) in zip(best, files):
            t = {}
            t["dsvd"], t["dsvd_cpu"], _ = time_dsvd(args.dsvd, hb, env, 1)
            t.update(keyed(run([args.dsvdc_bench, raw, "1"], env)))
            for k, v in t.items():
                b[k] = min(b.get(k, v), v)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dsvd", required=True)
    ap.add_argument("--dsvdc-bench", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--corpus")
    ap.add_argument("--only", help="only the hard matrices whose name contains this")
    args = ap.parse_args()
    args.dsvd = os.path.abspath(args.dsvd)
    args.dsvdc_bench = os.path.abspath(args.dsvdc_bench)

    rng = np.random.default_rng(500499)
    cases = [(name, x) for name, x in hard_cases(quick=False)
             if not args.only or args.only in name]
    work = tempfile.mkdtemp(prefix="dsvdc_hard_bench_")
    ordinary = {}
    for _, x in cases:
        if x.shape not in ordinary:
            ordinary[x.shape] = prepare(work, "ordinary%dx%d" % x.shape, rng.uniform(-1, 1, x.shape))
    worst = {"all": 0.0, "large": 0.0}  # largest ratios: all, 300 rows or more
    try:
        for blas, path in BLAS.items():
            env = dict(os.environ, LD_LIBRARY_PATH=path)
            print("\n%s BLAS, best of %d runs, seconds; each hard matrix against an ordinary "
                  "dense one of its shape (ord.),\ntheir runs interleaved; QR steps in all and "
                  "the most between two convergences; ratios of\nwall-clock and processor "
                  "times" % (blas, args.runs))
            print("%-50s %4s %4s %4s | %6s %6s %5s %5s | %7s %7s %5s %5s" %
                  ("matrix", "QR", "most", "ord.", "dsvd", "ord.", "wall", "cpu", "dsvdc", "ord.",
                   "wall", "cpu"))
            for k, (name, x) in enumerate(cases):
                h, o = time_pair(args, [prepare(work, "hard%d" % k, x), ordinary[x.shape]], env)
                if h["info"] != 0 or o["info"] != 0:
                    raise RuntimeError("%s: info %d, ordinary %d" % (name, h["info"], o["info"]))
                ratios = [h[key] / o[key] for key in ("dsvd", "dsvd_cpu", "dsvdc", "dsvdc_cpu")]
                for key in ("all", "large") if x.shape[0] >= 300 else ("all",):
                    worst[key] = max(worst[key], ratios[0], ratios[1])
                print("%-50s %4d %4d %4d | %6.3f %6.3f %4.2fx %4.2fx | %7.4f %7.4f %4.2fx %4.2fx" %
                      (("%s %dx%d" % ((name[6:],) + x.shape), h["qr_steps"], h["qr_most_between"],
                        o["qr_steps"], h["dsvd"], o["dsvd"], ratios[0], ratios[1], h["dsvdc"],
                        o["dsvdc"]) + tuple(ratios[2:])))
        print("\nlargest ratio of a whole run (wall-clock or processor): %.2fx for the matrices of "
              "300 rows or more, %.2fx for all (the small ones run for a few ms, mostly the "
              "process's start); target <= 2" % (worst["large"], worst["all"]))

        if args.corpus:
            print("\nQR steps of dsvdc on the accepted corpus matrices (most: between two "
                  "convergences)")
            for blas, path in BLAS.items():
                env = dict(os.environ, LD_LIBRARY_PATH=path)
                print("\n%s BLAS\n%-22s %9s %5s %5s %4s" % (blas, "file", "shape", "QR", "most", "info"))
                for name in sorted(os.listdir(args.corpus)):
                    if name.upper().endswith(".MD"):
                        continue
                    with open(os.path.join(args.corpus, name), "rb") as f:
                        try:
                            accepted = [e[1] for e in predict(f.read()) if e[0] == "accept"]
                        except ValueError:
                            continue
                    if not accepted or 0 in accepted[0].shape:
                        continue
                    x = accepted[0]
                    raw = os.path.join(work, "corpus.bin")
                    write_raw(raw, x)
                    t = keyed(run([args.dsvdc_bench, raw, "1"], env))
                    print("%-22s %9s %5d %5d %4d" % (name, "%dx%d" % x.shape, t["qr_steps"],
                                                     t["qr_most_between"], t["info"]))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
