"""Differential mode of the conformance runner: damaged compound files in
bulk, each run through the native build and the Windows build under Wine,
the differences sorted into kinds and counted, and everything the native
build delivers checked against python3-olefile (ole_confirm.py).

The files: mutants of the shared corpus made at run time from a fixed seed
(mutate_cfb.py), and any further files or directories named on the command
line (the fuzz seeds and regression files). stgunpack takes many files per
run, so one Wine start serves a batch. A watchdog follows Wine from file to
file; a file on which Wine runs past its time limit is set aside with a note
(a case that Wine does not survive), and the rest of the batch goes on.

Each file's differences fall into kinds (KINDS): the same result; gaps, where
the platform yields more than native (the step fails on them); expected
differences, where native yields more or Wine is plainly wrong, each with
its reason and its check against olefile; and others, which fail the step.
Independently of Wine, every element that native lists and every byte that
it writes must be confirmed by olefile's directory and sector chains; what
olefile cannot confirm fails the step too.
"""
import collections
import os
import shutil
import subprocess
import time

import mutate_cfb
from listing import (CREATED_DIRECTORY, CREATED_FILE, EXISTS_DIRECTORY, EXISTS_FILE, LOCK_BYTES_OBJECT,
                     NOT_CREATED_DIRECTORY, NOT_CREATED_FILE, NOT_OPENED_DIRECTORY, NOT_OPENED_FILE,
                     PROPERTY_STORAGE_OBJECT, READ_ERROR, UNKNOWN_OBJECT, UNPARSED, ansi_name, clean, clsid_of,
                     elements, listing_name, load_best_fit, masked, parse_listing, read_tree, split_listing,
                     state_of, texts, windows_name_problem)
from ole_confirm import OleView
from wine_run import WineStartFailure, open_files, run_native, run_windows

GAP, EXPECTED, OTHER = "gap", "expected", "other"

