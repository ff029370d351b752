#!/usr/bin/python3
"""Times the SVD of a 500 x 499 dense matrix and of a 500 x 499 matrix with 5%
of its entries non-zero, in one run, with each BLAS that Debian offers
(reference and OpenBLAS, chosen with LD_LIBRARY_PATH for every process):

  dsvd      the whole program: read "mx4fsvd", dsvdc, write "svd_mxs"
  dsvdc     dsvdc alone (job 11), by the dsvdc_bench program
  gesvd     LAPACK dgesvd, all vectors (scipy.linalg.svd, lapack_driver='gesvd')
  gesdd     LAPACK dgesdd, all vectors (lapack_driver='gesdd')
  numpy     the same job in Python: scipy.io.hb_read of the same file, numpy's
            SVD with all vectors, and the same text written with numpy

Each time is the best of --runs runs, both in wall-clock time and in
processor time (summed over the process's threads); on a shared, busy machine
the processor times are the steadier measure. LAPACK comes from the directory of the
chosen BLAS (OpenBLAS's own LAPACK, or the reference LAPACK with the
reference BLAS). OPENBLAS_* variables are passed on as they are.

Targets: dsvdc with OpenBLAS within 2x of dgesvd; the whole dsvd run faster
than the numpy pipeline.

usage: dsvdc_bench.py --dsvd PATH --dsvdc-bench PATH [--runs N]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dsvd"))
from dsvd_oracle import write_hb  # noqa: E402
from bench_matrices import dense_and_sparse  # noqa: E402

LIB = "/usr/lib/x86_64-linux-gnu"
BLAS = {
    "reference": "%s/blas:%s/lapack" % (LIB, LIB),
    "openblas": "%s/openblas-pthread" % LIB,
}

LAPACK_CHILD = r"""
import sys, time, numpy as np, scipy.linalg as sl
n, p = np.fromfile(sys.argv[1], dtype=np.int32, count=2)
x = np.fromfile(sys.argv[1], dtype=np.float64, offset=8).reshape(p, n).T.copy(order="F")
runs = int(sys.argv[2])
for drv in ("gesvd", "gesdd"):
    best = best_cpu = 1e30
    for _ in range(runs):
        t, c = time.perf_counter(), time.process_time()
        sl.svd(x, full_matrices=True, lapack_driver=drv, check_finite=False, overwrite_a=False)
        best = min(best, time.perf_counter() - t)
        best_cpu = min(best_cpu, time.process_time() - c)
    print(drv, best)
    print(drv + "_cpu", best_cpu)
"""

NUMPY_CHILD = r"""
import sys, time, numpy as np, scipy.io
path, out, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def section(f, label, values):
    f.write(" %s = \n" % label)
    full = len(values) // 6 * 6
    if full:
        np.savetxt(f, values[:full].reshape(-1, 6), fmt="  " + "%16.8E" * 6)
    if len(values) > full:
        np.savetxt(f, values[full:].reshape(1, -1), fmt="  " + "%16.8E" * (len(values) - full))

best = best_cpu = 1e30
for _ in range(runs):
    t, c = time.perf_counter(), time.process_time()
    x = scipy.io.hb_read(path).toarray()
    u, s, vt = np.linalg.svd(x, full_matrices=True)
    n, p = x.shape
    sp = np.zeros(p)
    sp[:len(s)] = s
    with open(out, "w") as f:
        f.write("   Dimension %d X %d\n" % (n, p))
        section(f, "U", u.ravel())
        section(f, "V", vt.T.ravel())
        section(f, "S", sp)
    best = min(best, time.perf_counter() - t)
    best_cpu = min(best_cpu, time.process_time() - c)
