#!/usr/bin/python3
"""stgunpack against 7-Zip (`7z x`) on the same large files, in the same run:
wall-clock time and peak resident memory (/usr/bin/time), each run into a
fresh output directory, several repetitions, the median time and the largest
peak reported. The two output trees are compared once (diff -r).

Files: a compound file of 200 MB+ made by stgunpack_make_cfb (thousands of
streams, nested storages, streams of up to 12 MB), and a large compiled-help
file made with Free Pascal's chmcmd from generated pages (or, without
chmcmd, the largest CHM of the shared corpus).

Usage: stgunpack_bench.py --stgunpack PATH --make-cfb PATH [--work DIR]
       [--cfb-mb 220] [--chm-pages 2000] [--repeat 3] [--corpus DIR]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys


def timed(cmd, cwd):
    """Elapsed seconds and peak RSS in MB of one run."""
    out = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, check=True)
    elapsed, rss_kb = out.stderr.decode().strip().splitlines()[-1].split()
    return float(elapsed), int(rss_kb) / 1024.0


def make_chm(work, pages):
    src = os.path.join(work, "chm-src")
    target = os.path.join(work, "big.chm")
    if os.path.exists(target):
        return target
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(os.path.join(src, "pages", "sub"))
    rng = random.Random(7)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10)))
             for _ in range(5000)]
    names = []
    for i in range(pages):
        name = ("pages/sub/" if i % 3 == 0 else "pages/") + "p%05d.html" % i
        body = " ".join(rng.choice(words) for _ in range(4000))
        with open(os.path.join(src, name), "w") as f:
            f.write("<html><head><title>Page %d</title></head><body><p>%s</p></body></html>\n" % (i, body))
        names.append(name)
    with open(os.path.join(src, "big.hhp"), "w") as f:
        f.write("[OPTIONS]\nCompatibility=1.1 or later\nCompiled file=big.chm\nDefault topic=%s\n"
                "Language=0x409 English (United States)\nTitle=Benchmark\n\n[FILES]\n" % names[0])
        f.write("\n".join(names) + "\n")
    subprocess.run(["chmcmd", "big.hhp"], cwd=src, check=True, stdout=subprocess.DEVNULL)
    shutil.move(os.path.join(src, "big.chm"), target)
    shutil.rmtree(src)
    return target


def bench(name, path, args, work):
    base = os.path.basename(path)
    ours_out = os.path.join(work, base + ".Contents")
    theirs_out = os.path.join(work, "7z-out")
    results = {"stgunpack": [], "7z x": []}
    for _ in range(args.repeat):
        shutil.rmtree(ours_out, ignore_errors=True)
        results["stgunpack"].append(timed([args.stgunpack, base], work))
        shutil.rmtree(theirs_out, ignore_errors=True)
        results["7z x"].append(timed(["7z", "x", "-y", "-o" + theirs_out, base], work))
    same = subprocess.run(["diff", "-rq", ours_out, theirs_out], stdout=subprocess.PIPE).returncode == 0
    size_mb = os.path.getsize(path) / 1048576.0
    largest = 0
    for dirpath, _, files in os.walk(ours_out):
        for f in files:
            largest = max(largest, os.path.getsize(os.path.join(dirpath, f)))
    print("%s: %s, %.1f MB, largest stream %.1f MB, trees %s" %
          (name, base, size_mb, largest / 1048576.0, "identical" if same else "DIFFER"))
    for tool, runs in results.items():
        times = [t for t, _ in runs]
        print("  %-10s median %.3f s (runs: %s), peak RSS %.1f MB" %
              (tool, statistics.median(times), ", ".join("%.3f" % t for t in times), max(m for _, m in runs)))
    shutil.rmtree(ours_out, ignore_errors=True)
    shutil.rmtree(theirs_out, ignore_errors=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--stgunpack", required=True)
    p.add_argument("--make-cfb", required=True)
    p.add_argument("--work", default=os.path.join(os.getcwd(), "stgunpack-bench"))
    p.add_argument("--cfb-mb", type=int, default=220)
    p.add_argument("--chm-pages", type=int, default=2000)
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--corpus", default="")
    args = p.parse_args()
    args.stgunpack = os.path.abspath(args.stgunpack)
    os.makedirs(args.work, exist_ok=True)
    if shutil.which("7z") is None:
        sys.exit("7z (p7zip-full) is needed")

    cfb = os.path.join(args.work, "big.cfb")
    if not os.path.exists(cfb):
        subprocess.run([args.make_cfb, cfb, "3", str(args.cfb_mb)], check=True)
    bench("compound file", cfb, args, args.work)

    if shutil.which("chmcmd"):
        chm = make_chm(args.work, args.chm_pages)
    else:
        corpus_chm = os.path.join(args.corpus, "chm")
        if not os.path.isdir(corpus_chm):
            print("compiled-help file: neither chmcmd (fp-utils) nor the corpus; skipped")
            return
        files = [os.path.join(corpus_chm, f) for f in os.listdir(corpus_chm)]
        chm = os.path.join(args.work, "corpus-largest.chm")
        shutil.copy(max(files, key=os.path.getsize), chm)
    bench("compiled-help file", chm, args, args.work)


if __name__ == "__main__":
    main()