KINDS = collections.OrderedDict([
    ("same", ("same", "same listing and tree (state bits and times are not compared)")),
    ("platform-opens-native-refuses", (GAP, "the platform opens the file and lists its tree; native refuses it")),
    ("native-lists-fewer", (GAP, "the platform lists an element that native does not list")),
    ("native-cuts-name", (GAP, "native cuts a name that the platform reads whole")),
    ("native-cannot-open", (GAP, "the platform opens an element that native lists but cannot open")),
    ("native-fewer-bytes", (GAP, "the platform delivers more of a stream, and olefile's chains confirm those bytes")),
    ("wine-does-not-survive", (EXPECTED,
        "Wine runs past its time limit on the file (its enumerator or its Read loops: a sibling "
        "link or a FAT chain that leads back, a name without a terminator), or ends the run "
        "with a status other than 0 while on it, twice; native ends it cleanly. Checked: "
        "native's result against olefile.")),
    ("native-opens-platform-refuses", (EXPECTED,
        "native opens a file that the platform refuses (Wine checks structures that the "
        "elements do not need, such as a DIFAT sector count or the mini FAT's start, and "
        "refuses a directory chain that breaks after the entries). Checked: every element and "
        "byte against olefile.")),
    ("native-lists-more", (EXPECTED,
        "native lists elements that the platform misses: Wine's enumerator finds each next "
        "element by searching the sibling tree by name, so a damaged link or a tree out of "
        "order hides the elements beyond it. Checked: every element against olefile.")),
    ("order-differs", (EXPECTED,
        "the elements of a damaged storage come in another order: Wine's enumerator searches "
        "the sibling tree by name, native walks it in order. Checked: native's elements against "
        "olefile.")),
    ("native-more-bytes", (EXPECTED,
        "native delivers more of a damaged stream than the platform, whose Read gives up at "
        "the damage with nothing or less. Checked: native's bytes against olefile's chains.")),
    ("wine-silent-read-error", (EXPECTED,
        "a stream whose chain ends, or leaves the file, before its declared size: native writes "
        "\"Read error (file) - terminating this file\", the platform delivers the same bytes "
        "without a word. Checked: native's bytes are all that olefile's chains hold.")),
    ("wine-unconfirmed-bytes", (EXPECTED,
        "the platform delivers bytes of a stream that olefile's chains do not hold (it follows "
        "a chain round a loop, on past a marker or past the end of the file), where native "
        "stops with \"Read error\". "
        "Checked: Wine's extra bytes are not confirmed, native's are.")),
    ("wine-root-again", (EXPECTED,
        "Wine lists the root entry again as a child, named with the file's path, and cannot "
        "open it (where a link leads to the root, or to an entry past the end of a directory "
        "cut short, in whose place Wine reads the root again); native does not list the root "
        "inside the tree. Checked: olefile's directory has a root entry there, or Wine's "
        "element carries the root's class line and olefile has nothing there that native "
        "does not list.")),
    ("wine-other-type-as-stream", (EXPECTED,
        "an entry whose object type is neither storage nor stream (unknown, lock bytes, "
        "property): Wine reports it as a stream and cannot open it, native reports its type "
        "(\"unknown object\", \"unsupported ILockBytes object\", ...). Checked: olefile gives "
        "the entry that type.")),
    ("wine-lists-twice", (EXPECTED,
        "an entry that two links lead to: Wine lists it in both places, native once (it never "
        "delivers an element twice). Checked: native lists it elsewhere, and in olefile's "
        "directory a link of this storage's sibling tree leads to it.")),
    ("wine-through-empty-entry", (EXPECTED,
        "a storage whose sibling tree leads to an empty entry (type 0) whose links lead to entry "
        "0, the root: Wine's search by name goes astray there and lists an element of another "
        "storage a second time, under this one; native lists it once, in the storage whose links "
        "lead to it, as olefile does. Checked: native lists the element elsewhere, and in "
        "olefile's directory this storage's sibling tree reaches such an empty entry.")),
    ("wine-root-own-child", (EXPECTED,
        "a storage whose child link leads to itself (the root, its type damaged): Wine lists the "
        "storage as its own child, which it cannot open; native lists nothing there, since no "
        "entry is its own child. Checked: in olefile's directory the storage's child link leads "
        "to its own entry, and Wine's element bears the storage's name.")),
    ("wine-stale-entry", (EXPECTED,
        "Wine lists an element that no entry of the file bears: its directory's chain runs on "
        "to a sector past the end of the file, and Wine, run on many files in one process, "
        "lists what an earlier file left in its place. Checked: no entry of olefile's "
        "directory of the file has the element's name.")),
    ("wine-same-name", (EXPECTED,
        "a storage whose sibling tree leads to two entries of the same name (a damaged link "
        "to another entry of that name): the platform lists one and opens another by the "
        "name, or the same one twice; native lists each entry once and opens each in turn. "
        "Checked: in olefile's directory the storage's links lead to two entries of the "
        "name, and olefile confirms native's elements.")),
    ("wine-name-past-field", (EXPECTED,
        "a name without a terminator in its 32-unit field: Wine reads on into the entry's "
        "other fields, native keeps the name within the field (as far as the stored length "
        "says, or 31 units). Checked: olefile's name field holds no terminator.")),
    ("olefile-refuses", (EXPECTED,
        "the platform opens the file, but olefile refuses it, so nothing in it can be "
        "confirmed and native refuses it too.")),
    ("windows-name", (EXPECTED,
        "a name that Windows does not create as a new entry (a device name, a colon, ? or *, "
        "trailing dots or spaces, or a case-insensitive clash); see run_conformance.py.")),
    ("class-line-differs", (OTHER, "a class line differs (state bits aside)")),
    ("messages-differ", (OTHER, "an element's messages differ otherwise")),
    ("bytes-differ", (OTHER, "a stream's bytes differ otherwise")),
    ("native-failed", (OTHER, "the native build crashed, hung or ended with a status other than 0")),
    ("native-unconfirmed", (OTHER, "native delivers an element or bytes that olefile does not confirm")),
])

STREAM_MESSAGES = (CREATED_FILE, EXISTS_FILE, NOT_OPENED_FILE, NOT_CREATED_FILE)
STORAGE_MESSAGES = (CREATED_DIRECTORY, EXISTS_DIRECTORY, NOT_OPENED_DIRECTORY, NOT_CREATED_DIRECTORY)
FILE_MADE = (CREATED_FILE, EXISTS_FILE)


