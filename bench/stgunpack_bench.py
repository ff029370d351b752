#!/usr/bin/python3
"""stgunpack against 7-Zip (`7z x`) on the same files, in the same run:
wall-clock time, CPU time and peak resident memory of the whole process
(GNU time), the two tools alternating, each run into a fresh output
directory; the median time and the largest peak are reported. The two
output trees are compared once (diff -r). For compiled-help files the LZX
work is counted as well, by stgunpack_lzx_counts (stgunpack run in-process,
then its counters): frames decoded per frame of the section, compressed
bytes read per compressed byte, and decoded bytes spilled to the temporary
file.

Files: a compound file of 200 MB+ made by stgunpack_make_cfb (thousands of
streams, nested storages, streams of up to 12 MB); two compiled-help files
made with Free Pascal's chmcmd from generated pages, one listing the pages
in name order in its project file (so the order of files in the compressed
section follows the order of their names, but for the folders) and one
listing them shuffled (so it does not); and every CHM of the shared corpus.

With --old PATH a second stgunpack (an earlier build) runs in each round as
well, into its own fresh directory, and its median is reported beside.
With --cpus LIST every run is held to those processors (taskset -c LIST),
e.g. --cpus 0 for both tools on one core. Beside the ratio of the medians,
the median of each round's own ratio is reported: on a shared machine the
two runs of one round meet the same load.

Usage: stgunpack_bench.py --stgunpack PATH --make-cfb PATH [--lzx-counts PATH]
       [--work DIR] [--cfb-mb 220] [--chm-pages 2000] [--shuffled-pages 2500]
       [--repeat 7] [--corpus DIR] [--only NAME...] [--old PATH] [--cpus LIST]
"""
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time


# The processors every run is held to (--cpus), or none.
CPUS = []


def timed(cmd, cwd):
    """Elapsed seconds, CPU seconds (user + system) and peak RSS in MB of
    one run of the whole process. GNU time measures the process (a child of
    a small program, so that the peak is the tool's own); the wall clock is
    taken around it, finer than time's 10 ms."""
    start = time.perf_counter()
    out = subprocess.run(["/usr/bin/time", "-f", "%M %U %S"] + CPUS + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, check=True)
    elapsed = time.perf_counter() - start
    rss_kb, user, system = out.stderr.decode().strip().splitlines()[-1].split()
    return elapsed, float(user) + float(system), int(rss_kb) / 1024.0


def make_chm(work, name, pages, words, shuffled):
    """A CHM made by chmcmd from `pages` generated pages of `words` words,
    a third of them in a subfolder, listed in name order or shuffled."""
    target = os.path.join(work, name)
    if os.path.exists(target):
        return target
    src = os.path.join(work, name + "-src")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(os.path.join(src, "pages", "sub"))
    rng = random.Random(7)
    vocabulary = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10)))
                  for _ in range(5000)]
    names = []
    for i in range(pages):
        page = ("pages/sub/" if i % 3 == 0 else "pages/") + "p%05d.html" % i
        body = " ".join(rng.choice(vocabulary) for _ in range(words))
        with open(os.path.join(src, page), "w") as f:
            f.write("<html><head><title>Page %d</title></head><body><p>%s</p></body></html>\n" % (i, body))
        names.append(page)
    if shuffled:
        random.Random(11).shuffle(names)
    with open(os.path.join(src, "bench.hhp"), "w") as f:
        f.write("[OPTIONS]\nCompatibility=1.1 or later\nCompiled file=bench.chm\nDefault topic=%s\n"
                "Language=0x409 English (United States)\nTitle=Benchmark\n\n[FILES]\n" % names[0])
        f.write("\n".join(names) + "\n")
    subprocess.run(["chmcmd", "bench.hhp"], cwd=src, check=True, stdout=subprocess.DEVNULL)
    shutil.move(os.path.join(src, "bench.chm"), target)
    shutil.rmtree(src)
    return target


