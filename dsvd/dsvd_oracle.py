#!/usr/bin/python3
"""Checks whole runs of the dsvd program against an independent SVD (LAPACK,
through numpy).

For each matrix of a table (random and structured: rank-deficient, graded from
1e-300 to 1e300, repeated singular values, tall, wide, 1 x p, p x 1, a dense
500 x 499 and a sparse one; and hard ones, of the kinds on which a value needs
more than 30 QR steps: values graded on a log scale, rows or columns scaled
over ten decades, clustered values, Kahan's matrix) it writes a Harwell-Boeing
file "mx4fsvd" in a temporary directory, runs the program there and reads
"svd_mxs" back. The run must be silent with exit status 0; the file must have
its layout (dimension line, U, V and S sections, six 16-column fields a line);
the singular values must be non-negative, non-increasing, and agree with
LAPACK's to within the rounding of the 8 printed digits plus a few units of
rounding of the largest; U and V must be orthogonal, and U S V^T must reproduce
X, to the accuracy that 8 printed digits allow (derived below). A sweep of the
whole double range runs five matrices (square, tall, wide, rank-deficient,
graded) at every scale 10^k of their entries from 1e-320 to the largest double,
and matrices with tiny columns and tiny blocks (range_cases). Where singular
values exceed the largest double (entries near 1.5e308 and the top of the
sweep), the run must still succeed, with "Infinity" for exactly those values
and the others and the vectors right. A matrix with an entry 1.0E+999, which
reads as infinity, must still end, with non-finite values in the file:
normally, or, when the iteration gave up, with the no-convergence line and
status 1.

With --corpus DIR it also runs the program on every Harwell-Boeing file of DIR
(the shared corpus). An independent reader in this script reads each file by
the program's rules (four header lines, fixed-column fields under the file's
formats, sums of duplicates in file order) and predicts the ending: every
matrix the program accepts must be decomposed correctly (status 0, nothing
printed); a matrix over the limits must give the refusal line with status 0; a
damaged header (more than 500 rows, negative sizes, column pointers or row
indices out of range) must give one line on standard output and status 1; a
file that cannot be read must give the failure report and an abnormal end. In
none of those is "svd_mxs" made.

Usage: dsvd_oracle.py --dsvd PATH [--corpus DIR] [--no-generated] [--quick]
                      [--expect-blas DIR]
(--quick leaves out the matrices of 300 rows and more.)
Exit status: 0 when every case passes, 1 otherwise, 77 when --corpus names a
directory that does not exist and there is nothing else to do.
"""

import argparse
import concurrent.futures
import math
import os
import re
import signal
import subprocess
import sys
import tempfile

import numpy as np

EPS = np.finfo(float).eps
DBL_MAX = np.finfo(float).max
# The spacing of the subnormal numbers: a value below 2^-1022 is a multiple of
# it, so no result, LAPACK's included, lies nearer than half of it to the exact
# one.
GRID = 2.0 ** -1074
REFUSAL = "  SORRY, YOUR MATRIX IS TOO BIG  500 250000\n"

# A value printed in 8 significant digits, 0.d1..d8 x 10^E with d1 >= 1, is
# within half a unit of its 8th digit: a relative error of at most 5e-8.
PRINT_REL = 5e-8


# ---------------------------------------------------------------------------
# Writing Harwell-Boeing files.

def write_hb(path, x, title="oracle matrix", key="ORACLE"):
    """Writes x (n x p) as an assembled real unsymmetric file with every
    non-zero stored, values in E26.17 so that they read back exactly."""
    n, p = x.shape
    colptr, rowind, values = [1], [], []
    for j in range(p):
        for i in range(n):
            if x[i, j] != 0.0:
                rowind.append(i + 1)
                values.append(x[i, j])
        colptr.append(len(rowind) + 1)

    def lines(items, per_line, fmt):
        out = []
        for k in range(0, len(items), per_line):
            out.append("".join(fmt % v for v in items[k:k + per_line]))
        return out or [""]

    ptr = lines(colptr, 10, "%8d")
    ind = lines(rowind, 10, "%8d")
    val = lines(values, 3, "%26.17E")
    with open(path, "w") as f:
        f.write("%-72s%-8s\n" % (title[:72], key[:8]))
        f.write("%14d%14d%14d%14d%14d\n" % (len(ptr) + len(ind) + len(val), len(ptr), len(ind), len(val), 0))
        f.write("RUA           %14d%14d%14d%14d\n" % (n, p, len(values), 0))
        f.write("%-16s%-16s%-20s%-20s\n" % ("(10I8)", "(10I8)", "(3E26.17)", ""))
        for line in ptr + ind + val:
            f.write(line + "\n")