class WineGaveUp:
    """A file that Wine does not survive: it ran past its time limit on it,
    or ended the run with a status other than 0 while on it."""

    def __init__(self, reason):
        self.reason = reason


# --- Running batches -----------------------------------------------------------

def contents_count(directory):
    return sum(1 for n in os.listdir(directory) if n.endswith(".Contents"))


def clear_outputs(directory, names):
    for name in names:
        out = os.path.join(directory, name + ".Contents")
        if os.path.lexists(out):
            subprocess.run(["rm", "-rf", "--", out], check=True)


def windows_batch(args, directory, names, log):
    """Listing text per name, or WineGaveUp for a file that Wine does not
    survive.

    The watchdog follows Wine from file to file: its progress is the batch
    file that the program holds open (and the output directories made). The
    limit on the processor time that one file may take is far above what
    Wine needs (some 3 s for the largest corpus file, 2.3 MB; well under
    0.1 s for most), so it only catches loops. The file open when the limit
    ran out is set aside, and the files before it, whose output was lost
    with the run, are run again. A run that Wine ends with a status other
    than 0 (not a start failure: those are retried by run_windows) is
    halved until the file is found."""
    paths = {os.path.join(directory, n): n for n in names}
    sizes = {n: os.path.getsize(os.path.join(directory, n)) for n in names}

    def progress(pid):
        held = [paths[p] for p in open_files(pid) if p in paths]
        return (held[0] if held else None, contents_count(directory))

    def cpu_limit(state):
        return args.wine_limit + 15.0 * sizes.get(state[0], 0) / 1e6

    def run(batch, label):
        clear_outputs(directory, batch)
        wall = 60 + 20.0 * max(sizes[n] for n in batch) / 1e6
        return run_windows(args.windows, batch, directory, args.prefix, os.path.join(directory, "windows.out"),
                           wall, progress, cpu_limit, label=label)

    def listing(run_result):
        return run_result.stdout.replace(b"\r\n", b"\n").decode("latin-1")

    results, pending = {}, list(names)
    while pending:
        whole = run(pending, os.path.basename(directory))
        if not whole.timed_out and whole.status == 0:
            parts = split_listing(listing(whole), pending)
            for name in pending:
                results[name] = parts.get(name)
            return results
        if whole.timed_out:
            suspect = whole.state[0] if whole.state and whole.state[0] in pending else None
            if suspect is None:
                # No batch file open: take the last output directory made.
                started = [n for n in pending if os.path.isdir(os.path.join(directory, n + ".Contents"))]
                suspect = started[-1] if started else pending[0]
            log("%s: Wine ran past its time limit (%.1f s of processor time on the file, %.0f s in all); "
                "set aside" % (suspect, cpu_limit((suspect,)), whole.seconds))
            results[suspect] = WineGaveUp("Wine ran past its time limit (%.1f s of processor time)"
                                          % cpu_limit((suspect,)))
            h = pending.index(suspect)
            if h > 0:
                results.update(windows_batch(args, directory, pending[:h], log))
            pending = pending[h + 1:]
            continue
        # Wine ended the run with a status other than 0, and the output of
        # the last files before the end may be lost with its buffers: halve
        # the batch until the file is found. One file is run a second time,
        # since Wine has been seen to end a run at once for no reason of the
        # file's (issue 10).
        if len(pending) > 1:
            mid = len(pending) // 2
            results.update(windows_batch(args, directory, pending[:mid], log))
            results.update(windows_batch(args, directory, pending[mid:], log))
            return results
        again = run(pending, pending[0])
        if again.timed_out or again.status != 0:
            why = "ran past its time limit" if again.timed_out else "ended with status %s" % again.status
            log("%s: Wine %s on it (and ended with status %s before); set aside" % (pending[0], why, whole.status))
            results[pending[0]] = WineGaveUp("Wine %s while on it (twice)" % why)
        else:
            results[pending[0]] = split_listing(listing(again), pending).get(pending[0])
        return results
    return results


