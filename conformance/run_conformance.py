#!/usr/bin/python3
"""Conformance test of stgunpack: for every file of the conformance set, runs
the native (POSIX) build and the Windows build under Wine, each in a fresh
directory of its own, and compares the two listings (after CR LF -> LF) and
the two output trees (names, kinds, file contents byte for byte) exactly.

Every difference either matches one of the expected differences in
EXPECTED below, each with its reason and, where Wine cannot be the
reference, a check of the native result against an independent reader
(python3-olefile for compound files, 7-Zip for compiled-help files), or it
is reported with the file and the line and the run fails.

Wine's own failures to start the program, and files on which Wine runs past
its time limit, are told apart from differences (wine_run.py): a run that
Wine did not start is retried once, a second failure fails the step with a
message naming Wine; a time-out is a failure unless the file is one of the
cases that Wine itself does not survive (WINE_DOES_NOT_SURVIVE).

Usage:
  run_conformance.py --native STGUNPACK --windows STGUNPACK_EXE
                     --prefix WINEPREFIX --work DIR --best-fit TABLE
                     [--verbose] FILE_OR_DIR ...
  run_conformance.py --differential --corpus CFB_DIR [--mutants N] [--seed S]
                     ...the same options... [FILE_OR_DIR ...]
TABLE is the output of probe_codepage.exe (the platform's best-fit bytes),
which the runner needs to make the file names that the program makes.
A directory stands for every file in it (not recursive). Exit status 0 when
every difference is expected, 1 otherwise. The differential mode
(differential.py) runs damaged files in bulk and counts the differences by
kind.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys

import olefile

import differential
from cfb_layout import units_to_nul
from listing import (CREATED_DIRECTORY, CREATED_FILE, EXISTS_DIRECTORY, EXISTS_FILE, NOT_CREATED_DIRECTORY,
                     NOT_CREATED_FILE, NOT_OPENED_FILE, READ_ERROR, STAT_FAILED, ZERO_CLASS_LINE, ansi_name, clean,
                     elements, listing_name, load_best_fit, masked, parse_listing, read_tree, state_of, texts,
                     utf16_units, windows_name_problem)
from wine_run import WineStartFailure, run_native, run_windows

EPOCH_AS_FILETIME = 116444736000000000

# Seconds without an end after which a run counts as hung: far above the
# time any file of the set takes (the largest, 2.3 MB, takes some 3 s under
# Wine), so it only guards against hangs.
def time_limit(path):
    return 30 + 20.0 * os.path.getsize(path) / 1e6


# Files on which Wine itself runs past its time limit, with the reason; for
# these a time-out is expected, provided that the native build ends cleanly.
# (None in the set at present: the damaged files that Wine does not survive
# are left out of make_fixtures and met in the differential mode instead.)
WINE_DOES_NOT_SURVIVE = {}

# The expected differences: key -> reason. The runner says which of them it
# met, file by file.
EXPECTED = {
    "wine-no-state-bits":
        "Wine's structured storage keeps no state bits (SetStateBits stores "
        "nothing, and Stat and the enumerator give 0), so the Windows build "
        "lists State=0x00000000; the native value is checked against "
        "python3-olefile's instead.",
    "wine-chm-root-stat":
        "Wine's compiled-help storage does not implement Stat on the root "
        "(E_NOTIMPL), so the Windows build writes \"Stat failed\" where the "
        "native build writes the root's class line, which for a compiled-help "
        "file must be all zero (checked).",
    "wine-chm-substorage":
        "Wine's compiled-help storage names the elements of a sub-storage with "
        "their parent's path (\"$WWKeywordLinks/Property\") and cannot open "
        "those streams, so the Windows build lists the longer name, writes "
        "\"Could not open (file) - Ignoring & continuing\" and creates no file; "
        "the native name and the file's bytes are checked against 7-Zip's "
        "extraction instead.",
    "wine-chm-implicit-folders":
        "Wine's compiled-help storage makes no storage of a folder that has no "
        "directory entry of its own: it lists the folder's sub-folders and "
        "files one level up under their full paths (\"d0/d81\", which the "
        "cleaning turns into the directory \"d0.d81\"). The native storage "
        "shows such a folder as a storage, as 7-Zip does; its files are "
        "checked against 7-Zip's extraction.",
    "wine-chm-first-chunk":
        "Wine's compiled-help storage starts the directory at the chunk that "
        "the header names as the first one; Free Pascal's help compiler writes "
        "a wrong number there (chunk 0 heads the chain), so Wine misses the "
        "elements of the chunks before, which come first in the listing (in "
        "fpc_fpdoc.chm all of them). The native reader starts at the head of "
        "the chain, as 7-Zip does; the files that only it lists are checked "
        "against 7-Zip's extraction.",
    "wine-empty-name":
        "Wine's enumerator starts its search from the empty name and so never "
        "returns an element whose name is empty; the native enumerator "
        "delivers every element of the directory, and the walker lists it and "
        "refuses to create it (an empty name denotes no new entry). The native "
        "build is right: the walker must list every element.",
    "wine-damaged-stream":
        "a stream whose sector chain is damaged (it loops, or runs past the "
        "end of the file): both builds write \"Read error (file) - terminating "
        "this file\", but Wine's Read delivers none of the stream's bytes, "
        "while the native reader delivers the bytes that its chain holds "
        "before the damage and then fails, as the reader is designed to; those "
        "bytes are checked to begin what python3-olefile reads for the stream.",
    "wine-looped-chain":
        "a stream whose mini FAT chain loops back: Wine follows the loop round "
        "and round until the declared size and delivers the repeated sectors "
        "as the stream's bytes, with no error; the native reader stops where "
        "the chain meets a sector again, writes the bytes before it and "
        "reports \"Read error (file) - terminating this file\". The native "
        "build is right: the bytes after the loop are not the stream's. Checked: "
        "Wine's bytes are what python3-olefile reads (it follows the loop too), "
        "and the native bytes begin them.",
    "windows-no-new-entry":
        "the name resolves on Windows to something other than a new entry of "
        "the current directory (a device name such as CON, AUX, NUL, COM1 or "
        "LPT9, with or without an extension; a colon: a drive or an alternate "
        "data stream; only dots and spaces), so the Windows build refuses it "
        "with \"Could not create\"; on POSIX it is an ordinary name.",
    "windows-invalid-name":
        "the name holds ? or *, which no Windows file name may hold (a "
        "character outside code page 1252 with no best-fit form becomes ?), so "
        "creating it fails on Windows; the POSIX build creates it as an "
        "ordinary name.",
    "windows-trailing-dots":
        "Windows drops trailing dots and spaces from a file name, so the "
        "Windows build creates \"x\" for \"x.\" (and then finds it existing for "
        "a sibling of that name); the POSIX build keeps the name as it is.",
    "windows-case-insensitive":
        "Windows file names are case-insensitive: two sibling names that "
        "differ only in case after cleaning make one file there (\"Already "
        "exists\"), two on POSIX.",
}

# Not compared at all, for the reason given; the native side is checked
# against the independent reader instead.
NOT_COMPARED = (
    "times: Wine's structured storage gives no real creation or modification "
    "times (its enumerator returns garbage), so the times in the two output "
    "trees are not compared; the native directories' modification times are "
    "checked against python3-olefile's for every storage that has one.")

CREATED = (CREATED_FILE, CREATED_DIRECTORY)
EXISTS = (EXISTS_FILE, EXISTS_DIRECTORY)
COULD_NOT_CREATE = (NOT_CREATED_FILE, NOT_CREATED_DIRECTORY)


# --- Independent readers ----------------------------------------------------

def in_order(ole, sid):
    """The children of a storage in the order of its red-black tree (left,
    self, right), which is the order the platform enumerates them in;
    olefile's own `kids` are sorted by name instead."""
    out, seen, stack = [], set(), []
    while stack or sid != olefile.NOSTREAM:
        if sid != olefile.NOSTREAM and sid not in seen and sid < len(ole.direntries) \
                and ole.direntries[sid] is not None:
            seen.add(sid)
            stack.append(sid)
            sid = ole.direntries[sid].sid_left
            continue
        if not stack:
            break
        entry = ole.direntries[stack.pop()]
        out.append(entry)
        sid = entry.sid_right
    return out


