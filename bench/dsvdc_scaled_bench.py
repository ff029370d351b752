#!/usr/bin/python3
"""Times dsvdc alone (the dsvdc_bench program, its public entry) on matrices
near the ends of the double range, each against its copy at an ordinary
scale, and runs that dsvdc scales against runs that it does not:

  scaled up     a dense 500 x 499 matrix times 2^-1000 (largest magnitude
                below 2^-969: scaled up before the reduction)
  scaled down   the same times 2^1016 (above the bound 2^1023 / sqrt(n p):
                scaled down)
  tiny block    diag(1, B 2^-1000) with B a dense 498 x 498 matrix: the matrix
                is left as it is, and the block of B, which splits off, is
                scaled up for its QR steps; against diag(1, B)

The entries are uniform in [-1, 1), multiples of 2^-52, so every copy is
exact. The copies of one matrix run in turns, --rounds rounds of --runs runs
each, so that they meet the same load on a busy machine; each time is the best
over all runs, wall-clock and processor time. With --old, a dsvdc_bench built
before the scaling was added times the ordinary copies too (the look at the
range costs every matrix).

Target: each scaled copy within 5 % of the ordinary one.

usage: dsvdc_scaled_bench.py --dsvdc-bench PATH [--old PATH] [--runs N]
                             [--rounds N]
"""

import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np


def write_matrix(path, x):
    n, p = x.shape
    with open(path, "wb") as f:
        np.array([n, p], dtype=np.int32).tofile(f)
        np.asfortranarray(x).T.astype(np.float64).tofile(f)


def run(bench, path, runs):
    out = subprocess.run([bench, path, str(runs)], capture_output=True, text=True,
                         check=True).stdout
    r = {k: float(v) for k, v in (line.split() for line in out.splitlines())}
    # A build from before the scaling times no entry of its own: its dsvdc
    # is the two phases.
    for key in ("", "_cpu"):
        r.setdefault("entry" + key, r["dsvdc" + key])
    r.setdefault("entry_info", r["info"])
    return r


def uniform(rng, n, p):
    # Multiples of 2^-52 in [-1, 1), as the tests' matrices: exact times 2^-1022..2^1023.
    return (rng.integers(0, 2 ** 53, (n, p)) * 2.0 ** -52 - 1.0)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--dsvdc-bench", required=True)
    ap.add_argument("--old", help="a dsvdc_bench built before the scaling")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()

    rng = np.random.default_rng(20261221)
    x = uniform(rng, 500, 499)
    b = uniform(rng, 498, 498)
    d = np.zeros((499, 499))
    d[0, 0] = 1.0
    d[1:, 1:] = b
    dt = d.copy()
    dt[1:, 1:] = np.ldexp(b, -1000)
    pairs = [("scaled up, 2^-1000", x, np.ldexp(x, -1000)),
             ("scaled down, 2^1016", x, np.ldexp(x, 1016)),
             ("tiny block, 2^-1000", d, dt)]
    with tempfile.TemporaryDirectory(prefix="dsvdc_scaled_bench_") as tmp:
        print("%-24s %10s %10s %7s %10s %10s %7s" %
              ("matrix", "ordinary", "scaled", "ratio", "ord. cpu", "sc. cpu", "ratio"))
        for name, ordinary, scaled in pairs:
            paths = [os.path.join(tmp, "ordinary"), os.path.join(tmp, "scaled")]
            write_matrix(paths[0], ordinary)
            write_matrix(paths[1], scaled)
            benches = [(args.dsvdc_bench, paths[0]), (args.dsvdc_bench, paths[1])]
            if args.old:
                benches.append((args.old, paths[0]))
            best = [dict(entry=1e30, entry_cpu=1e30) for _ in benches]
            for _ in range(args.rounds):
                for k, (bench, path) in enumerate(benches):
                    r = run(bench, path, args.runs)
                    if r["entry_info"] != 0:
                        sys.exit("%s: dsvdc gave up (info %d)" % (name, r["entry_info"]))
                    for key in ("entry", "entry_cpu"):
                        best[k][key] = min(best[k][key], r[key])
            o, s = best[0], best[1]
            print("%-24s %10.4f %10.4f %7.3f %10.4f %10.4f %7.3f" %
                  (name, o["entry"], s["entry"], s["entry"] / o["entry"], o["entry_cpu"],
                   s["entry_cpu"], s["entry_cpu"] / o["entry_cpu"]))
            if args.old:
                # The ratio here: the ordinary copy now against the old build.
                old = best[2]
                print("%-24s %10.4f %10s %7.3f %10.4f %10s %7.3f" %
                      ("  ordinary, old build", old["entry"], "", o["entry"] / old["entry"],
                       old["entry_cpu"], "", o["entry_cpu"] / old["entry_cpu"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