# ---------------------------------------------------------------------------
# Reading "svd_mxs".

FIELD_RE = re.compile(r"^ *(-?)0\.(\d{8})(?:E([+-]\d\d)|([+-]\d{3}))$")


def parse_field(text):
    m = FIELD_RE.match(text)
    if m:
        sign, digits, e2, e3 = m.groups()
        exp = int(e2 if e2 is not None else e3)
        return float("%s0.%se%d" % (sign, digits, exp))
    t = text.strip()
    if t in ("Infinity", "-Infinity", "NaN"):
        return {"Infinity": math.inf, "-Infinity": -math.inf, "NaN": math.nan}[t]
    raise ValueError("bad value field %r" % text)


def parse_section(lines, pos, label, count):
    if pos >= len(lines) or lines[pos] != " %s = " % label:
        raise ValueError("line %d: expected the label line of %s, got %r" %
                         (pos + 1, label, lines[pos] if pos < len(lines) else None))
    pos += 1
    if count == 0:
        if pos >= len(lines) or lines[pos] != "":
            raise ValueError("line %d: expected an empty line after %s" % (pos + 1, label))
        return [], pos + 1
    values = []
    while len(values) < count:
        if pos >= len(lines):
            raise ValueError("%s: file ends after %d of %d values" % (label, len(values), count))
        line = lines[pos]
        want = min(6, count - len(values))
        if len(line) != 2 + 16 * want or not line.startswith("  "):
            raise ValueError("line %d: %s value line of %d characters, expected %d" %
                             (pos + 1, label, len(line), 2 + 16 * want))
        for k in range(want):
            values.append(parse_field(line[2 + 16 * k: 18 + 16 * k]))
        pos += 1
    return values, pos


def read_results(path, n, p):
    with open(path, "rb") as f:
        data = f.read()
    if not data.endswith(b"\n"):
        raise ValueError("svd_mxs does not end with a line end")
    lines = data.decode("ascii").split("\n")[:-1]
    if lines[0] != "   Dimension %d X %d" % (n, p):
        raise ValueError("dimension line %r" % lines[0])
    u, pos = parse_section(lines, 1, "U", n * n)
    v, pos = parse_section(lines, pos, "V", p * p)
    s, pos = parse_section(lines, pos, "S", p)
    if pos != len(lines):
        raise ValueError("%d lines after the S section" % (len(lines) - pos))
    # Rows are written one after the other.
    return (np.array(u).reshape(n, n), np.array(v).reshape(p, p), np.array(s))


# ---------------------------------------------------------------------------
# Checking a decomposition.

def check_decomposition(x, u, v, s):
    """Returns a list of problems (empty when the results are right)."""
    n, p = x.shape
    k = min(n, p)
    problems = []
    if not (np.all(np.isfinite(u)) and np.all(np.isfinite(v)) and np.all(np.isfinite(s))):
        return ["non-finite values in the results"]
    ref = np.linalg.svd(x, compute_uv=False) if k > 0 else np.zeros(0)
    smax = ref[0] if k > 0 else 0.0
    size = max(n, p)
    if np.any(s < 0):
        problems.append("negative singular value")
    if np.any(np.diff(s[:k]) > 0):
        problems.append("singular values not in non-increasing order")
    if np.any(s[k:] != 0):
        problems.append("S beyond min(n, p) not zero: %r" % s[k:][s[k:] != 0][:4])
    # Each printed value is off by at most PRINT_REL of itself; the algorithm
    # adds a backward error of a few units of rounding of the largest value
    # per reflection; a subnormal value is off by up to a step of the grid.
    tol_s = PRINT_REL * np.abs(ref) + 8 * size * EPS * smax + GRID
    err_s = np.abs(s[:k] - ref)
    if np.any(err_s > tol_s):
        i = int(np.argmax(err_s / np.maximum(tol_s, 1e-300)))
        problems.append("s(%d) = %.9e, LAPACK %.9e (tolerance %.2e)" % (i + 1, s[i], ref[i], tol_s[i]))
    # (U + dU)^T (U + dU) - I: each dot product is off by at most
    # 2 * PRINT_REL * |u_i| |u_j| = 2 * PRINT_REL.
    tol_o = 2 * PRINT_REL + 16 * size * EPS
    for name, m in (("U", u), ("V", v)):
        if m.size:
            err = np.max(np.abs(m.T @ m - np.eye(m.shape[1])))
            if err > tol_o:
                problems.append("%s not orthogonal: %.2e > %.2e" % (name, err, tol_o))
    # U S V^T: each term u_ik s_k v_jk carries three printed roundings, and
    # sum_k |u_ik| |v_jk| <= 1, so an entry is off by at most 3 * PRINT_REL * smax;
    # where the terms are subnormal, the value's step of the grid and the two
    # products and the sum of each term here add up to 2 k steps.
    if k:
        rec = (u[:, :k] * s[:k]) @ v[:, :k].T
        err = np.max(np.abs(rec - x))
        tol_r = 3 * PRINT_REL * smax + 16 * size * EPS * smax + 2 * k * GRID
        if err > tol_r:
            problems.append("U S V^T differs from X by %.3e > %.3e" % (err, tol_r))
    return problems