class Reference:
    """An independent reader's view of one file: python3-olefile for compound
    files, 7-Zip's extraction for compiled-help files. Paths are either
    listing paths (listing names joined by "/") or cleaned paths (the file
    names that the program makes, as bytes, joined by b"/")."""

    def __init__(self, path, best_fit, is_chm, scratch):
        self.best_fit = best_fit
        self.names = {}       # listing path of a storage -> its children's names (units)
        self.state_bits = {}  # listing path -> state bits
        self.dir_times = {}   # cleaned path of a storage -> modification FILETIME
        self.files = {}       # cleaned path of a stream -> bytes (compiled-help files)
        self.streams = {}     # cleaned path of a stream -> olefile's path
        self.ole = None
        self.ok = False
        if is_chm:
            self._read_chm(path, scratch)
        else:
            self._read_ole(path)

    def cleaned(self, units):
        return clean(ansi_name(units, self.best_fit))

    def _read_ole(self, path):
        try:
            ole = olefile.OleFileIO(path)
        except Exception:
            return
        self.ole, self.ok = ole, True
        self.state_bits[""] = ole.root.dwUserFlags

        def visit(entry, lpath, cpath, opath):
            self.names[lpath] = []
            for kid in in_order(ole, entry.sid_child):
                # The name to its terminator, as the platform reads it (olefile
                # goes by the stored length, which a damaged entry gets wrong).
                units = units_to_nul(kid.name_raw)
                if len(units) == 32:
                    units = struct.unpack("<%dH" % (len(kid.name_utf16) // 2), kid.name_utf16)
                self.names[lpath].append(units)
                lp = (lpath + "/" if lpath else "") + listing_name(units)
                cp = (cpath + b"/" if cpath else b"") + self.cleaned(units)
                self.state_bits.setdefault(lp, kid.dwUserFlags)
                if kid.entry_type == olefile.STGTY_STORAGE:
                    if kid.modifyTime:
                        self.dir_times[cp] = kid.modifyTime
                    visit(kid, lp, cp, opath + [kid.name])
                elif kid.entry_type == olefile.STGTY_STREAM:
                    self.streams.setdefault(cp, opath + [kid.name])

        visit(ole.root, "", b"", [])

    def _read_chm(self, path, scratch):
        out = os.path.join(scratch, "7z")
        subprocess.run(["rm", "-rf", "--", out], check=True)
        result = subprocess.run(["7z", "x", "-y", "-o" + out, path], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        if result.returncode != 0:
            return
        self.ok = True
        for dirpath, dirnames, filenames in os.walk(out):
            rel = os.path.relpath(dirpath, out)
            parts = [] if rel == "." else rel.split(os.sep)
            lpath = "/".join(listing_name(utf16_units(p)) for p in parts)
            cpath = b"/".join(self.cleaned(utf16_units(p)) for p in parts)
            kids = self.names.setdefault(lpath, [])
            for name in dirnames + filenames:
                kids.append(utf16_units(name))
            for name in filenames:
                with open(os.path.join(dirpath, name), "rb") as fh:
                    self.files[(cpath + b"/" if cpath else b"") + self.cleaned(utf16_units(name))] = fh.read()

    def read(self, cpath):
        """The bytes of the stream at a cleaned path, or None."""
        if cpath in self.files:
            return self.files[cpath]
        if self.ole is None or cpath not in self.streams:
            return None
        try:
            return self.ole.openstream(self.streams[cpath]).read()
        except Exception:
            return None

    def candidates(self, parent_lpath, name):
        """The cleaned full names of the children of a storage whose listing
        name is `name` (several when the listing cut them alike)."""
        return [self.cleaned(u) for u in self.names.get(parent_lpath, []) if listing_name(u) == name]

    def siblings(self, parent_lpath):
        return [self.cleaned(u) for u in self.names.get(parent_lpath, [])]


# --- Running both builds -----------------------------------------------------

def run_both(args, path, work):
    base = os.path.basename(path)
    results = {}
    for side in ("native", "windows"):
        d = os.path.join(work, side)
        # rm copes with trees of any depth.
        subprocess.run(["rm", "-rf", "--", d], check=True)
        os.makedirs(d)
        shutil.copyfile(path, os.path.join(d, base))
        out_path = os.path.join(work, side + ".out")
        if side == "native":
            run = run_native(args.native, [base], d, out_path, time_limit(path))
        else:
            run = run_windows(args.windows, [base], d, args.prefix, out_path, time_limit(path), label=base)
        status = "ran past its time limit (%.0f s)" % run.seconds if run.timed_out else run.status
        stdout = run.stdout
        # The Windows build writes a text stream: every line end is CR LF.
        bare_lf = stdout.count(b"\n") - stdout.count(b"\r\n") if side == "windows" else 0
        results[side + " bare LF"] = bare_lf
        out = stdout.replace(b"\r\n", b"\n").decode("latin-1")
        results[side + " seconds"] = run.seconds
        results[side + " timed out"] = run.timed_out
        results[side] = (out, status, read_tree(os.path.join(d, base + ".Contents")))
    return results


# --- Comparison ---------------------------------------------------------------

class Report:
    def __init__(self):
        self.unexpected = []
        self.expected = {}
        self.looped = 0  # listing differences left to the tree for "wine-looped-chain"
        self.chm_skipped = set()  # cleaned paths of compiled-help elements that Wine does not list

    def expect(self, key, where):
        self.expected.setdefault(key, []).append(where)

    def fail(self, text):
        self.unexpected.append(text)


def state_differs_only(a, b):
    return masked(a) == masked(b)


def first_line(node):
    return node.messages[0][1] if node.messages else node.line


def compare_listings(rep, ref, is_chm, native, wine):
    nm, wm = texts(native), texts(wine)
    if native.class_line != wine.class_line:
        if (is_chm and wine.class_line is None and STAT_FAILED in wm
                and native.class_line == ZERO_CLASS_LINE):
            rep.expect("wine-chm-root-stat", "line 1")
            wm = [m for m in wm if m != STAT_FAILED]
        elif (native.class_line and wine.class_line and not is_chm
              and state_differs_only(native.class_line, wine.class_line)
              and state_of(wine.class_line) == 0 and ref.ok
              and ref.state_bits.get("") == state_of(native.class_line)):
            rep.expect("wine-no-state-bits", "line 1")
        else:
            rep.fail("line 1: class line native %r | windows %r" % (native.class_line, wine.class_line))
    if nm != wm:
        rep.fail("line 1: native %r | windows %r" % (nm, wm))
        return
    if is_chm:
        compare_chm_elements(rep, ref, native, wine)
    else:
        compare_children(rep, ref, is_chm, native, wine)


def compare_chm_elements(rep, ref, native, wine):
    """A compiled-help file's elements. Wine's storage names every element
    with its full path, lists a folder that has no directory entry of its own
    not at all (its sub-folders and files appear one level up, under their
    full paths), and cannot open a stream inside a sub-storage; so the two
    listings are compared element by element by full path, in order."""
    n_all, w_all = elements(native), elements(wine)
    i = j = 0
    # Wine starts the directory at the chunk that the header names as the
    # first; where that is not chunk 0 (Free Pascal's compiler), it misses
    # the elements of the chunks before, which come first in the listing.
    first = w_all[0].name if w_all else None
    skipped = next((k for k, n in enumerate(n_all) if n.path() == first), len(n_all))
    for n in n_all[:skipped]:
        rep.expect("wine-chm-first-chunk", "native line %d (%r)" % (n.line, n.path()))
        rep.chm_skipped.add(b"/".join(clean(part.encode("latin-1")) for part in n.path().split("/")))
    i = skipped
    while i < len(n_all) or j < len(w_all):
        n = n_all[i] if i < len(n_all) else None
        w = w_all[j] if j < len(w_all) else None
        if n is not None and w is not None and n.path() == w.name:
            where = "native line %d, windows line %d (%r)" % (n.line, w.line, n.path())
            nm, wm = texts(n), texts(w)
            if n.class_line != w.class_line:
                rep.fail("%s: class line native %r | windows %r" % (where, n.class_line, w.class_line))
            elif nm == wm:
                if n.depth != w.depth:
                    rep.expect("wine-chm-implicit-folders", where)
            elif "/" in n.path() and wm == [NOT_OPENED_FILE] \
                    and nm[:1] and nm[0] in CREATED + EXISTS and not n.children:
                # The file's bytes are checked against 7-Zip with the tree.
                rep.expect("wine-chm-substorage", where)
            elif name_problem(ref, n, None) in ("windows-no-new-entry", "windows-invalid-name") and \
                    wm[:1] and wm[0] in COULD_NOT_CREATE and nm[:1] and nm[0] in CREATED + EXISTS:
                rep.expect(name_problem(ref, n, None), where)
            else:
                rep.fail("%s: native %r | windows %r" % (where, nm, wm))
            i += 1
            j += 1
        elif n is not None and w is not None and w.name.startswith(n.path() + "/") and n.children \
                and texts(n)[:1] and texts(n)[0] in (CREATED_DIRECTORY, EXISTS_DIRECTORY):
            rep.expect("wine-chm-implicit-folders", "native line %d (%r)" % (n.line, n.path()))
            i += 1
        elif n is not None and n.path().count("/") >= 2 and n.parent.parent.parent is not None:
            # Inside a sub-storage of a sub-storage, which Wine lists empty.
            rep.expect("wine-chm-substorage", "native line %d (%r)" % (n.line, n.path()))
            rep.chm_skipped.add(b"/".join(clean(part.encode("latin-1")) for part in n.path().split("/")))
            i += 1
        else:
            rep.fail("native line %s, windows line %s: element %r | %r (the order or the names differ)" % (
                n.line if n else "-", w.line if w else "-", n.path() if n else None, w.name if w else None))
            return


def compare_children(rep, ref, is_chm, n_parent, w_parent):
    n_kids, w_kids = n_parent.children, w_parent.children
    names = ref.names.get(n_parent.path(), []) if ref.ok else []
    i = j = 0
    while i < len(n_kids) or j < len(w_kids):
        n = n_kids[i] if i < len(n_kids) else None
        w = w_kids[j] if j < len(w_kids) else None
        if n is not None and w is not None and n.name == w.name:
            # The reader's name at the same place, when it is this one: the
            # listing cuts names above U+00FF, the file name does not.
            full = names[i] if i < len(names) and listing_name(names[i]) == n.name else None
            compare_element(rep, ref, is_chm, n, w, full)
            i += 1
            j += 1
        elif n is not None and n.name == "" and texts(n)[:1] and texts(n)[0] in COULD_NOT_CREATE:
            rep.expect("wine-empty-name", "native line %d" % n.line)
            i += 1
        else:
            rep.fail("native line %s, windows line %s: element %r | %r (the order or the names differ)" % (
                n.line if n else "-", w.line if w else "-", n.name if n else None, w.name if w else None))
            return


def name_problem(ref, n, full):
    """The Windows rule that the element's name meets, or None. `full` is
    the element's whole name (units) when known."""
    parent = n.parent.path()
    names = [ref.cleaned(full)] if full is not None else ref.candidates(parent, n.name) if ref.ok else []
    if not names:
        names = [clean(n.name.encode("latin-1"))]
    problems = {windows_name_problem(name) for name in names}
    if len(problems) == 1 and None not in problems:
        return problems.pop()
    siblings = ref.siblings(parent) if ref.ok else []
    if all(any(s != name and s.lower() == name.lower() for s in siblings) for name in names):
        return "windows-case-insensitive"
    return None


def compare_element(rep, ref, is_chm, n, w, full):
    where = "native line %d, windows line %d (%r)" % (n.line, w.line, n.path())
    if n.class_line != w.class_line:
        if (not is_chm and state_differs_only(n.class_line, w.class_line)
                and state_of(w.class_line) == 0 and ref.ok
                and ref.state_bits.get(n.path()) == state_of(n.class_line)):
            rep.expect("wine-no-state-bits", where)
        else:
            rep.fail("%s: class line native %r | windows %r" % (where, n.class_line, w.class_line))
    nm, wm = texts(n), texts(w)
    if nm == wm:
        compare_children(rep, ref, is_chm, n, w)
        return
    problem = name_problem(ref, n, full)
    if problem in ("windows-no-new-entry", "windows-invalid-name") and wm[:1] and \
            wm[0] in COULD_NOT_CREATE and nm[:1] and nm[0] in CREATED + EXISTS:
        rep.expect(problem, where)
        return
    if problem in ("windows-trailing-dots", "windows-case-insensitive") and nm[:1] and wm[:1] \
            and nm[0] in CREATED and wm[0] in EXISTS and nm[1:] == wm[1:]:
        rep.expect(problem, where)
        compare_children(rep, ref, is_chm, n, w)
        return
    if len(wm) == 1 and wm[0] in CREATED + EXISTS and nm == wm + [READ_ERROR]:
        rep.looped += 1  # decided with the file's bytes
        return
    rep.fail("native line %d, windows line %d, element %r: native %r | windows %r" % (
        first_line(n), first_line(w), n.path(), nm, wm))


def compare_trees(rep, ref, is_chm, ntree, wtree):
    looped = 0
    # Indexes of the native paths, so that each rule is one look-up.
    by_strip, by_dots, by_lower = {}, {}, {}
    for other in ntree:
        by_strip.setdefault(strip_parts(other), []).append(other)
        by_dots.setdefault(other.replace(b"/", b"."), []).append(other)
        by_lower.setdefault(other.lower(), []).append(other)
    # The leading dot-separated pieces of the Windows tree's last components.
    w_prefixes = set()
    for other in wtree:
        pieces = other.split(b"/")[-1].split(b".")
        for k in range(1, len(pieces) + 1):
            w_prefixes.add(b".".join(pieces[:k]))
    for path in sorted(set(ntree) | set(wtree)):
        in_n, in_w = path in ntree, path in wtree
        if in_n and in_w and ntree[path] == wtree[path]:
            continue
        parts = path.split(b"/")
        problems = [p for p in (windows_name_problem(part) for part in parts) if p]
        where = "tree %r" % path
        # Wine names a compiled-help element with its full path, which the
        # cleaning turns into one name ("d0/d81" -> "d0.d81").
        if is_chm and in_w and not in_n and \
                any(ntree[other] == wtree[path] for other in by_dots.get(parts[-1], [])):
            rep.expect("wine-chm-implicit-folders" if b"/" not in path else "wine-chm-substorage", where)
            continue
        if is_chm and in_n and not in_w and ntree[path] is None and \
                path.replace(b"/", b".") in w_prefixes:
            rep.expect("wine-chm-implicit-folders" if b"/" not in path else "wine-chm-substorage", where)
            continue
        if is_chm and in_n and not in_w and any(b"/".join(parts[:k]) in rep.chm_skipped
                                                  for k in range(1, len(parts) + 1)):
            if ntree[path] is None or ref.read(path) == ntree[path]:
                rep.expect("wine-chm-first-chunk" if parts[0] in rep.chm_skipped or path in rep.chm_skipped
                           and b"/" not in path else "wine-chm-substorage", where)
            else:
                rep.fail("%s: only in the native tree, and 7-Zip's file differs or is missing" % where)
            continue
        if in_n and not in_w:
            if is_chm and len(parts) >= 2 and ntree[path] is not None:
                if ref.read(path) == ntree[path]:
                    rep.expect("wine-chm-substorage", where)
                else:
                    rep.fail("%s: only in the native tree, and 7-Zip's file differs or is missing" % where)
                continue
            if problems:
                rep.expect(problems[0], where)
                continue
            if len(by_lower.get(path.lower(), [])) > 1:
                rep.expect("windows-case-insensitive", where)
                continue
        if in_w and not in_n:
            if any(other != path for other in by_strip.get(path, [])):
                rep.expect("windows-trailing-dots", where)
                continue
        if in_n and in_w and ntree[path] is not None and wtree[path] is not None:
            whole = ref.read(path)
            if whole is not None and wtree[path] == b"" and ntree[path] and whole.startswith(ntree[path]):
                rep.expect("wine-damaged-stream", where)
                continue
            if whole is not None and wtree[path] == whole and len(ntree[path]) < len(whole) \
                    and whole.startswith(ntree[path]):
                rep.expect("wine-looped-chain", where)
                looped += 1
                continue
            if any(other != path for other in by_strip.get(strip_parts(path), [])):
                rep.expect("windows-trailing-dots", where)
                continue
            if len(by_lower.get(path.lower(), [])) > 1:
                rep.expect("windows-case-insensitive", where)
                continue
        what = ("only in the native tree" if not in_w else "only in the Windows tree" if not in_n
                else "kinds differ" if (ntree[path] is None) != (wtree[path] is None)
                else "contents differ (%d bytes native, %d Windows)" % (len(ntree[path]), len(wtree[path])))
        rep.fail("%s: %s" % (where, what))
    if looped != rep.looped:
        rep.fail("%d streams end in a read error natively only, but %d of them hold the start of the "
                 "bytes that Wine delivers" % (rep.looped, looped))


def strip_parts(path):
    return b"/".join(p if p in (b".", b"..") else p.rstrip(b". ") for p in path.split(b"/"))


def check_native_times(rep, ref, contents):
    """The native directories' modification times against olefile's."""
    for cpath, filetime in ref.dir_times.items():
        full = os.path.join(os.fsencode(contents), cpath)
        if not os.path.isdir(full):
            continue
        want = (filetime - EPOCH_AS_FILETIME) * 100
        got = os.stat(full).st_mtime_ns
        if got != want:
            rep.fail("native directory %r: modification time %d ns, olefile says %d ns" % (cpath, got, want))


def is_compiled_help(path):
    with open(path, "rb") as f:
        return f.read(4) == b"ITSF"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--native", required=True)
    ap.add_argument("--windows", required=True)
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--best-fit", required=True, help="the probe's table (cp1252_best_fit.inc)")
    ap.add_argument("--verbose", action="store_true")
    differential.add_arguments(ap)
    ap.add_argument("inputs", nargs="*")
    args = ap.parse_args()
    args.native, args.windows = os.path.abspath(args.native), os.path.abspath(args.windows)
    args.prefix, args.work = os.path.abspath(args.prefix), os.path.abspath(args.work)
    if args.differential:
        return differential.main(args)
    if not args.inputs:
        ap.error("no files to compare")
    best_fit = load_best_fit(args.best_fit)

    files = []
    for item in args.inputs:
        if os.path.isdir(item):
            files += sorted(os.path.join(item, f) for f in os.listdir(item)
                            if os.path.isfile(os.path.join(item, f)))
        elif os.path.isfile(item):
            files.append(item)
    os.makedirs(args.work, exist_ok=True)

    failed = 0
    met = {}
    for path in files:
        name = os.path.basename(path)
        rep = Report()
        try:
            results = run_both(args, path, args.work)
        except WineStartFailure as e:
            print("%s: %s" % (name, e))
            return 1
        (n_out, n_rc, n_tree), (w_out, w_rc, w_tree) = results["native"], results["windows"]
        is_chm = is_compiled_help(path)
        ref = Reference(path, best_fit, is_chm, args.work)
        if results["windows bare LF"]:
            rep.fail("the Windows build wrote %d line ends without CR" % results["windows bare LF"])
        if results["windows timed out"] and n_rc == 0 and name in WINE_DOES_NOT_SURVIVE:
            rep.expect("wine-does-not-survive", "Wine " + str(w_rc))
            print("%-45s ok     native %5.2f s, Wine ran past its time limit (expected: %s)" % (
                name, results["native seconds"], WINE_DOES_NOT_SURVIVE[name]))
            met.setdefault("wine-does-not-survive", []).append(name)
            continue
        if n_rc != 0 or w_rc != 0:
            rep.fail("exit status native %s, windows %s" % (n_rc, w_rc))
        compare_listings(rep, ref, is_chm, parse_listing(n_out, name), parse_listing(w_out, name))
        compare_trees(rep, ref, is_chm, n_tree, w_tree)
        check_native_times(rep, ref, os.path.join(args.work, "native", name + ".Contents"))
        status = "ok" if not rep.unexpected else "FAILED"
        summary = ", ".join("%s x%d" % (k, len(v)) for k, v in sorted(rep.expected.items()))
        print("%-45s %-6s native %5.2f s, Wine %5.2f s%s" % (
            name, status, results["native seconds"], results["windows seconds"],
            (" (expected: " + summary + ")") if summary else ""))
        for text in rep.unexpected:
            print("  %s: %s" % (name, text))
        if args.verbose:
            for key, wheres in sorted(rep.expected.items()):
                for where in wheres:
                    print("  %s: expected %s: %s" % (name, key, where))
        for key in rep.expected:
            met.setdefault(key, []).append(name)
        failed += bool(rep.unexpected)

    print()
    print("Expected differences met:")
    for key, names in sorted(met.items()):
        reason = EXPECTED.get(key) or "Wine itself does not survive these files: " + "; ".join(
            WINE_DOES_NOT_SURVIVE[n] for n in names)
        print("- %s (%d files): %s" % (key, len(names), reason))
    print("- not compared: " + NOT_COMPARED)
    print()
    print("%d files, %d with unexpected differences" % (len(files), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
