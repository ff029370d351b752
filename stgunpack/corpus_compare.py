#!/usr/bin/python3
"""Unpacks every compound and compiled-help file of the shared corpus with
stgunpack and compares the tree it leaves with an independent reader:
python3-olefile for compound files (names cleaned as stgunpack cleans them,
contents byte for byte, storages' modification times), 7-Zip's `7z x` for
compiled-help files (the tree below "/", file for file).

Usage: corpus_compare.py STGUNPACK CORPUS_DIR [cfb|chm ...]
Exit status 0 when everything matches, 1 on a difference, 77 (skipped) when
the corpus is absent.
"""
import os
import shutil
import subprocess
import sys
import tempfile

EPOCH_AS_FILETIME = 116444736000000000

# Windows-1252 with its five undefined bytes standing for the control
# characters of the same value, as the program's ANSI code page.
UNIT_TO_BYTE = {}
for b in range(256):
    try:
        ch = bytes([b]).decode("cp1252")
    except UnicodeDecodeError:
        ch = chr(b)
    UNIT_TO_BYTE[ord(ch)] = b


def cleaned_name(name):
    """The file name stgunpack makes of an element name (bytes), or None when
    the name is one that it refuses to create."""
    data = name.encode("utf-16-le", "surrogatepass")
    units = [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]
    out = bytearray()
    for u in units:
        if u == 0:
            break
        b = UNIT_TO_BYTE.get(u, ord("?"))
        if b < 32 or b >= 0x80 or bytes([b]) in (b"<", b">", b"|", b"/", b"\\", b'"'):
            b = ord(".")
        out.append(b)
    out = bytes(out)
    # Names that denote no new entry of the directory.
    if out in (b"", b".", b".."):
        return None
    return out


def actual_tree(root):
    tree = {}
    for dirpath, dirnames, filenames in os.walk(os.fsencode(root)):
        rel = os.path.relpath(dirpath, os.fsencode(root))
        for d in dirnames:
            tree[os.path.normpath(os.path.join(rel, d))] = "dir"
        for f in filenames:
            with open(os.path.join(dirpath, f), "rb") as fh:
                tree[os.path.normpath(os.path.join(rel, f))] = fh.read()
    return tree


def expected_cfb(path):
    """The tree that the walker should leave, simulated over olefile's tree in
    its enumeration order, with the storages' modification times."""
    import olefile
    ole = olefile.OleFileIO(path)
    tree, times, unreadable = {}, {}, []

    def walk(entry, prefix, names):
        for kid in entry.kids:
            clean = cleaned_name(kid.name)
            if clean is None:
                continue
            p = os.path.normpath(os.path.join(prefix, clean)) if prefix else clean
            if kid.entry_type == olefile.STGTY_STORAGE:
                if p in tree and tree[p] != "dir":
                    continue  # a file in the way: not entered
                tree[p] = "dir"
                if kid.modifyTime:
                    times[p] = kid.modifyTime
                walk(kid, p, names + [kid.name])
            elif kid.entry_type == olefile.STGTY_STREAM:
                if tree.get(p) == "dir":
                    continue  # a directory in the way: not created
                try:
                    data = ole._open(kid.isectStart, kid.size, force_FAT=kid.size >= ole.minisectorcutoff).read()
                except Exception as e:  # damaged: only the bytes that exist can match
                    unreadable.append((p, str(e)))
                    data = None
                tree[p] = data
    walk(ole.root, b"", [])
    ole.close()
    return tree, times, unreadable


