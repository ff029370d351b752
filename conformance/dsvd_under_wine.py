#!/usr/bin/env python3
"""dsvd.exe under Wine against the native dsvd, case by case.

Each case is a folder holding what dsvd finds in its current directory (a
matrix file "mx4fsvd", or none; perhaps a results file "svd_mxs" left from
an earlier run). Both builds run in copies of the folder; then, allowing for
the line end (CR LF on Windows, LF on Linux), everything must be the same:
the exit status, standard output, standard error, and every file the folder
holds afterwards, byte for byte. The native build runs with the reference
BLAS (Debian's libblas.so.3 of that name); the Windows build with the
libblas.dll beside dsvd.exe, which is built from the reference BLAS's
source, so the decompositions agree to the last bit.

An abnormal end (the failure report's abort) is SIGABRT on Linux and the
runtime's status 3 on Windows; the two count as the same status.

The cases: every matrix of the corpus folder; the example matrix, also with
CR LF line ends; refusals (a matrix too large, damaged headers, column
pointers and row indices out of place); an entry too large for a double,
with which the iteration gives up; results files left from an earlier run
(longer, shorter, and kept by a refusal); a missing matrix file and one cut
inside its header, which end in the failure report.

Usage: dsvd_under_wine.py --native DSVD --windows DSVD_EXE --prefix WINEPREFIX
           --work DIR [--corpus DIR] [--example FILE] [--native-blas DIR]
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_run  # noqa: E402

MATRIX = "mx4fsvd"
RESULTS = "svd_mxs"
# A guard against hangs only: the largest matrix takes a second or two.
RUN_LIMIT_SECONDS = 300
# What an abort gives on each platform: SIGABRT here, status 3 from the
# Windows runtime's abort.
NATIVE_ABORT = -signal.SIGABRT
WINDOWS_ABORT = 3


def example_variants(example):
    """The example matrix and cases made from it by changing one thing,
    as (name, matrix bytes or None, old results bytes or None)."""
    with open(example, "rb") as f:
        text = f.read()
    lines = text.split(b"\n")
    # Header line 3: type, 11 blanks, then rows, columns, entries and
    # elemental entries in 14 columns each.
    counts = lines[2]

    def with_counts(rows=None, columns=None, entries=None):
        fields = [counts[14 + 14 * k:28 + 14 * k] for k in range(4)]
        for k, value in enumerate((rows, columns, entries)):
            if value is not None:
                fields[k] = b"%14s" % value
        return b"\n".join(lines[:2] + [counts[:14] + b"".join(fields)] + lines[3:])

    def replaced(old, new):
        assert old in text, old
        return text.replace(old, new, 1)

    old_results = b"".join(b"old results line %d\n" % k for k in range(2000))
    return [
        ("example", text, None),
        ("example_crlf", text.replace(b"\n", b"\r\n"), None),
        # Refusals of size: status 0, the refusal on standard output.
        ("too_many_columns", with_counts(columns=b"500"), None),
        ("too_many_entries", with_counts(entries=b"250001"), None),
        # Damaged headers and sections: refusals with status 1.
        ("rows_out_of_range", with_counts(rows=b"501"), None),
        ("negative_columns", with_counts(columns=b"-4"), None),
        ("column_pointer_out_of_range", replaced(b"   1   4   6   9  11", b"   1   4   6   9  99"), None),
        ("column_pointer_backwards", replaced(b"   1   4   6   9  11", b"   1   6   4   9  11"), None),
        ("row_index_out_of_range", replaced(b"  1  3  5  2  4  1  3  5  2  5", b"  1  3  5  2  4  1  3  5  2  9"), None),
        # Damaged headers that the reads themselves fail on: failure reports.
        ("letters_in_a_count", with_counts(rows=b"five"), None),
        ("format_damaged", replaced(b"(5I4)     ", b"(5Q4)     "), None),
        ("cut_in_header", b"\n".join(lines[:2]) + b"\n", None),
        ("missing_matrix", None, None),
        # An entry too large for a double is read as infinite: the iteration
        # gives up, says so and ends with status 1, the results written.
        ("entry_beyond_double", replaced(b"  0.70000000E+01", b" 0.70000000E+999"), None),
        # Results files left from an earlier run.
        ("old_results_longer", text, old_results),
        ("old_results_shorter", text, b"x\n"),
        ("refusal_keeps_old_results", with_counts(columns=b"500"), old_results),
    ]


def corpus_cases(corpus):
    cases = []
    for name in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, name)
        if not os.path.isfile(path) or name.endswith(".md"):
            continue
        with open(path, "rb") as f:
            cases.append(("corpus/" + name, f.read(), None))
    return cases


def prepare(folder, matrix, old_results):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    if matrix is not None:
        with open(os.path.join(folder, MATRIX), "wb") as f:
            f.write(matrix)
    if old_results is not None:
        with open(os.path.join(folder, RESULTS), "wb") as f:
            f.write(old_results)


def folder_files(folder, skip):
    out = {}
    for name in sorted(os.listdir(folder)):
        if name not in skip:
            with open(os.path.join(folder, name), "rb") as f:
                out[name] = f.read()
    return out


def windows_text(native_bytes):
    """What the Windows build writes where the native build wrote these
    bytes: every line end a CR LF."""
    return native_bytes.replace(b"\n", b"\r\n")


def compare(native, windows, native_files, windows_files, before):
    """The differences of one case, as lines of text (none when equal).
    `before` holds the files the folder held before the run."""
    problems = []
    expected_status = WINDOWS_ABORT if native.status == NATIVE_ABORT else native.status
    if windows.status != expected_status:
        problems.append("status: native %s, Windows %s" % (native.status, windows.status))
    for what, n, w in (("standard output", native.stdout, windows.stdout),
                       ("standard error", native.stderr.encode(), windows.stderr.encode())):
        if w != windows_text(n):
            problems.append("%s: native %r, Windows %r" % (what, n[:300], w[:300]))
    if sorted(native_files) != sorted(windows_files):
        problems.append("files: native %s, Windows %s" % (sorted(native_files), sorted(windows_files)))
    for file_name in sorted(set(native_files) & set(windows_files)):
        n, w = native_files[file_name], windows_files[file_name]
        # A file the native build left as it was (the matrix, old results
        # that a refusal keeps) the Windows build leaves alike; any other is
        # text that the program wrote.
        expected = n if n == before.get(file_name) else windows_text(n)
        if w != expected:
            at = next((k for k in range(min(len(w), len(expected))) if w[k] != expected[k]),
                      min(len(w), len(expected)))
            problems.append("%s: differs at byte %d of %d (native, line ends as CR LF) and %d (Windows): "
                            "native %r, Windows %r" % (file_name, at, len(expected), len(w),
                                                       expected[max(0, at - 40):at + 40],
                                                       w[max(0, at - 40):at + 40]))
    if MATRIX in before and native_files.get(MATRIX) != before[MATRIX]:
        problems.append("the native build changed %s" % MATRIX)
    return problems


def check_native_blas(native, blas_dir, env):
    """The native program must load the reference BLAS from `blas_dir`."""
    listed = subprocess.run(["ldd", native], env=env, capture_output=True, text=True).stdout
    loaded = [line.split("=>")[1].split()[0] for line in listed.splitlines()
              if "libblas.so" in line and "=>" in line]
    expected = os.path.join(blas_dir, "libblas.so.3")
    if loaded != [expected] or not os.path.exists(expected):
        sys.exit("dsvd_under_wine: the native dsvd loads %s, not the reference BLAS %s" % (loaded, expected))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", required=True)
    parser.add_argument("--windows", required=True, help="dsvd.exe, with libblas.dll beside it")
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--corpus")
    parser.add_argument("--example", required=True)
    parser.add_argument("--native-blas", default="/usr/lib/x86_64-linux-gnu/blas")
    args = parser.parse_args()

    native_env = dict(os.environ, LD_LIBRARY_PATH=args.native_blas)
    native_exe = os.path.abspath(args.native)
    windows_exe = os.path.abspath(args.windows)
    check_native_blas(native_exe, args.native_blas, native_env)
    if not os.path.isfile(os.path.join(os.path.dirname(windows_exe), "libblas.dll")):
        sys.exit("dsvd_under_wine: no libblas.dll beside %s" % windows_exe)

    cases = example_variants(args.example)
    corpus = []
    if args.corpus and os.path.isdir(args.corpus):
        corpus = corpus_cases(args.corpus)
    else:
        print("dsvd_under_wine: no corpus folder %s: the corpus matrices are left out" % args.corpus)
    cases += corpus

    started = time.monotonic()
    failed = []
    statuses = {}
    for name, matrix, old_results in cases:
        folder = os.path.join(args.work, name.replace("/", "_"))
        runs = {}
        for side in ("native", "windows"):
            side_folder = os.path.join(folder, side)
            prepare(side_folder, matrix, old_results)
            out_path = os.path.join(folder, side + ".out")
            err_path = os.path.join(folder, side + ".err")
            if side == "native":
                run = wine_run.run_watched([native_exe], side_folder, native_env, out_path, err_path,
                                           RUN_LIMIT_SECONDS)
            else:
                run = wine_run.run_windows(windows_exe, [], side_folder, args.prefix, out_path,
                                           RUN_LIMIT_SECONDS, label=name)
            if run.timed_out:
                failed.append((name, ["%s build: no end within %d s" % (side, RUN_LIMIT_SECONDS)]))
            runs[side] = (run, folder_files(side_folder, ()))
        if any(run.timed_out for run, _ in runs.values()):
            continue
        (native, native_files), (windows, windows_files) = runs["native"], runs["windows"]
        before = {MATRIX: matrix, RESULTS: old_results}
        before = {file_name: data for file_name, data in before.items() if data is not None}
        problems = compare(native, windows, native_files, windows_files, before)
        statuses[native.status] = statuses.get(native.status, 0) + 1
        if problems:
            failed.append((name, problems))
        else:
            shutil.rmtree(folder, ignore_errors=True)
    seconds = time.monotonic() - started

    for name, problems in failed:
        print("dsvd_under_wine: %s differs:" % name)
        for line in problems:
            print("    " + line)
    summary = ", ".join("%d with status %s" % (count, "abort" if status == NATIVE_ABORT else status)
                        for status, count in sorted(statuses.items()))
    print("dsvd_under_wine: %d cases (%d corpus matrices, %d made from the example): %d the same, "
          "%d differ; native statuses: %s; %.0f s"
          % (len(cases), len(corpus), len(cases) - len(corpus), len(cases) - len(failed), len(failed),
             summary, seconds))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