def run_batches(args, files, log):
    """Runs both builds over `files` (paths) in batches; returns per name:
    native text, native status, native tree, Wine text (or WineGaveUp, or
    None), Wine tree."""
    results = {}
    root = os.path.join(args.work, "differential")
    for b in range(0, len(files), args.batch):
        batch = files[b:b + args.batch]
        names = [os.path.basename(p) for p in batch]
        dirs = {}
        for side in ("native", "windows"):
            d = os.path.join(root, "%s-%04d" % (side, b // args.batch))
            subprocess.run(["rm", "-rf", "--", d], check=True)
            os.makedirs(d)
            for p in batch:
                shutil.copyfile(p, os.path.join(d, os.path.basename(p)))
            dirs[side] = d
        native = run_native(args.native, names, dirs["native"], os.path.join(dirs["native"], "native.out"),
                            limit=300 + 10.0 * len(names))
        ntext = native.stdout.decode("latin-1")
        nparts = split_listing(ntext, names)
        wparts = windows_batch(args, dirs["windows"], names, log)
        for name in names:
            results[name] = {
                "native": nparts.get(name),
                "native status": "hung" if native.timed_out else native.status,
                "native tree": read_tree(os.path.join(dirs["native"], name + ".Contents")),
                "windows": wparts.get(name),
                "windows tree": read_tree(os.path.join(dirs["windows"], name + ".Contents")),
                "path": os.path.join(dirs["native"], name),
            }
        if not args.keep:
            for d in dirs.values():
                subprocess.run(["rm", "-rf", "--", d], check=True)
    return results


# --- Comparing one file ----------------------------------------------------------

def is_stream(node):
    return any(m in STREAM_MESSAGES for m in texts(node)[:1])


def is_storage(node):
    return any(m in STORAGE_MESSAGES for m in texts(node)[:1])


class FileCheck:
    """The comparison of one file's results, and the check of native's
    results against olefile."""

    def __init__(self, name, result, ole, best_fit):
        self.name, self.r, self.ole, self.best_fit = name, result, ole, best_fit
        self.kinds = collections.OrderedDict()  # kind -> [where]
        self.paths = {}  # id(native node) -> (olefile entry, cleaned path)
        self.candidates = {}  # id(native node) -> the olefile entries that it may stand for

    def add(self, kind, where):
        self.kinds.setdefault(kind, []).append(where)

    # Step 1: native against olefile.
    def confirm(self, nroot):
        if nroot.class_line is None:
            return
        if not self.ole.ok:
            self.add("native-unconfirmed", "native opens the file, olefile refuses it (%s)" % self.ole.error)
            return
        self._confirm_storage(nroot, self.ole.ole.root, b"")

    def _confirm_storage(self, node, entry, cpath):
        used = set()
        # Of several elements that make one file, the file holds the last one's bytes.
        last_of_path = {}
        for kid in node.children:
            where = "native line %d (%r)" % (kid.line, kid.path())
            match = self._olefile_entry(kid, entry, used)
            if match is None:
                self.add("native-unconfirmed", "%s: no such element in olefile's storage" % where)
                continue
            used.add(match.sid)
            units = next(u for u in self.ole.names(match) if listing_name(u) == kid.name)
            kpath = (cpath + b"/" if cpath else b"") + clean(ansi_name(units, self.best_fit))
            self.paths[id(kid)] = (match, kpath)
            last_of_path[kpath] = kid
            if clsid_of(kid.class_line) != self.ole.clsid_text(match) or state_of(kid.class_line) != match.dwUserFlags:
                self.add("native-unconfirmed", "%s: class line %r, olefile: %s state 0x%08X" % (
                    where, kid.class_line, self.ole.clsid_text(match), match.dwUserFlags))
            msgs = texts(kid)
            kind_ok = (match.entry_type == 2 if is_stream(kid) else match.entry_type == 1 if is_storage(kid)
                       else match.entry_type not in (1, 2, 3, 4) if msgs[:1] == [UNKNOWN_OBJECT] else True)
            if not kind_ok:
                self.add("native-unconfirmed", "%s: %r for an entry of type %d" % (where, msgs[:1], match.entry_type))
            if is_storage(kid):
                self._confirm_storage(kid, match, kpath)
        for kpath, kid in last_of_path.items():
            match, msgs, where = self.paths[id(kid)][0], texts(kid), "native line %d (%r)" % (kid.line, kid.path())
            if msgs[:1] and msgs[0] in FILE_MADE:
                data = self.r["native tree"].get(kpath)
                if data is None or windows_name_problem(kpath.split(b"/")[-1]) == "windows-invalid-name":
                    continue  # the name is not a file of its own (a "?" clash)
                # An element that shares its name with other entries of the
                # storage's links may stand for any of them.
                def confirms(k):
                    return self.ole.stream_bytes(k).startswith(data) and (READ_ERROR in msgs or len(data) == k.size)
                if any(confirms(k) for k in self.candidates[id(kid)]):
                    continue
                good = self.ole.stream_bytes(match)
                if not good.startswith(data):
                    self.add("native-unconfirmed", "%s: %d bytes, not the start of olefile's %d" % (
                        where, len(data), len(good)))
                else:
                    self.add("native-unconfirmed", "%s: %d bytes without a read error, olefile's size is %d" % (
                        where, len(data), match.size))

    def _olefile_entry(self, kid, storage, used):
        """The entry of olefile's directory that confirms native element
        `kid` of `storage`: one of olefile's children of the storage with
        its name, preferring one whose class, state bits and type agree;
        or, for an entry that olefile placed in another storage (an entry
        that two links lead to: olefile keeps it where it met it first in
        its own order), an entry with that name that a link of the
        storage's sibling tree leads to."""
        def named(k):
            return k is not None and any(listing_name(units) == kid.name for units in self.ole.names(k))

        def agrees(k):
            return clsid_of(kid.class_line) == self.ole.clsid_text(k) and state_of(kid.class_line) == k.dwUserFlags \
                and (k.entry_type == 2) == is_stream(kid) and (k.entry_type == 1) == is_storage(kid)

        candidates = [k for k in storage.kids if named(k)]
        reached = [self.ole.ole.direntries[sid] for sid in self.ole.sibling_tree(storage.sid)
                   if sid < len(self.ole.ole.direntries)]
        known = {k.sid for k in candidates}  # (olefile's entries compare equal by name)
        candidates += [k for k in reached if named(k) and k.sid != 0 and k.sid not in known]
        # Unused and agreeing ones first: several elements of one name each
        # take one, in order, but any of them may stand for the element.
        candidates.sort(key=lambda k: (k.sid in used, not agrees(k)))
        self.candidates[id(kid)] = candidates
        return candidates[0] if candidates else None

    # Step 2: native against the platform.
    def compare(self, nroot, wroot):
        if nroot.class_line is None and wroot.class_line is None:
            return
        if nroot.class_line is None:
            if self.ole.ok:
                self.add("platform-opens-native-refuses", "line 1")
            else:
                self.add("olefile-refuses", "line 1 (%s)" % self.ole.error)
            return
        if wroot.class_line is None:
            self.add("native-opens-platform-refuses", "line 1")
            return
        if masked(nroot.class_line) != masked(wroot.class_line):
            self.add("class-line-differs", "line 1")
        self._compare_storage(nroot, wroot)

    def _compare_storage(self, n, w):
        # Not run_conformance.py's walk: that one pairs the elements of whole
        # files in order and stops at the first one out of place; here the
        # order is itself damage, so elements pair by name and every
        # difference is counted by its kind.
        unmatched = list(n.children)
        pairs = []
        wine_only = []
        for wk in w.children:
            nk = next((k for k in unmatched if k.name == wk.name), None)
            if nk is None:
                wine_only.append(wk)
            else:
                unmatched.remove(nk)
                pairs.append((nk, wk))
        for wk in wine_only:
            where = "windows line %d (%r)" % (wk.line, wk.path())
            if ":\\" in wk.name:
                self._root_again(n, wk, where)
                continue
            nk = next((k for k in unmatched if wk.name.startswith(k.name)), None)
            if nk is not None:
                unmatched.remove(nk)
                entry = self.paths.get(id(nk), (None, None))[0]
                if entry is not None and len(self.ole.units_to_nul(entry)) == 32:
                    self.add("wine-name-past-field", "%s, native line %d (%r)" % (where, nk.line, nk.name))
                else:
                    self.add("native-cuts-name", "%s, native line %d (%r)" % (where, nk.line, nk.name))
                continue
            self.add(self._wine_only_kind(n, wk), where)
        for nk in unmatched:
            self.add("native-lists-more", "native line %d (%r)" % (nk.line, nk.path()))
        norder = [nk for nk in n.children if any(nk is p[0] for p in pairs)]
        if norder != [p[0] for p in pairs]:
            self.add("order-differs", "native line %d (%r)" % (n.line, n.path()))
        for nk, wk in pairs:
            self._compare_element(nk, wk)

    def _wine_only_kind(self, n, wk):
        """The kind of an element that Wine lists under `n` and native does
        not, by what olefile's directory shows of n's links."""
        storage = self.paths.get(id(n), (None, None))[0]
        if storage is None:
            return self._fewer_or_stale(wk)
        elsewhere = [self.paths[id(node)][0] for node in elements(self.root)
                     if node.name == wk.name and id(node) in self.paths and self.paths[id(node)][0] is not None
                     and masked(node.class_line) == masked(wk.class_line)]
        reached = self.ole.sibling_tree(storage.sid)
        if any(entry.sid in reached for entry in elsewhere):
            return "wine-lists-twice"
        if elsewhere and any(self.ole.object_type(sid) == 0 and 0 in self.ole.links(sid)[:2] for sid in reached):
            return "wine-through-empty-entry"
        if self.ole.links(storage.sid)[2] == storage.sid and wk.name == listing_name(self.ole.raw_name(storage.sid)) \
                and not n.children and texts(wk)[:1] in ([NOT_OPENED_FILE], [NOT_OPENED_DIRECTORY]):
            return "wine-root-own-child"
        return self._fewer_or_stale(wk)

    def _fewer_or_stale(self, wk):
        """An element that only Wine lists is a gap where olefile finds an
        entry of its name in the file; where no entry bears the name, Wine
        made it up from what lies outside the file."""
        if self.ole.ok and not self.ole.holds_name(wk.name, listing_name):
            return "wine-stale-entry"
        return "native-lists-fewer"

    def _name_shared(self, nk):
        """Whether, in olefile's directory, the links of nk's storage lead to
        more than one entry with nk's name."""
        storage = self.paths.get(id(nk.parent), (None, None))[0]
        entry = self.paths.get(id(nk), (None, None))[0]
        if storage is None or entry is None:
            return False
        name = self.ole.raw_name(entry.sid)
        return sum(self.ole.raw_name(sid) == name for sid in self.ole.sibling_tree(storage.sid)) > 1

    def _root_again(self, n, wk, where):
        """Wine's child named with the file's path: the root again."""
        entry = self.paths.get(id(n), (None, None))[0]
        listed = {self.paths[id(k)][0].sid for k in n.children if id(k) in self.paths}
        if entry is not None and any(k.entry_type == 5 or k.sid == 0 for k in entry.kids):
            self.add("wine-root-again", where)
        elif entry is not None and texts(wk) == [NOT_OPENED_DIRECTORY] and \
                masked(wk.class_line) == masked(self.root.class_line) and \
                all(k.sid in listed for k in entry.kids):
            self.add("wine-root-again", where + " (in place of an entry past the directory's end)")
        else:
            self.add("native-lists-fewer", where + " (named with the path, but olefile has no root entry there)")

    def _compare_element(self, nk, wk):
        where = "native line %d, windows line %d (%r)" % (nk.line, wk.line, nk.path())
        if masked(nk.class_line) != masked(wk.class_line):
            self.add("class-line-differs", where)
        nm, wm = texts(nk), texts(wk)
        entry, kpath = self.paths.get(id(nk), (None, None))
        if kpath is None:
            kpath = b"/".join(clean(part.encode("latin-1", "replace")) for part in nk.path().split("/"))
        problem = next((p for p in map(windows_name_problem, kpath.split(b"/")) if p), None)
        if problem and nm != wm:
            self.add("windows-name", where)
            return
        if self._name_shared(nk) and \
                (nm != wm or self.r["native tree"].get(kpath) != self.r["windows tree"].get(kpath)):
            self.add("wine-same-name", where)
            return
        if nm == wm:
            if is_storage(nk):
                self._compare_storage(nk, wk)
            elif nm[:1] and nm[0] in FILE_MADE and not problem:
                self._compare_bytes(nk, wk, kpath, entry, where, READ_ERROR in nm)
            return
        if entry is not None and len(self.ole.units_to_nul(entry)) == 32:
            self.add("wine-name-past-field", where)
            return
        other_type = {UNKNOWN_OBJECT: lambda t: t not in (1, 2, 3, 4),
                      LOCK_BYTES_OBJECT: lambda t: t == 3,
                      PROPERTY_STORAGE_OBJECT: lambda t: t == 4}
        if nm[:1] and nm[0] in other_type and wm[:1] and wm[0] in STREAM_MESSAGES[2:]:
            if entry is not None and other_type[nm[0]](entry.entry_type):
                self.add("wine-other-type-as-stream", where)
            else:
                self.add("messages-differ", where + " (native's type is not olefile's)")
            return
        if nm[:1] and wm[:1] and nm[0] in FILE_MADE and wm[0] in FILE_MADE:
            self._compare_bytes(nk, wk, kpath, entry, where, READ_ERROR in nm, READ_ERROR in wm)
            return
        if wm[:1] and wm[0] in FILE_MADE + STORAGE_MESSAGES[:2] and nm[:1] and \
                nm[0] in (NOT_OPENED_FILE, NOT_OPENED_DIRECTORY, UNKNOWN_OBJECT):
            self.add("native-cannot-open", where)
            return
        if nm[:1] and nm[0] in FILE_MADE + STORAGE_MESSAGES[:2] and wm[:1] and \
                wm[0] in (NOT_OPENED_FILE, NOT_OPENED_DIRECTORY):
            self.add("native-lists-more", where + " (the platform cannot open it)")
            return
        self.add("messages-differ", "%s: native %r | windows %r" % (where, nm, wm))

    def _compare_bytes(self, nk, wk, kpath, entry, where, native_error, wine_error=None):
        nb, wb = self.r["native tree"].get(kpath), self.r["windows tree"].get(kpath)
        if nb is None or wb is None:
            if nb != wb:
                self.add("bytes-differ", where + " (a file on one side only)")
            return
        wine_error = native_error if wine_error is None else wine_error
        if nb == wb:
            if native_error and not wine_error:
                # Native's read error is right only if olefile's chains end there too.
                good = self.ole.stream_bytes(entry) if entry is not None else None
                if good == nb and entry.size > len(nb):
                    self.add("wine-silent-read-error", where)
                else:
                    self.add("messages-differ", where + " (a read error natively only, but olefile's chains "
                             "hold %s bytes)" % (None if good is None else len(good)))
            elif wine_error and not native_error:
                self.add("messages-differ", where + " (a read error on the platform only, same bytes)")
            return
        good = self.ole.stream_bytes(entry) if entry is not None else None
        if wb.startswith(nb):
            if good is not None and good.startswith(wb):
                self.add("native-fewer-bytes", "%s: native %d, platform %d bytes" % (where, len(nb), len(wb)))
            else:
                self.add("wine-unconfirmed-bytes", "%s: native %d, platform %d bytes" % (where, len(nb), len(wb)))
        elif nb.startswith(wb):
            self.add("native-more-bytes", "%s: native %d, platform %d bytes" % (where, len(nb), len(wb)))
        else:
            self.add("bytes-differ", "%s: native %d, platform %d bytes" % (where, len(nb), len(wb)))

    def run(self):
        r = self.r
        ntext, wtext = r["native"], r["windows"]
        if r["native status"] != 0 or ntext is None:
            self.add("native-failed", "status %s" % r["native status"])
            return
        nroot = self.root = parse_listing(ntext, self.name)
        if any(m.startswith(UNPARSED) for node in [nroot] + elements(nroot) for m in texts(node)):
            self.add("native-failed", "native output not understood")
        self.paths[id(nroot)] = (self.ole.ole.root if self.ole.ok else None, b"")
        self.confirm(nroot)
        if isinstance(wtext, WineGaveUp):
            self.add("wine-does-not-survive", wtext.reason)
            return
        if wtext is None:
            self.add("messages-differ", "the platform wrote no listing for the file")
            return
        self.compare(nroot, parse_listing(wtext, self.name))
        if not self.kinds:
            self.add("same", "whole file")


# --- The mode --------------------------------------------------------------------

def add_arguments(ap):
    ap.add_argument("--differential", action="store_true",
                    help="damaged files in bulk: mutants of --corpus and the inputs named")
    ap.add_argument("--corpus", help="compound files to mutate (../shared/corpus/cfb)")
    ap.add_argument("--mutants", type=int, default=300, help="how many mutants")
    ap.add_argument("--seed", type=int, default=1, help="the mutants' seed")
    ap.add_argument("--max-bytes", type=int, default=None, help="mutate only corpus files up to this size")
    ap.add_argument("--batch", type=int, default=25, help="files per run of each build")
    ap.add_argument("--wine-limit", type=float, default=0.5,
                    help="processor seconds that Wine may spend on one file before it counts as hung "
                         "(plus 15 s per MB of the file)")
    ap.add_argument("--keep", action="store_true", help="keep the batches' directories")


def main(args):
    log = lambda text: print("differential: " + text, flush=True)
    best_fit = load_best_fit(args.best_fit)
    set_dir = os.path.join(args.work, "differential-set")
    subprocess.run(["rm", "-rf", "--", set_dir], check=True)
    os.makedirs(set_dir)
    notes = {}
    if args.corpus and args.mutants:
        for name, src, what in mutate_cfb.make_set(args.corpus, set_dir, args.mutants, args.seed, args.max_bytes):
            notes[name] = "%s: %s" % (src, what)
    files = sorted(os.path.join(set_dir, n) for n in os.listdir(set_dir))
    for item in args.inputs:
        paths = [os.path.join(item, f) for f in sorted(os.listdir(item))] if os.path.isdir(item) else [item]
        for p in paths:
            if os.path.isfile(p):
                with open(p, "rb") as f:
                    if f.read(8) != bytes.fromhex("D0CF11E0A1B11AE1"):
                        continue
                # Extra files keep their names, prefixed to stay apart.
                target = os.path.join(set_dir, "x%03d_%s" % (len(notes), os.path.basename(p).replace(" ", "_")))
                shutil.copyfile(p, target)
                notes[os.path.basename(target)] = p
                files.append(target)
    log("%d files (%d mutants of %s, seed %d)" % (len(files), args.mutants if args.corpus else 0,
                                                   args.corpus, args.seed))
    started = time.monotonic()
    try:
        results = run_batches(args, files, log)
    except WineStartFailure as e:
        print("differential: " + str(e))
        return 1
    ran = time.monotonic()
    counts = collections.OrderedDict((k, []) for k in KINDS)
    failed = []
    for path in files:
        name = os.path.basename(path)
        check = FileCheck(name, results[name], OleView(path), best_fit)
        check.run()
        bad = [k for k in check.kinds if KINDS[k][0] in (GAP, OTHER)]
        for kind in check.kinds:
            counts[kind].append(name)
        if bad:
            failed.append(name)
        if bad or args.verbose:
            print("%s (%s): %s" % (name, notes.get(name, ""), ", ".join(check.kinds)))
            for kind, wheres in check.kinds.items():
                if args.verbose or kind in bad:
                    for where in wheres[:5]:
                        print("  %s: %s" % (kind, where))
    print()
    print("Kinds of difference (files showing each; a file may show several):")
    for kind, (category, text) in KINDS.items():
        print("  %-32s %-9s %5d  %s" % (kind, category, len(counts[kind]), text if counts[kind] else ""))
    print()
    print("%d files, %d with gaps or unexpected differences (%.0f s running both builds, %.0f s comparing)"
          % (len(files), len(failed), ran - started, time.monotonic() - ran))
    return 1 if failed else 0