# ---------------------------------------------------------------------------
# Running the program.

def run_dsvd(dsvd, matrix_bytes):
    with tempfile.TemporaryDirectory(prefix="dsvd_oracle_") as d:
        with open(os.path.join(d, "mx4fsvd"), "wb") as f:
            f.write(matrix_bytes)
        proc = subprocess.run([dsvd], cwd=d, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        results = os.path.join(d, "svd_mxs")
        data = None
        if os.path.exists(results):
            with open(results, "rb") as f:
                data = f.read()
        return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1"), data


def check_overflowing_values(x, u, v, s):
    """Returns the problems of a decomposition of x, whose entries are finite
    but whose largest singular values exceed the largest double: those must
    read "Infinity", the others must be right, and U and V must be the
    singular vectors. The reference is LAPACK's decomposition of x scaled
    down by a power of two, its values scaled back."""
    down = 2.0 ** -64
    ref_down = np.linalg.svd(x * down, compute_uv=False)
    with np.errstate(over="ignore"):
        ref = ref_down / down
    k = len(ref)
    if not (np.all(np.isfinite(u)) and np.all(np.isfinite(v))):
        return ["non-finite values in U or V"]
    if not np.any(np.isinf(ref)):
        return ["this case does not overflow: largest value %.9e" % ref[0]]
    problems = []
    # Within rounding of the largest double either ending is right.
    near = np.abs(ref / DBL_MAX - 1) < 1e-7
    wrong = (np.isinf(s[:k]) != (ref > DBL_MAX)) & ~near
    if np.any(wrong):
        i = int(np.argmax(wrong))
        problems.append("s(%d) = %r, LAPACK %r" % (i + 1, s[i], ref[i]))
    if np.any(np.isnan(s)) or np.any(np.isinf(s[k:])):
        problems.append("NaN or infinity where the values fit")
    # The rest, scaled down, as a decomposition of x scaled down, with
    # LAPACK's values standing in for the infinite ones.
    finite = np.where(np.isinf(s[:k]), ref_down, s[:k] * down)
    return problems + check_decomposition(x * down, u, v, np.concatenate([finite, s[k:] * down]))


def check_accepted_run(dsvd, matrix_bytes, x, expect="decomposition"):
    """A run that must succeed with a decomposition of x; with expect
    "overflow", x has values beyond the largest double (see
    check_overflowing_values); with "non-finite", x holds an infinity: the
    run must still end and write its file, whose values then cannot all be
    finite, and when a NaN has stalled the iteration, the run says so on
    standard output and ends with status 1."""
    rc, out, err, data = run_dsvd(dsvd, matrix_bytes)
    stalled = expect == "non-finite" and rc == 1 and NO_CONVERGENCE_RE.match(out) and not err
    if not stalled and (rc != 0 or out or err):
        return ["exit status %d, stdout %r, stderr %r" % (rc, out[:200], err[:400])]
    if data is None:
        return ["no svd_mxs"]
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        try:
            u, v, s = read_results(f.name, *x.shape)
        except ValueError as e:
            return ["svd_mxs: %s" % e]
    if expect == "non-finite":
        if all(np.all(np.isfinite(m)) for m in (u, v, s)):
            return ["only finite values, from a matrix with an infinite entry"]
        return []
    if expect == "overflow":
        return check_overflowing_values(x, u, v, s)
    return check_decomposition(x, u, v, s)


# ---------------------------------------------------------------------------
# The table of generated matrices.

def orthogonal(rng, m):
    q, r = np.linalg.qr(rng.standard_normal((m, m)))
    return q * np.sign(np.diag(r))


def with_values(rng, n, p, values):
    d = np.zeros((n, p))
    d[np.arange(len(values)), np.arange(len(values))] = values
    return orthogonal(rng, n) @ d @ orthogonal(rng, p).T


def generated_cases(quick):
    rng = np.random.default_rng(20261217)
    cases = []
    for n, p in [(1, 1), (1, 2), (1, 7), (1, 499), (9, 1), (500, 1), (12, 12), (60, 20), (20, 60),
                 (15, 16), (15, 17), (3, 2)]:
        cases.append(("random %dx%d" % (n, p), rng.uniform(-1, 1, (n, p))))
    cases.append(("rank 5 of 40x30", rng.standard_normal((40, 5)) @ rng.standard_normal((5, 30))))
    cases.append(("rank 1 of 30x40", np.outer(rng.standard_normal(30), rng.standard_normal(40))))
    g = rng.uniform(-1, 1, (30, 25))
    i, j = np.indices(g.shape)
    cases.append(("graded 1e-300..1e300", g * 10.0 ** (-300 + 600 * (i + j) / (30 + 25 - 2))))
    cases.append(("column scales 1e-300..1e300",
                  rng.uniform(-1, 1, (20, 13)) * 10.0 ** np.linspace(-300, 300, 13)))
    cases.append(("repeated values 3,3,3,2,2,1", with_values(rng, 25, 20, [3, 3, 3, 2, 2, 1])))
    cases.append(("repeated values, 40x40 in pairs", with_values(rng, 40, 40, np.repeat(np.arange(20, 0, -1), 2))))
    cases.append(("identity 10x10", np.eye(10)))
    cases.append(("zero column and row", np.where(np.add.outer(np.arange(8) == 3, np.arange(6) == 2),
                                                    0.0, rng.uniform(-1, 1, (8, 6)))))
    cases.append(("tiny 1e-300", rng.uniform(-1, 1, (10, 9)) * 1e-300))
    cases.append(("huge 1e300", rng.uniform(-1, 1, (10, 9)) * 1e300))
    # Values beyond the largest double: written as "Infinity", the others right.
    cases.append(("overflow: entries 1.5e308", np.full((3, 3), 1.5e308)))
    cases.append(("overflow: random near 1.5e308", rng.uniform(-1, 1, (6, 5)) * 1.5e308))
    if not quick:
        cases.append(("dense 500x499", rng.uniform(-1, 1, (500, 499))))
        sparse = rng.uniform(-1, 1, (500, 499)) * (rng.uniform(0, 1, (500, 499)) < 0.05)
        cases.append(("5% dense 500x499", sparse))
    return cases + hard_cases(quick)


def kahan(m, theta):
    """Kahan's matrix: diag(1, s, .., s^(m-1)) times the unit upper triangular
    matrix with -c above the diagonal (c = cos theta, s = sin theta)."""
    c, s = math.cos(theta), math.sin(theta)
    return np.diag(s ** np.arange(m)) @ (np.eye(m) - c * np.triu(np.ones((m, m)), 1))


def graded_bidiagonal(m):
    """Upper bidiagonal, graded upwards: s(i) = 6^(i-1), e(i) = 2 6^(i-1/2)."""
    b = np.diag(6.0 ** np.arange(m))
    b[np.arange(m - 1), np.arange(1, m)] = 2 * 6.0 ** (np.arange(m - 1) + 0.5)
    return b


def hard_cases(quick):
    """Matrices of the kinds on which a value needs more than 30 QR steps
    between two convergences (bench/dsvdc_hard_bench.py counts them; the
    scaled rows and columns come near 30, the others far beyond): when the
    bottom 2 x 2 of a block is graded, the shift is lost in rounding and the
    first values converge only linearly. Each must be decomposed like any
    other."""
    rng = np.random.default_rng(20261218)
    cases = []
    for n, p, top in [(60, 50, 8), (120, 100, 8), (300, 299, 4), (500, 499, 6)]:
        if quick and n >= 300:
            continue
        cases.append(("hard: values 1e%d..1e-%d" % (top, top),
                      with_values(rng, n, p, np.logspace(top, -top, min(n, p)))))
    decades = 10.0 ** np.linspace(0, -10, 90)
    cases.append(("hard: columns scaled over ten decades", rng.uniform(-1, 1, (90, 90)) * decades))
    cases.append(("hard: rows scaled over ten decades", rng.uniform(-1, 1, (90, 90)) * decades[:, None]))
    clustered = np.concatenate([1 + rng.uniform(-1e-8, 1e-8, 50), np.logspace(-3, -9, 50)])
    cases.append(("hard: fifty values within 1e-8 of 1, fifty 1e-3..1e-9",
                  with_values(rng, 100, 100, clustered)))
    cases.append(("hard: Kahan, theta 0.5", kahan(100, 0.5)))
    if not quick:
        cases.append(("hard: Kahan, theta 0.5", kahan(499, 0.5)))
    cases.append(("hard: bidiagonal graded upwards", graded_bidiagonal(40)))
    return cases


def scaled(x, k):
    """x times 10^k, in two steps below 1e-300 so that the factor is not
    itself cut to the few digits of a subnormal number."""
    return x * 1e-300 * 10.0 ** (k + 300) if k < -300 else x * 10.0 ** k


def range_cases():
    """The whole range of doubles. Five matrices (square, tall, wide, rank 3,
    and graded over eight decades along rows and columns), each with largest
    entry 1, at every scale 10^k from 1e-320 to 1e308 and at the largest
    double: a decomposition while its largest singular value fits in a double,
    values beyond it written as "Infinity" after ("overflow" cases). Then the
    tiny columns and blocks: a 30 x 20 matrix whose first column holds one
    entry 10^k and diag(1, 10^k, 1), k from -323 to -300; and diag(1, B) with B
    a random 6 x 6 upper bidiagonal matrix scaled by 10^k, ten of them at
    1e-307 and 1e-308 and two at every scale from 1e-320 to 1e-290. Returns
    (name, x, expect) with expect "decomposition" or "overflow"."""
    rng = np.random.default_rng(20261219)
    rank3 = rng.standard_normal((12, 3)) @ rng.standard_normal((3, 10))
    i, j = np.indices((12, 10))
    graded = rng.standard_normal((12, 10)) * 10.0 ** (-8.0 * (i + j) / 20)
    bases = [("square 12x12", rng.standard_normal((12, 12))),
             ("tall 15x8", rng.standard_normal((15, 8))),
             ("wide 8x15", rng.standard_normal((8, 15))),
             ("rank 3 of 12x10", rank3),
             ("graded 12x10, 1..1e-8", graded)]
    cases = []
    for name, x in bases:
        x = x / np.max(np.abs(x))
        top = float(np.linalg.svd(x, compute_uv=False)[0])
        for k in range(-320, 309):
            # The values of the last scales overflow: 10^308 top > DBL_MAX.
            fits = top * 10.0 ** k < DBL_MAX
            cases.append(("%s%s at 1e%d" % ("" if fits else "overflow: ", name, k), scaled(x, k),
                          "decomposition" if fits else "overflow"))
        cases.append(("overflow: %s at the largest double" % name, x * DBL_MAX, "overflow"))
    base = rng.standard_normal((30, 20))
    for k in range(-323, -299):
        x = base.copy()
        x[:, 0] = 0.0
        x[4, 0] = scaled(1.0, k)
        cases.append(("one entry 1e%d in the first column of 30x20" % k, x, "decomposition"))
        cases.append(("diag(1, 1e%d, 1)" % k, np.diag([1.0, scaled(1.0, k), 1.0]), "decomposition"))

    def diag_1_b(b, k):
        x = np.zeros((7, 7))
        x[0, 0] = 1.0
        x[1:, 1:] = scaled(b, k)
        return x

    blocks = [np.diag(rng.standard_normal(6)) + np.diag(rng.standard_normal(5), 1)
              for _ in range(10)]
    scales = [(t, k) for k in (-307, -308) for t in range(10)]
    scales += [(t, k) for k in range(-320, -289) for t in range(2)]
    for t, k in scales:
        cases.append(("diag(1, B%d) with B%d bidiagonal 6x6 at 1e%d" % (t, t, k),
                      diag_1_b(blocks[t], k), "decomposition"))
    return cases


def infinite_entry_file():
    """A 2 x 2 file whose entry 1.0E+999 reads as infinity (the reader accepts
    huge exponents); the matrix [inf 3; 2 0]."""
    lines = ["%-72s%-8s" % ("infinite entry", "INF"),
             "%14d%14d%14d%14d%14d" % (4, 1, 1, 2, 0),
             "RUA           %14d%14d%14d%14d" % (2, 2, 3, 0),
             "%-16s%-16s%-20s%-20s" % ("(3I8)", "(3I8)", "(3E26.17)", ""),
             "%8d%8d%8d" % (1, 3, 4),
             "%8d%8d%8d" % (1, 2, 1),
             "%26s%26s%26s" % ("1.0E+999", "2.0", "3.0")]
    return ("\n".join(lines) + "\n").encode("ascii"), np.array([[np.inf, 3.0], [2.0, 0.0]])


# ---------------------------------------------------------------------------
# An independent reader of Harwell-Boeing files, by the program's rules.

class ReadFailure(Exception):
    """The program's read fails: reason "end of file", "read unexpected
    character" or "error in format"."""


def parse_format(text):
    """A flat list of edit items [(kind, width, decimals)], with ('P', k) for a
    scale factor. Handles what Harwell-Boeing files use: kP, repeat counts, I,
    E, D, F, G and X items; raises ReadFailure("error in format") otherwise."""
    t = text.replace(" ", "").upper()
    if not t.startswith("(") or ")" not in t:
        raise ReadFailure("error in format")
    body = t[1:t.index(")")]
    if "(" in body:
        raise ValueError("nested groups are not handled by this reader")
    items = []
    for part in [q for q in body.split(",") if q]:
        while part:
            m = re.match(r"(-?\d+)P", part)
            if m:
                items.append(("P", int(m.group(1)), 0))
                part = part[m.end():]
                continue
            m = re.match(r"(\d*)([IEDFG])(\d+)(?:\.(\d+))?(?:E\d+)?", part)
            if m:
                rep = int(m.group(1) or 1)
                for _ in range(rep):
                    items.append((m.group(2), int(m.group(3)), int(m.group(4) or 0)))
                part = part[m.end():]
                continue
            m = re.match(r"(\d*)X", part)
            if m:
                items.append(("X", int(m.group(1) or 1), 0))
                part = part[m.end():]
                continue
            raise ValueError("format item %r is not handled by this reader" % part)
    if not any(k in "IEDFG" for k, _, _ in items):
        raise ReadFailure("error in format")
    return items


def int_field(f):
    s = f.lstrip(" ")
    m = re.fullmatch(r"([+-]?)([0-9 ]*)", s)
    if not m:
        raise ReadFailure("read unexpected character")
    digits = m.group(2).replace(" ", "")
    v = int(digits) if digits else 0
    return -v if m.group(1) == "-" else v


def real_field(f, d, scale):
    s = f.replace(" ", "")
    if s in ("", "+", "-"):
        return 0.0
    m = re.fullmatch(r"([+-]?)(\d*)(\.?)(\d*)(?:(?:[EeDd]([+-]?\d+))|([+-]\d+))?", s)
    if not m or (m.group(2) == "" and m.group(4) == "" and m.group(3) == ""):
        raise ReadFailure("read unexpected character")
    sign, ip, point, fp, e1, e2 = m.groups()
    if re.search(r"[EeDd]$", s):
        raise ReadFailure("read unexpected character")
    exp_text = e1 if e1 is not None else e2
    if point:
        mant = (ip or "0") + "." + (fp or "0")
        exp = 0
    else:
        mant = ip or "0"
        exp = -d
    if exp_text is not None:
        exp += int(exp_text)
    elif scale:
        exp -= scale
    return float("%s%se%d" % (sign, mant, exp))


class HbReader:
    def __init__(self, data):
        text = data.decode("latin-1")
        self.ends_with_newline = text.endswith("\n")
        lines = text.split("\n")
        if self.ends_with_newline:
            lines = lines[:-1]
        self.lines = [ln[:-1] if ln.endswith("\r") else ln for ln in lines]
        self.pos = 0
        self.hit_end = False

    def next_line(self):
        if self.pos >= len(self.lines):
            raise ReadFailure("end of file")
        line = self.lines[self.pos]
        self.pos += 1
        if self.pos == len(self.lines) and not self.ends_with_newline:
            self.hit_end = True
        return line

    def read(self, fmt_text, count, kind):
        """One read statement of count values under fmt_text."""
        if self.hit_end:
            raise ReadFailure("end of file")  # "read start"
        items = parse_format(fmt_text)
        values = []
        line = self.next_line()
        col, scale, k = 0, 0, 0
        while len(values) < count:
            if k == len(items):
                line = self.next_line()
                col, k = 0, 0
                continue
            what, w, d = items[k]
            k += 1
            if what == "P":
                scale = w
                continue
            if what == "X":
                col += w
                continue
            field = line[col:col + w].ljust(w)
            col += w
            if kind == "int":
                values.append(int_field(field))
            elif what == "I":
                values.append(float(int_field(field)))
            else:
                values.append(real_field(field, d, scale))
        return values


def read_hb(data):
    """Returns (n, p, nnz, colptr, rowind, values, formats) as the program
    reads the file, or raises ReadFailure. Stops after the header when the
    matrix is over the limits (values None)."""
    r = HbReader(data)
    r.next_line()
    r.next_line()
    line3 = r.next_line().ljust(70)
    header = [int_field(line3[14 + 14 * i: 28 + 14 * i]) for i in range(4)]
    line4 = r.next_line().ljust(72)
    n, p, nnz = header[0], header[1], header[2]
    fmts = (line4[0:16], line4[16:32], line4[32:52])
    if p > 499 or nnz > 250000:
        return n, p, nnz, None, None, None
    colptr = r.read(fmts[0], p + 1, "int")
    rowind = r.read(fmts[1], nnz, "int")
    values = r.read(fmts[2], nnz, "real")
    return n, p, nnz, colptr, rowind, values


def predict(data):
    """The endings the program's rules allow for a file: a list of ("accept",
    x), ("refuse",), ("damaged",) and ("fail", reason). There is more than one
    when the order of the checks leaves a choice (a header that is damaged in
    a file that also cannot be read)."""
    r = HbReader(data)
    header_damaged = False
    try:
        r.next_line()
        r.next_line()
        line3 = r.next_line().ljust(70)
        n, p, nnz = [int_field(line3[14 + 14 * i: 28 + 14 * i]) for i in range(3)]
        header_damaged = p <= 499 and nnz <= 250000 and (n > 500 or n < 0 or p < 0)
    except ReadFailure:
        pass
    try:
        n, p, nnz, colptr, rowind, values = read_hb(data)
    except ReadFailure as e:
        return [("fail", str(e))] + ([("damaged",)] if header_damaged else [])
    if colptr is None:
        return [("refuse",)]
    if header_damaged:
        return [("damaged",)]
    for j in range(p):
        if not (1 <= colptr[j] <= nnz + 1) or colptr[j + 1] < colptr[j]:
            return [("damaged",)]
    if not (1 <= colptr[p] <= nnz + 1):
        return [("damaged",)]
    x = np.zeros((n, p))
    unreferenced_bad = any(not (1 <= i <= n) for i in rowind)
    for j in range(p):
        for k in range(colptr[j], colptr[j + 1]):
            i = rowind[k - 1]
            if not (1 <= i <= n):
                return [("damaged",)]
            x[i - 1, j] += values[k - 1]
    # A row index out of range that no column uses may or may not be refused.
    return [("accept", x), ("damaged",)] if unreferenced_bad else [("accept", x)]


# The last line of a run whose QR iteration gave up (after writing svd_mxs).
NO_CONVERGENCE_RE = re.compile(r"^  SORRY, NO CONVERGENCE, [1-9][0-9]* SINGULAR VALUES NOT FOUND \n$")


REPORT_RE = re.compile(
    r"^(fmt|read start|startio): (end of file|read unexpected character|error in format)\n"
    r"apparent state: unit 3 named mx4fsvd\n"
    r"(last format: [^\n]*\n)?"
    r"lately reading sequential formatted external IO\n$")


def check_corpus_file(dsvd, path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        expected = predict(data)
    except ValueError as e:
        return None, ["this script cannot read the file: %s" % e]
    rc, out, err, results = run_dsvd(dsvd, data)
    kinds = [e[0] for e in expected]
    # What the program did.
    if rc == 0 and results is not None and not out and not err:
        got = "accept"
    elif rc == 1 and NO_CONVERGENCE_RE.match(out) and results is not None:
        got = "no convergence"
    elif rc == 0 and out == REFUSAL and not err and results is None:
        got = "refuse"
    elif rc == 1 and out.count("\n") == 1 and out.startswith(" ") and out.endswith("\n") and not err \
            and results is None:
        got = "damaged"
    elif rc == -signal.SIGABRT and not out and REPORT_RE.match(err) and results is None:
        got = "fail"
    else:
        return "?", ["unexpected ending: status %d, stdout %r, stderr %r, svd_mxs %s" %
                     (rc, out[:200], err[:400], "written" if results is not None else "absent")]
    if got not in kinds:
        return got, ["expected %s, the program did %s (stdout %r, stderr %r)" %
                     (" or ".join(kinds), got, out[:200], err[:300])]
    if got == "fail":
        reason = [e[1] for e in expected if e[0] == "fail"][0]
        if (": %s\n" % reason) not in err.split("\n")[0] + "\n":
            return got, ["expected a failure report for %r, got %r" % (reason, err.split("\n")[0])]
    if got == "accept":
        x = [e[1] for e in expected if e[0] == "accept"][0]
        with tempfile.NamedTemporaryFile() as f:
            f.write(results)
            f.flush()
            try:
                u, v, s = read_results(f.name, *x.shape)
            except ValueError as e:
                return got, ["svd_mxs: %s" % e]
        return got, check_decomposition(x, u, v, s)
    return got, []


# ---------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--dsvd", required=True, help="the dsvd program")
    ap.add_argument("--corpus", help="a directory of Harwell-Boeing files")
    ap.add_argument("--no-generated", action="store_true", help="only the corpus")
    ap.add_argument("--quick", action="store_true", help="leave out the 500 x 499 matrices")
    ap.add_argument("--expect-blas", help="the directory that libblas.so.3 must come from")
    args = ap.parse_args()

    if args.expect_blas:
        # The BLAS is chosen at run time (LD_LIBRARY_PATH); make sure the
        # program really gets the one asked for.
        ldd = subprocess.run(["ldd", args.dsvd], capture_output=True, text=True).stdout
        m = re.search(r"libblas\.so\.3 => (\S+)", ldd)
        where = os.path.realpath(m.group(1)) if m else None
        want = os.path.realpath(args.expect_blas)
        if not where or os.path.dirname(where) != want:
            print("FAIL libblas.so.3 comes from %s, not from %s" % (where, want))
            return 1
        print("ok   libblas.so.3 from %s" % where)

    failures = 0
    checked = 0
    if not args.no_generated:
        cases = [(name, x, "overflow" if name.startswith("overflow") else "decomposition")
                 for name, x in generated_cases(args.quick)] + range_cases()

        def check_case(case):
            name, x, expect = case
            with tempfile.NamedTemporaryFile() as f:
                write_hb(f.name, x)
                matrix = open(f.name, "rb").read()
            return check_accepted_run(args.dsvd, matrix, x, expect)

        # The runs are independent: one per processor at a time, reported in
        # the order of the table.
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
            results = list(pool.map(check_case, cases))
        for (name, x, _), problems in zip(cases, results):
            checked += 1
            print("%-4s %s (%dx%d)" % ("ok" if not problems else "FAIL", name, x.shape[0], x.shape[1]))
            for p in problems:
                print("       " + p)
            failures += bool(problems)

        matrix, x = infinite_entry_file()
        problems = check_accepted_run(args.dsvd, matrix, x, "non-finite")
        checked += 1
        print("%-4s overflow: an infinite entry (2x2)" % ("ok" if not problems else "FAIL"))
        for p in problems:
            print("       " + p)
        failures += bool(problems)

    if args.corpus:
        if not os.path.isdir(args.corpus):
            print("skipped: no corpus directory %s" % args.corpus)
            if checked == 0:
                return 77
        else:
            for name in sorted(os.listdir(args.corpus)):
                if name.upper().endswith(".MD"):
                    continue
                got, problems = check_corpus_file(args.dsvd, os.path.join(args.corpus, name))
                checked += 1
                print("%-4s %s: %s" % ("ok" if not problems else "FAIL", name, got))
                for p in problems:
                    print("       " + p)
                failures += bool(problems)
    print("%d checked, %d failed" % (checked, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
