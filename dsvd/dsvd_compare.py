#!/usr/bin/python3
"""Runs two builds of the dsvd program on the same matrix files and compares
what they do, byte for byte: the results file "svd_mxs", the exit status,
standard output and standard error. A tool for changes that must keep the
program's bits (not a test: it needs a second build).

The matrices, in groups: every Harwell-Boeing file of --corpus (the shared
corpus) as it is; the oracle's generated matrices (dsvd_oracle.py: random and
structured, its wide-range cases, graded from 1e-300 to 1e300, and its hard
matrices); the oracle's sweep of the whole double range; and --random random
matrices of mixed shapes, densities and scales (entries times 10^u, u uniform
in [-5, 5], and columns scaled by up to 10^2 more). Each group prints its
count of identical and differing runs, with the largest magnitude of each
matrix that differs.

Usage: dsvd_compare.py --old PATH --new PATH [--corpus DIR] [--random N]
                       [--quick] [--no-sweep]
Exit status: 0 (the counts are the result), 2 on a usage error.
"""

import argparse
import os
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dsvd_oracle import generated_cases, range_cases, run_dsvd, write_hb  # noqa: E402


def matrix_bytes(x):
    with tempfile.NamedTemporaryFile() as f:
        write_hb(f.name, x)
        return open(f.name, "rb").read()


def random_matrices(count):
    rng = np.random.default_rng(20261220)
    out = []
    for k in range(count):
        n = int(rng.integers(1, 201))
        p = int(rng.integers(1, min(499, 200) + 1))
        density = [0.05, 0.3, 1.0][k % 3]
        x = rng.standard_normal((n, p)) * (rng.uniform(0, 1, (n, p)) < density)
        x *= 10.0 ** rng.uniform(-5, 5) * 10.0 ** rng.uniform(-1, 1, p)
        out.append(("random %dx%d, density %.2f" % (n, p, density), x))
    return out


def compare(old, new, data):
    a = run_dsvd(old, data)
    b = run_dsvd(new, data)
    return a == b, a, b


def run_group(title, items, old, new):
    """items: (name, bytes, largest magnitude or None)."""
    same = 0
    differ = []
    for name, data, largest in items:
        ok, a, b = compare(old, new, data)
        if ok:
            same += 1
        else:
            differ.append((name, largest, a, b))
    print("%s: %d matrices, %d identical, %d differ" % (title, len(items), same, len(differ)))
    for name, largest, a, b in differ:
        parts = ("status", "stdout", "stderr", "svd_mxs")
        what = [w for i, w in enumerate(parts) if a[i] != b[i]]
        size = "" if largest is None else ", largest magnitude %.3g" % largest
        print("  differs (%s): %s%s" % (", ".join(what), name, size))
    return same, len(differ)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--old", required=True, help="the dsvd program built before the change")
    ap.add_argument("--new", required=True, help="the dsvd program built after it")
    ap.add_argument("--corpus", help="a directory of Harwell-Boeing files")
    ap.add_argument("--random", type=int, default=60, help="how many random matrices")
    ap.add_argument("--quick", action="store_true",
                    help="leave out the oracle's 500 x 499 matrices")
    ap.add_argument("--no-sweep", action="store_true", help="leave out the sweep of the range")
    args = ap.parse_args()
    # The programs run in temporary directories.
    old, new = os.path.abspath(args.old), os.path.abspath(args.new)

    groups = []
    if args.corpus:
        names = sorted(n for n in os.listdir(args.corpus) if not n.upper().endswith(".MD"))
        groups.append(("corpus", [(n, open(os.path.join(args.corpus, n), "rb").read(), None)
                                  for n in names]))
    def items(cases):
        return [(name, matrix_bytes(x), np.max(np.abs(x))) for name, x in cases]

    groups.append(("oracle's generated matrices", items(generated_cases(args.quick))))
    if not args.no_sweep:
        groups.append(("oracle's sweep of the range", items((n, x) for n, x, _ in range_cases())))
    groups.append(("random matrices", items(random_matrices(args.random))))
    total_same = total_differ = 0
    for title, items in groups:
        same, differ = run_group(title, items, old, new)
        total_same += same
        total_differ += differ
    print("all: %d identical, %d differ" % (total_same, total_differ))
    return 0


if __name__ == "__main__":
    sys.exit(main())