def expected_chm(path, work):
    out = os.path.join(work, "7z")
    subprocess.run(["7z", "x", "-y", "-o" + out, path], check=True, stdout=subprocess.DEVNULL)
    tree, sources = {}, {}
    for dirpath, dirnames, filenames in os.walk(out):
        rel = os.path.relpath(dirpath, out)
        parts = [] if rel == "." else rel.split(os.sep)
        cleaned_parts = [cleaned_name(p) for p in parts]
        if any(c is None for c in cleaned_parts):
            continue
        base = b"/".join(cleaned_parts)
        for d in dirnames:
            c = cleaned_name(d)
            if c is not None:
                tree[os.path.normpath(os.path.join(base, c)) if base else c] = "dir"
        for f in filenames:
            c = cleaned_name(f)
            if c is None:
                continue
            p = os.path.normpath(os.path.join(base, c)) if base else c
            sources.setdefault(p, []).append(f)
            with open(os.path.join(dirpath, f), "rb") as fh:
                tree[p] = fh.read()
    collisions = {p for p, s in sources.items() if len(s) > 1}
    return tree, collisions


def compare(name, actual, expected, skip_content=()):
    problems = []
    for p in sorted(set(actual) | set(expected)):
        if p not in actual:
            problems.append("missing %r" % p)
        elif p not in expected:
            problems.append("unexpected %r" % p)
        elif expected[p] == "dir" or actual[p] == "dir":
            if expected[p] != actual[p]:
                problems.append("kind differs %r" % p)
        elif p in skip_content:
            continue
        elif expected[p] is None:
            continue
        elif expected[p] != actual[p]:
            problems.append("content differs %r (%d vs %d bytes)" % (p, len(actual[p]), len(expected[p])))
    return problems


def main():
    stgunpack, corpus = os.path.abspath(sys.argv[1]), sys.argv[2]
    kinds = sys.argv[3:] or ["cfb", "chm"]
    if not os.path.isdir(corpus):
        print("corpus absent: " + corpus)
        return 77
    try:
        import olefile  # noqa: F401
    except ImportError:
        print("python3-olefile absent")
        return 77
    if shutil.which("7z") is None:
        print("7z (p7zip-full) absent")
        return 77
    failures = 0
    for kind in kinds:
        folder = os.path.join(corpus, kind)
        for name in sorted(os.listdir(folder)):
            work = tempfile.mkdtemp(prefix="stgunpack-corpus.")
            try:
                shutil.copy(os.path.join(folder, name), os.path.join(work, name))
                run = subprocess.run([stgunpack, name], cwd=work, capture_output=True, timeout=600)
                out_dir = os.path.join(work, name + ".Contents")
                problems = []
                if run.returncode != 0 or run.stderr:
                    problems.append("exit %d, stderr %r" % (run.returncode, run.stderr[:200]))
                first = run.stdout.split(b"\n", 1)[0]
                notes = ""
                if kind == "cfb":
                    if b"StgOpenStorage failed" in first:
                        problems.append("not opened as a compound file: %r" % first)
                    expected, times, unreadable = expected_cfb(os.path.join(work, name))
                    problems += compare(name, actual_tree(out_dir), expected)
                    for p, ft in times.items():
                        try:
                            st = os.stat(os.path.join(os.fsencode(out_dir), p))
                        except OSError:
                            continue  # reported as missing
                        if st.st_mtime_ns != (ft - EPOCH_AS_FILETIME) * 100:
                            problems.append("time differs %r" % p)
                    if unreadable:
                        notes = " (olefile cannot read %d streams: %s)" % (len(unreadable), unreadable[0][1][:60])
                    read_errors = run.stdout.count(b"Read error")
                    if read_errors:
                        notes += " (%d read errors reported)" % read_errors
                else:
                    if not first.startswith(name.encode() + b": StgOpenStorage failed, trying chm version...CLSID="):
                        problems.append("first line %r" % first)
                    expected, collisions = expected_chm(os.path.join(work, name), work)
                    problems += compare(name, actual_tree(out_dir), expected, collisions)
                    if collisions:
                        notes = " (%d cleaned names shared by several files: contents not compared)" % len(collisions)
                lines = run.stdout.count(b"\n")
                if problems:
                    failures += 1
                    print("FAIL %s/%s: %s" % (kind, name, "; ".join(problems[:8])))
                else:
                    print("ok   %s/%s: %d lines, %d entries%s" % (kind, name, lines, len(actual_tree(out_dir)), notes))
            finally:
                shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