print("numpy", best)
print("numpy_cpu", best_cpu)
"""


def run(cmd, env, cwd=None):
    p = subprocess.run(cmd, env=env, cwd=cwd, capture_output=True, text=True)
    if p.returncode != 0:
        raise RuntimeError("%s failed: %s" % (cmd[0], p.stderr))
    return p.stdout


def time_dsvd(dsvd, hb, env, runs):
    """Best wall-clock and processor time of whole runs, and the results'
    size."""
    best = best_cpu = 1e30
    with tempfile.TemporaryDirectory() as d:
        shutil.copy(hb, os.path.join(d, "mx4fsvd"))
        for _ in range(runs):
            t = time.perf_counter()
            p = subprocess.Popen([dsvd], env=env, cwd=d)
            _, status, usage = os.wait4(p.pid, 0)
            best = min(best, time.perf_counter() - t)
            if status != 0:
                raise RuntimeError("dsvd failed: status %d" % status)
            best_cpu = min(best_cpu, usage.ru_utime + usage.ru_stime)
        size = os.path.getsize(os.path.join(d, "svd_mxs"))
    return best, best_cpu, size


def keyed(text):
    out = {}
    for line in text.split("\n"):
        if line.strip():
            k, v = line.split()
            out[k] = float(v)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dsvd", required=True)
    ap.add_argument("--dsvdc-bench", required=True)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    args.dsvd = os.path.abspath(args.dsvd)
    args.dsvdc_bench = os.path.abspath(args.dsvdc_bench)

    dense, sparse = dense_and_sparse()
    work = tempfile.mkdtemp(prefix="dsvdc_bench_")
    try:
        rows = []
        for name, x in (("dense", dense), ("5% dense", sparse)):
            hb = os.path.join(work, name.replace("%", "").replace(" ", "_") + ".hb")
            raw = hb + ".bin"
            write_hb(hb, x)
            with open(raw, "wb") as f:
                np.array(x.shape, dtype=np.int32).tofile(f)
                np.asfortranarray(x).T.tofile(f)
            for blas, path in BLAS.items():
                env = dict(os.environ, LD_LIBRARY_PATH=path)
                t = {}
                t["dsvd"], t["dsvd_cpu"], out_size = time_dsvd(args.dsvd, hb, env, args.runs)
                t.update(keyed(run([args.dsvdc_bench, raw, str(args.runs)], env)))
                t.update(keyed(run(["/usr/bin/python3", "-c", LAPACK_CHILD, raw, str(args.runs)], env)))
                t.update(keyed(run(["/usr/bin/python3", "-c", NUMPY_CHILD, hb, os.path.join(work, "np.txt"),
                                    str(args.runs)], env)))
                rows.append((name, blas, t, os.path.getsize(hb), out_size))
        print("500 x 499 matrices, best of %d runs, seconds" % args.runs)
        for kind, suffix in (("wall-clock", ""), ("processor", "_cpu")):
            print("\n%s time" % kind)
            print("%-9s %-9s %7s %7s %7s %7s %7s | %11s %11s %10s" %
                  ("matrix", "BLAS", "dsvd", "dsvdc", "gesvd", "gesdd", "numpy",
                   "dsvdc/gesvd", "dsvdc/gesdd", "dsvd/numpy"))
            for name, blas, t, in_size, out_size in rows:
                g = lambda k: t[k + suffix]  # noqa: E731
                print("%-9s %-9s %7.3f %7.3f %7.3f %7.3f %7.3f | %10.2fx %10.2fx %9.2fx%s" %
                      (name, blas, g("dsvd"), g("dsvdc"), g("gesvd"), g("gesdd"), g("numpy"),
                       g("dsvdc") / g("gesvd"), g("dsvdc") / g("gesdd"), g("dsvd") / g("numpy"),
                       "" if t["info"] == 0 else "  (info %d)" % t["info"]))
        print("\ndsvdc's phases in its best wall-clock run (reduction, QR):")
        for name, blas, t, in_size, out_size in rows:
            print("%-9s %-9s %7.3f %7.3f" % (name, blas, t["reduce"], t["qr"]))
        print("input file %d bytes (dense), results file %d bytes" % (rows[0][3], rows[0][4]))
        print("targets: dsvdc/gesvd <= 2 with OpenBLAS; dsvd/numpy < 1")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
