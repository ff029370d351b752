#!/usr/bin/python3
"""Runs two builds of the dsvd program on the same matrix files and compares
what they do, byte for byte: the results file "svd_mxs", the exit status,
standard output and standard error. A tool for changes that must keep the
program's bits (not a test: it needs a second build).

The matrices, in groups: every Harwell-Boeing file of --corpus (the shared
corpus) as it is; the oracle's generated matrices (dsvd_oracle.py: random and
structured, its wide-range cases, graded from 1e-300 to 1e300, and its hard
matrices); the oracle's sweep of the whole double range; the full-size shapes
(500 x 499, 499 x 499, p = n + 1, zero columns and rows); ordinary matrices
times powers of two at both ends of the range; runs that give up, files whose
reads fail and a refused one; and --random random matrices of mixed shapes, densities and scales (entries times 10^u, u uniform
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
from dsvd_oracle import (generated_cases, infinite_entry_file, range_cases, run_dsvd,  # noqa: E402
                         write_hb)

DBL_MAX = np.finfo(np.float64).max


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


def full_size_matrices():
    """The shapes at the limits: 500 x 499 dense and 5 % dense, 499 x 499,
    p = n + 1 (498 x 499, 99 x 100), columns and rows of zeros."""
    rng = np.random.default_rng(20261221)
    out = [("dense 500x499", rng.uniform(-1, 1, (500, 499))),
           ("5% dense 500x499", rng.uniform(-1, 1, (500, 499)) * (rng.uniform(0, 1, (500, 499)) < 0.05)),
           ("dense 499x499", rng.uniform(-1, 1, (499, 499))),
           ("p = n + 1: 498x499", rng.uniform(-1, 1, (498, 499))),
           ("p = n + 1: 99x100", rng.uniform(-1, 1, (99, 100)))]
    x = rng.uniform(-1, 1, (500, 499))
    x[:, ::7] = 0.0
    out.append(("500x499, every 7th column zero", x))
    x = rng.uniform(-1, 1, (500, 499))
    x[::5, :] = 0.0
    x[:, 0] = 0.0
    out.append(("500x499, every 5th row and the first column zero", x))
    return out


def extreme_range_matrices():
    """Ordinary matrices times 2^k at both ends of the range (k from -1074
    to 1023), and a 30 x 20 matrix holding a largest magnitude and half of
    it, at the bounds of the scalings: subnormals, the smallest normal, the
    largest double."""
    rng = np.random.default_rng(20261222)
    out = []
    for n, p in [(12, 12), (15, 8), (8, 15), (9, 1), (1, 7), (60, 40)]:
        x = np.round(rng.uniform(-1, 1, (n, p)) * 2.0 ** 52) * 2.0 ** -52
        for k in (-1074, -1060, -1022, -1000, -970, 1000, 1021, 1023):
            out.append(("%dx%d times 2^%d" % (n, p, k), np.ldexp(x, k)))
    for name, largest in [("smallest subnormal", 2.0 ** -1074),
                          ("largest subnormal", np.nextafter(2.0 ** -1022, 0)),
                          ("smallest normal", 2.0 ** -1022), ("one", 1.0),
                          ("1e300", 1e300), ("the largest double", DBL_MAX)]:
        x = np.zeros((30, 20))
        x[3, 4] = -largest
        x[7, 19] = largest / 2
        x[10:20, 5:15] = rng.uniform(-1, 1, (10, 10)) * largest
        out.append(("30x20 at %s" % name, x))
    return out


def giving_up_and_failing_files():
    """Runs that give up (an entry too large for a double, sums that
    overflow), and files whose reads fail or that are refused: cut inside
    each section, empty, an unexpected character, too big."""
    out = []
    data, _ = infinite_entry_file()
    out.append(("an entry 1.0E+999 (2x2)", data))
    rng = np.random.default_rng(20261223)
    x = rng.uniform(-1, 1, (40, 30))
    good = matrix_bytes(x)
    text = good.decode("ascii")
    out.append(("one entry 1.0E+400 in 40x30", text.replace(text.split("\n")[-2][:26], "%26s" % "1.0E+400", 1).encode()))
    x2 = x.copy()
    x2[3, 3] = x2[4, 3] = 1.7e308
    out.append(("entries of 1.7e308 whose column overflows", matrix_bytes(x2)))
    for frac in (0.0005, 0.01, 0.05, 0.3, 0.999):
        out.append(("cut at %.2f %% of 40x30" % (100 * frac), good[:int(len(good) * frac)]))
    big = matrix_bytes(rng.uniform(-1, 1, (500, 499)))
    out.append(("cut inside the values of 500x499", big[:len(big) // 2]))
    out.append(("empty file", b""))
    out.append(("an unexpected character in a value", good.replace(b"E-01", b"X-01", 1)))
    lines = text.split("\n")
    lines[2] = lines[2][:14] + "%14d%14d" % (500, 500) + lines[2][42:]
    out.append(("500 columns: too big", "\n".join(lines).encode()))
    out.append(("CR LF line ends", good.replace(b"\n", b"\r\n")))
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
    groups.append(("full-size shapes", items(full_size_matrices())))
    groups.append(("extreme range", items(extreme_range_matrices())))
    groups.append(("runs that give up, failed reads, refusals",
                   [(name, data, None) for name, data in giving_up_and_failing_files()]))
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