def lzx_counts(tool, path, work):
    """The counters of stgunpack_lzx_counts, as a dict, or None."""
    if not tool:
        return None
    base = os.path.basename(path)
    shutil.rmtree(os.path.join(work, base + ".Contents"), ignore_errors=True)
    out = subprocess.run([tool, base], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    shutil.rmtree(os.path.join(work, base + ".Contents"), ignore_errors=True)
    line = out.stderr.decode().strip().splitlines()[-1]
    return {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", line)}


def bench(label, path, args, work):
    base = os.path.basename(path)
    ours_out = os.path.join(work, base + ".Contents")
    theirs_out = os.path.join(work, "7z-out")
    old_dir = os.path.join(work, "old-run")
    results = {"stgunpack": [], "7z x": []}
    if args.old:
        results["old stgunpack"] = []
        os.makedirs(old_dir, exist_ok=True)
        shutil.copy(path, os.path.join(old_dir, base))
    # Small files run for milliseconds: more runs for a steadier median.
    repeat = args.repeat * (3 if os.path.getsize(path) < (1 << 20) else 1)
    for _ in range(repeat):
        shutil.rmtree(ours_out, ignore_errors=True)
        results["stgunpack"].append(timed([args.stgunpack, base], work))
        if args.old:
            shutil.rmtree(os.path.join(old_dir, base + ".Contents"), ignore_errors=True)
            results["old stgunpack"].append(timed([args.old, base], old_dir))
        shutil.rmtree(theirs_out, ignore_errors=True)
        results["7z x"].append(timed(["7z", "x", "-y", "-o" + theirs_out, base], work))
    same = subprocess.run(["diff", "-rq", ours_out, theirs_out], stdout=subprocess.PIPE).returncode == 0
    largest = 0
    for dirpath, _, files in os.walk(ours_out):
        for f in files:
            largest = max(largest, os.path.getsize(os.path.join(dirpath, f)))
    if args.old:
        old_same = subprocess.run(["diff", "-rq", ours_out, os.path.join(old_dir, base + ".Contents")],
                                  stdout=subprocess.PIPE).returncode == 0
        print("  trees of the two stgunpack builds %s" % ("identical" if old_same else "DIFFER"))
        shutil.rmtree(old_dir, ignore_errors=True)
    shutil.rmtree(ours_out, ignore_errors=True)
    shutil.rmtree(theirs_out, ignore_errors=True)
    row = {
        "label": label, "file": base, "mb": os.path.getsize(path) / 1048576.0, "largest": largest / 1048576.0,
        "same": same, "runs": repeat,
        "ours": statistics.median(t for t, _, _ in results["stgunpack"]),
        "theirs": statistics.median(t for t, _, _ in results["7z x"]),
        "ours_cpu": statistics.median(c for _, c, _ in results["stgunpack"]),
        "theirs_cpu": statistics.median(c for _, c, _ in results["7z x"]),
        "ours_rss": max(m for _, _, m in results["stgunpack"]),
        "theirs_rss": max(m for _, _, m in results["7z x"]),
        "round_ratio": statistics.median(o[0] / t[0] for o, t in zip(results["stgunpack"], results["7z x"])),
    }
    counts = lzx_counts(args.lzx_counts, path, work) if base.endswith(".chm") else None
    if counts and counts.get("section_frames"):
        row["frames"] = counts["frames_decoded"] / counts["section_frames"]
        row["compressed"] = counts["compressed_read"] / max(1, counts["compressed_length"])
        row["spilled"] = counts["spilled_bytes"] / 1048576.0
    print("%s: %s, %.1f MB, largest stream %.1f MB, trees %s; %d runs each" %
          (label, base, row["mb"], row["largest"], "identical" if same else "DIFFER", repeat))
    for tool, runs in results.items():
        times = [t for t, _, _ in runs]
        print("  %-10s median %.3f s (runs: %s), CPU %.3f s, peak RSS %.1f MB" %
              (tool, statistics.median(times), ", ".join("%.3f" % t for t in times),
               statistics.median(c for _, c, _ in runs), max(m for _, _, m in runs)))
    if "frames" in row:
        print("  LZX: %.3f frames decoded per frame, %.3f compressed bytes read per byte, %.1f MB spilled" %
              (row["frames"], row["compressed"], row["spilled"]))
    sys.stdout.flush()
    return row


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--stgunpack", required=True)
    p.add_argument("--make-cfb", required=True)
    p.add_argument("--lzx-counts", default="")
    p.add_argument("--work", default=os.path.join(os.getcwd(), "stgunpack-bench"))
    p.add_argument("--cfb-mb", type=int, default=220)
    p.add_argument("--chm-pages", type=int, default=2000)
    p.add_argument("--shuffled-pages", type=int, default=2500)
    p.add_argument("--repeat", type=int, default=7)
    p.add_argument("--corpus", default="")
    p.add_argument("--only", nargs="*", default=[], help="labels or file names to run (default: all)")
    p.add_argument("--old", default="", help="an earlier stgunpack to time beside (default: none)")
    p.add_argument("--cpus", default="", help="hold every run to these processors (taskset -c)")
    args = p.parse_args()
    if args.cpus:
        CPUS[:] = ["taskset", "-c", args.cpus]
        print("every run held to processors %s" % args.cpus)
    args.stgunpack = os.path.abspath(args.stgunpack)
    if args.old:
        args.old = os.path.abspath(args.old)
    if args.lzx_counts:
        args.lzx_counts = os.path.abspath(args.lzx_counts)
    os.makedirs(args.work, exist_ok=True)
    if shutil.which("7z") is None:
        sys.exit("7z (p7zip-full) is needed")

    # (label, path, how to make it)
    jobs = []
    cfb = os.path.join(args.work, "big.cfb")
    jobs.append(("compound file", cfb, lambda: subprocess.run([args.make_cfb, cfb, "3", str(args.cfb_mb)], check=True)
                 if not os.path.exists(cfb) else None))
    if shutil.which("chmcmd"):
        jobs.append(("CHM, name order", os.path.join(args.work, "pages.chm"),
                     lambda: make_chm(args.work, "pages.chm", args.chm_pages, 4000, False)))
        jobs.append(("CHM, shuffled", os.path.join(args.work, "shuffled.chm"),
                     lambda: make_chm(args.work, "shuffled.chm", args.shuffled_pages, 2000, True)))
    else:
        print("chmcmd (fp-utils) not found: the generated compiled-help files are left out")
    corpus_chm = os.path.join(args.corpus, "chm")
    if os.path.isdir(corpus_chm):
        for f in sorted(os.listdir(corpus_chm)):
            if f.endswith(".chm"):
                src = os.path.join(corpus_chm, f)
                dst = os.path.join(args.work, f)
                jobs.append(("corpus", dst, lambda src=src, dst=dst: shutil.copy(src, dst)))
    else:
        print("shared corpus not found: its compiled-help files are left out")

    rows = []
    for label, path, make in jobs:
        if args.only and label not in args.only and os.path.basename(path) not in args.only:
            continue
        make()
        rows.append(bench(label, path, args, args.work))

    print()
    print("load average: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("| file | size | stgunpack | 7z x | ratio | ratio of rounds | CPU stgunpack / 7z | peak RSS stgunpack / 7z | "
          "frames decoded per frame | compressed read per byte | spilled |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        lzx = ("%.3f | %.3f | %.1f MB" % (r["frames"], r["compressed"], r["spilled"])) if "frames" in r else "— | — | —"
        print("| %s%s | %.1f MB | %.3f s | %.3f s | %.2f | %.2f | %.3f / %.3f s | %.1f / %.1f MB | %s |" %
              (r["file"], "" if r["same"] else " (trees differ)", r["mb"], r["ours"], r["theirs"],
               r["ours"] / r["theirs"], r["round_ratio"], r["ours_cpu"], r["theirs_cpu"], r["ours_rss"], r["theirs_rss"], lzx))


if __name__ == "__main__":
    main()
