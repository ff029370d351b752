#!/usr/bin/python3
"""The whole dsvd run, from process start to exit, against LAPACK's dgesdd and
dgesvd calls alone (scipy.linalg.lapack, in one Python process that has the
matrix in memory already, all singular vectors, the optimal workspace), on the
500 x 499 matrices of bench_matrices.py, in one thread, with each BLAS that
Debian offers (chosen with LD_LIBRARY_PATH for every process; LAPACK comes
from the directory of the chosen BLAS).

One round runs, for each matrix, every dsvd program given (--old, --new) with
OPENBLAS_NUM_THREADS=1, the new one once more with the BLAS's default
threads, and each LAPACK call once, in an order that turns by one place from
round to round; the figures are the medians over the rounds, in wall-clock
time and in processor time (user + system, all threads). The load average
is printed before and after. On a loaded machine the processor times,
and their ratio to the call's, are the steadier figures.

Goal: the whole run at most 0.93 x the build before (--old) in the same
sitting, with its ratios to the dgesvd call (LAPACK's driver for the method
dsvd uses) and to the dgesdd call (divide and conquer) reported.

usage: dsvd_vs_lapack.py --new PATH [--old PATH] [--rounds N] [--blas NAME]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "dsvd"))
from dsvd_oracle import write_hb  # noqa: E402
from bench_matrices import dense_and_sparse  # noqa: E402

import numpy as np  # noqa: E402

LIB = "/usr/lib/x86_64-linux-gnu"
BLAS = {
    "openblas": "%s/openblas-pthread" % LIB,
    "reference": "%s/blas:%s/lapack" % (LIB, LIB),
}

# Loads the matrices once, then times one LAPACK call per request on standard
# input ("gesdd dense"), on a fresh Fortran-ordered copy made outside the
# timing, and answers with the wall-clock and processor seconds of the call.
LAPACK_SERVER = r"""
import sys, time, numpy as np
from scipy.linalg import lapack
mats = {}
for arg in sys.argv[1:]:
    name, path = arg.split("=", 1)
    n, p = np.fromfile(path, dtype=np.int32, count=2)
    mats[name] = np.fromfile(path, dtype=np.float64, offset=8).reshape(p, n).T.copy(order="F")
for line in sys.stdin:
    drv, name = line.split()
    x = mats[name]
    m, n = x.shape
    fn = getattr(lapack, "d" + drv)
    lwork, info = getattr(lapack, "d" + drv + "_lwork")(m, n, compute_uv=1, full_matrices=1)
    a = x.copy(order="F")
    t, c = time.perf_counter(), time.process_time()
    out = fn(a, compute_uv=1, full_matrices=1, lwork=int(lwork), overwrite_a=1)
    wall, cpu = time.perf_counter() - t, time.process_time() - c
    if out[-1] != 0:
        raise SystemExit("%s info %d" % (drv, out[-1]))
    print(wall, cpu, flush=True)
"""


def load():
    return open("/proc/loadavg").read().split()[:3]


def time_dsvd(dsvd, workdir, env):
    t = time.perf_counter()
    p = subprocess.Popen([dsvd], env=env, cwd=workdir)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t
    if status != 0:
        raise RuntimeError("%s failed: status %d" % (dsvd, status))
    return wall, usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--new", required=True, help="the dsvd program")
    ap.add_argument("--old", help="a dsvd program to compare with")
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--blas", choices=sorted(BLAS), action="append",
                    help="only this BLAS (may be repeated)")
    args = ap.parse_args()
    programs = [("new", os.path.abspath(args.new))]
    if args.old:
        programs.insert(0, ("old", os.path.abspath(args.old)))
    blases = args.blas or list(BLAS)

    dense, sparse = dense_and_sparse()
    work = tempfile.mkdtemp(prefix="dsvd_vs_lapack_")
    try:
        matrices = []
        for name, x in (("dense", dense), ("sparse", sparse)):
            d = os.path.join(work, name)
            os.mkdir(d)
            write_hb(os.path.join(d, "mx4fsvd"), x)
            raw = os.path.join(work, name + ".bin")
            with open(raw, "wb") as f:
                np.array(x.shape, dtype=np.int32).tofile(f)
                np.asfortranarray(x).T.tofile(f)
            matrices.append((name, d, raw))
        print("load average before: %s" % " ".join(load()))
        table = []
        for blas in blases:
            base = dict(os.environ, LD_LIBRARY_PATH=BLAS[blas])
            base.pop("OPENBLAS_NUM_THREADS", None)
            one = dict(base, OPENBLAS_NUM_THREADS="1")
            server = subprocess.Popen(
                ["/usr/bin/python3", "-c", LAPACK_SERVER] + ["%s=%s" % (n, r) for n, _, r in matrices],
                env=one, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

            def lapack(drv, name):
                server.stdin.write("%s %s\n" % (drv, name))
                server.stdin.flush()
                wall, cpu = server.stdout.readline().split()
                return float(wall), float(cpu)

            for name, d, _ in matrices:
                runs = [(label, lambda p=path: time_dsvd(p, d, one)) for label, path in programs]
                runs.append(("new, default threads", lambda: time_dsvd(programs[-1][1], d, base)))
                runs.append(("dgesdd call", lambda: lapack("gesdd", name)))
                runs.append(("dgesvd call", lambda: lapack("gesvd", name)))
                times = {label: [] for label, _ in runs}
                for r in range(args.rounds):
                    turn = r % len(runs)
                    for label, fn in runs[turn:] + runs[:turn]:
                        times[label].append(fn())
                for label, _ in runs:
                    wall = statistics.median(w for w, _ in times[label])
                    cpu = statistics.median(c for _, c in times[label])
                    table.append((blas, name, label, wall, cpu))
            server.stdin.close()
            server.wait()
        print("load average after: %s" % " ".join(load()))
        print("500 x 499, medians of %d alternating rounds, one thread unless said" % args.rounds)
        print("%-9s %-6s %-22s %8s %8s %9s %9s %9s %9s %9s" % (
            "BLAS", "matrix", "what", "wall s", "cpu s", "/ dgesdd", "cpu / cpu", "/ dgesvd",
            "/ old", "cpu / old"))

        def ref(blas, name, what):
            return next(((w, c) for b, n, l, w, c in table
                         if b == blas and n == name and l == what), None)

        for blas, name, label, wall, cpu in table:
            sdd, svd, old = (ref(blas, name, w) for w in ("dgesdd call", "dgesvd call", "old"))
            print("%-9s %-6s %-22s %8.4f %8.4f %8.2fx %8.2fx %8.2fx %9s %9s" %
                  (blas, name, label, wall, cpu, wall / sdd[0], cpu / sdd[1], wall / svd[0],
                   "%.3fx" % (wall / old[0]) if old else "-",
                   "%.3fx" % (cpu / old[1]) if old else "-"))
        print("goal: the whole run at most 0.93x the old build (--old) in the same sitting")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
