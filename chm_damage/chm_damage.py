#!/usr/bin/python3
"""What stgunpack makes of damaged compiled-help files, pinned: the variants
of mutate_chm.py (damage aimed at the recovery rules of the section-1
reader) are run through the program, each copied into a fresh directory of
its own, and the results are recorded in a baseline or checked against one.

  record   runs every variant and writes the baseline: per source, its
           SHA-256 and a digest of its undamaged result (exit status,
           listing, tree); per variant, what identifies it (source name,
           number, kind, description, and the SHA-256 of its bytes, so that
           it can be made again and known for the same), its exit status,
           the SHA-256 of its listing, and what differs from the undamaged
           result: the messages of the elements that differ (the whole
           element list when the elements themselves differ) and, for each
           file of the output tree that differs, its length, SHA-256,
           whether the listing reports a read error for it, the element
           that wrote it, and how many of its first bytes are the undamaged
           file's. Every other stream is as in the undamaged result.
  check    makes the variants again, runs a program on them and compares:
           the same elements (names and nesting) are listed; a stream read
           whole is read whole, with the same bytes; a stream that broke
           off delivers at least the bytes it delivered, the same ones (the
           SHA-256 of its first "recorded length" bytes is the recorded
           one); a stream that could not be opened may be opened. A variant
           is identical, gives more, or fails (fewer or other bytes, other
           elements or messages, another exit status, a crash, or a run
           past the time limit, which is a guard against hangs, not a
           timing test). One more outcome: where the damage left the
           compressed content as it was (the reset table, the span info,
           the control data) and a stream's recorded bytes were wrong, the
           program may deliver the stream's undamaged bytes instead, at
           least as many as the recorded ones began with: "corrected",
           listed one by one; or, where the recorded bytes were wrong after
           their first right ones (LZX has no checksum: a misread control
           data decodes to other bytes without an error), the same right
           ones followed by other wrong ones, as many: "otherwise wrong",
           listed one by one too. What the program must keep is every byte
           it got right. Before its variants, each undamaged source
           must give its recorded result exactly.
           With --compare-cores each variant runs a second time, under
           `taskset -c 0` (one core, so one decoder) or, with --taskset, on
           all cores, and the two results must be identical.
  summary  prints, from the baseline, how many variants of each kind
           changed the result and how, and the variants per source.

Usage:
  chm_damage.py record STGUNPACK [--seed N] [options]
  chm_damage.py check STGUNPACK [--compare-cores] [options]
  chm_damage.py summary
Options: --corpus DIR (default ../shared/corpus beside the repository),
--fixture-writer PATH (the built make_chm_fixtures; without it a record
leaves the written files out, and a check fails their variants),
--baseline FILE (default chm_damage_baseline.json here), --taskset CPUS
(run the program under `taskset -c CPUS`), --timeout SECONDS (per run,
default 60), --verbose. Without the corpus a check narrows to the example
and the written files and says so. The check's last line reads
"N passed, M failed"; its exit status is 1 when anything failed.
"""
import argparse
import collections
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

# listing.py and mutant.py, which the conformance runner shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "conformance"))
import listing
import mutate_chm

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BASELINE = os.path.join(HERE, "chm_damage_baseline.json")
FORMAT = 1

# The messages as lines: the listing is read here line by line.
CREATED_FILE, EXISTS_FILE, READ_ERROR, NOT_OPENED, CREATED_DIRECTORY, EXISTS_DIRECTORY = (
    listing.without_line_end(m) for m in (listing.CREATED_FILE, listing.EXISTS_FILE, listing.READ_ERROR,
                                          listing.NOT_OPENED_FILE, listing.CREATED_DIRECTORY,
                                          listing.EXISTS_DIRECTORY))
DIRECTORY_MADE = (CREATED_DIRECTORY, EXISTS_DIRECTORY)
# Outcomes of a stream, in order of how much it delivered.
NOT_OPENED_RANK, BROKE_OFF_RANK, WHOLE_RANK = 0, 1, 2


def sha256(data):
    return hashlib.sha256(data).hexdigest()


EMPTY_SHA256 = sha256(b"")


# --- One run of the program -------------------------------------------------

class Run:
    """What one run left: exit status (None after the time limit), standard
    output and error, the elements of the listing as [depth, name, messages]
    (name and messages as text, bytes taken one for one), and the output
    tree's files {path: bytes} and folders."""

    def __init__(self, rc, stdout, stderr, files, folders):
        self.rc, self.stdout, self.stderr = rc, stdout, stderr
        self.files, self.folders = files, folders
        self.head, self.elements = listing_elements(stdout)
        self.file_digests = {p: [len(b), sha256(b)] for p, b in files.items()}
        self.writers = link_files(self.elements, files)

    def tree_digest(self):
        h = hashlib.sha256()
        for p in sorted(self.folders):
            h.update(b"D %s\n" % p.encode("utf-8", "surrogateescape"))
        for p in sorted(self.file_digests):
            n, s = self.file_digests[p]
            h.update(b"F %s %d %s\n" % (p.encode("utf-8", "surrogateescape"), n, s.encode()))
        return h.hexdigest()

    def digest(self):
        """The undamaged result, in short: exit status, listing, tree."""
        return {"rc": self.rc, "stdout_sha256": sha256(self.stdout), "stderr": text(self.stderr),
                "tree_sha256": self.tree_digest(), "elements": len(self.elements), "files": len(self.files)}


def text(data):
    return data.decode("latin-1")


def listing_elements(stdout):
    """(head, elements): the lines before the first element line, and each
    element line's [depth, name, [messages]], messages being the lines up to
    the next element line (the listing parser finds the element lines)."""
    listed = text(stdout)
    lines = listed.split("\n")
    nodes = listing.elements(listing.parse_listing(listed, ""))
    ends = [n.line - 1 for n in nodes[1:]] + [len(lines) - (not lines[-1])]
    elements = [[n.depth, n.name, lines[n.line:end]] for n, end in zip(nodes, ends)]
    head = "".join(line + "\n" for line in lines[:nodes[0].line - 1]) if nodes else listed
    return head, elements


def cleaned(name):
    """The file name the program makes of a listed name, for names whose
    characters all come through the listing (up to U+00FF)."""
    return listing.clean(name.encode("latin-1")).decode("latin-1")


def link_files(elements, files):
    """{path: index of the element that wrote the file last}, for the files
    whose element's name the listing shows whole (names beyond U+00FF are
    cut there, and such files stay unlinked)."""
    writers, folders = {}, []
    for i, (depth, name, messages) in enumerate(elements):
        del folders[depth - 1:]
        path = "/".join(folders + [cleaned(name)]) if len(folders) == depth - 1 else None
        if any(m in DIRECTORY_MADE for m in messages):
            folders.append(cleaned(name) if path is not None else "\0")
        elif path in files and (CREATED_FILE in messages or EXISTS_FILE in messages):
            writers[path] = i
    return writers


def read_tree(root):
    """({path: bytes} of the files, [paths] of the folders) below `root`."""
    tree = listing.read_tree(root)
    files = {os.fsdecode(p): data for p, data in tree.items() if data is not None}
    folders = [os.fsdecode(p) for p, data in tree.items() if data is None]
    return files, folders


def run_program(program, name, data, work, cpus, timeout):
    """Runs the program on `data`, saved as `name` in a fresh directory."""
    d = tempfile.mkdtemp(dir=work)
    try:
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
        cmd = (["taskset", "-c", cpus] if cpus else []) + [program, name]
        try:
            p = subprocess.run(cmd, cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
            rc, out, err = p.returncode, p.stdout, p.stderr
        except subprocess.TimeoutExpired as e:
            rc, out, err = None, e.stdout or b"", e.stderr or b""
        files, folders = read_tree(os.path.join(d, name + ".Contents"))
        return Run(rc, out, err, files, folders)
    finally:
        # rm copes with trees of any depth.
        subprocess.run(["rm", "-rf", "--", d], check=True)


# --- Results as differences from the undamaged one --------------------------

def outcome(messages):
    """A stream's outcome rank, or None for anything else."""
    if NOT_OPENED in messages:
        return NOT_OPENED_RANK
    if READ_ERROR in messages:
        return BROKE_OFF_RANK
    if CREATED_FILE in messages or EXISTS_FILE in messages:
        return WHOLE_RANK
    return None


def ranges(numbers):
    """Sorted numbers as text: "0-5,7,9-12"."""
    out, run = [], None
    for n in numbers:
        if run and n == run[1] + 1:
            run[1] = n
        else:
            run = [n, n]
            out.append(run)
    return ",".join("%d" % a if a == b else "%d-%d" % (a, b) for a, b in out)


def numbers(text_ranges):
    out = []
    for part in filter(None, text_ranges.split(",")):
        a, _, b = part.partition("-")
        out.extend(range(int(a), int(b or a) + 1))
    return out


def delta(run, undamaged):
    """A variant's record: what its run differs in from the undamaged run.
    Elements are counted in listing order, the undamaged files in the order
    of their paths; changed messages are grouped by their text, and files
    that are empty now by their numbers."""
    rec = {"rc": run.rc, "stdout_sha256": sha256(run.stdout)}
    if run.stderr:
        rec["stderr"] = text(run.stderr)
    if run.head != undamaged.head:
        rec["head"] = run.head
    if [e[:2] for e in run.elements] != [e[:2] for e in undamaged.elements]:
        rec["elements"] = run.elements
    else:
        groups = collections.defaultdict(list)
        for i, (e, u) in enumerate(zip(run.elements, undamaged.elements)):
            if e[2] != u[2]:
                groups["\n".join(e[2])].append(i)
        if groups:
            rec["messages"] = {k: ranges(v) for k, v in sorted(groups.items())}
    paths = sorted(undamaged.file_digests)
    files, empty, missing = {}, [], []
    for i, p in enumerate(paths):
        if p not in run.file_digests:
            missing.append(i)
        elif run.file_digests[p] != undamaged.file_digests[p] or run.writers.get(p) != undamaged.writers.get(p):
            if run.file_digests[p][0] == 0 and run.writers.get(p) == undamaged.writers.get(p):
                empty.append(i)
            else:
                files[str(i)] = file_record(run, p, undamaged)
    for p in sorted(set(run.file_digests) - set(undamaged.file_digests)):
        files["/" + p] = file_record(run, p, undamaged)  # new files by their paths
    if files:
        rec["files"] = files
    if empty:
        rec["empty"] = ranges(empty)
    if missing:
        rec["missing"] = ranges(missing)
    return rec


def file_record(run, path, undamaged):
    """[length, SHA-256, whether the listing reports a read error for it,
    the element that wrote it, how many of its first bytes are the
    undamaged file's]; the read error and the element null when the file's
    element cannot be told from the listing, the last null for a file that
    the undamaged run does not make."""
    w = run.writers.get(path)
    return run.file_digests[path] + [None if w is None else READ_ERROR in run.elements[w][2], w,
                                     common_prefix(run.files[path], undamaged.files.get(path))]


def common_prefix(a, b):
    if b is None:
        return None
    n = min(len(a), len(b))
    if a[:n] == b[:n]:
        return n
    lo, hi = 0, n  # a[:lo] == b[:lo], a[:hi] != b[:hi]
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if a[:mid] == b[:mid]:
            lo = mid
        else:
            hi = mid
    return lo


def expected_from(rec, undamaged):
    """(head, elements, {path: [length, sha256, writer, right]}) that the
    record says the variant gave, over the undamaged run's result; the
    writer is the index of the file's element, or None when it cannot be
    told; `right` is how many of the first bytes are the undamaged file's
    (None for a file the undamaged run does not make)."""
    head = rec.get("head", undamaged.head)
    if "elements" in rec:
        elements = rec["elements"]
    else:
        elements = [list(e) for e in undamaged.elements]
        for joined, where in rec.get("messages", {}).items():
            for i in numbers(where):
                elements[i][2] = joined.split("\n") if joined else []
    paths = sorted(undamaged.file_digests)
    files = {p: v + [undamaged.writers.get(p), v[0]] for p, v in undamaged.file_digests.items()}
    for i in numbers(rec.get("missing", "")):
        del files[paths[i]]
    for i in numbers(rec.get("empty", "")):
        files[paths[i]] = [0, EMPTY_SHA256, undamaged.writers.get(paths[i]), 0]
    for key, v in rec.get("files", {}).items():
        files[key[1:] if key.startswith("/") else paths[int(key)]] = [v[0], v[1], v[3], v[4]]
    return head, elements, files


# Damage that leaves the compressed content as it was: what each stream
# truly holds is then the undamaged run's file.
CONTENT_KEPT = {"reset-shift", "reset-order", "reset-beyond", "reset-count", "span", "control"}


def compare(rec, undamaged, run):
    """(verdict, problems, corrections). The verdict is "identical", "more",
    "corrected", "otherwise wrong" or "fewer" (a failure, with its
    problems). "corrected": where
    the damage left the content as it was and the recorded bytes of a
    stream were wrong, the stream now delivers its undamaged bytes, at least
    as many of them as the recorded ones began with."""
    problems, more, corrections, otherwise = [], [], [], []
    if run.rc is None:
        return "fewer", ["ran past the time limit"], []
    if run.rc != rec["rc"]:
        problems.append("exit status %s, recorded %s" % (run.rc, rec["rc"]))
    if text(run.stderr) != rec.get("stderr", ""):
        problems.append("standard error %r, recorded %r" % (text(run.stderr)[:200], rec.get("stderr", "")[:200]))
    head, elements, files = expected_from(rec, undamaged)
    if run.head != head:
        problems.append("listing head %r, recorded %r" % (run.head[:200], head[:200]))
    # Step 1. The files: today's bytes or more, the same as far as today's
    # go; a file that was read whole keeps its length. Or, where the content
    # is undamaged, the true bytes (see above).
    truth = undamaged.files if rec.get("kind") in CONTENT_KEPT else {}
    corrected_writers = set()
    for p, (n, s, writer, right) in sorted(files.items()):
        data = run.files.get(p)
        whole = writer is not None and writer < len(elements) and outcome(elements[writer][2]) == WHOLE_RANK
        if data is not None and len(data) >= n and sha256(data[:n]) == s and (len(data) == n or not whole):
            if len(data) > n:
                more.append(p)
            continue
        true = truth.get(p)
        if data is not None and true is not None and right is not None and len(data) >= right and \
                true.startswith(data):
            corrections.append("file %s: %d bytes, all undamaged; recorded %d, of which the first %d undamaged" % (
                p, len(data), n, right))
            corrected_writers.add(run.writers.get(p))
        elif data is not None and true is not None and right is not None and right < n and len(data) >= n and \
                data[:right] == true[:right] and (len(data) == n or not whole):
            otherwise.append("file %s: its first %d bytes undamaged as recorded, the %d after them wrong as the "
                             "recorded ones, but other" % (p, right, n - right))
        elif data is None:
            problems.append("file %s missing (recorded %d bytes)" % (p, n))
        elif len(data) < n:
            problems.append("file %s: %d bytes, recorded %d" % (p, len(data), n))
        elif sha256(data[:n]) != s:
            problems.append("file %s: its first %d bytes differ from the recorded ones" % (p, n))
        else:
            problems.append("file %s: %d bytes, recorded %d read whole" % (p, len(data), n))
    more += sorted(set(run.files) - set(files))
    # Step 2. The elements: the same names and nesting; outcomes no worse,
    # unless the stream's bytes were corrected.
    if [e[:2] for e in run.elements] != [e[:2] for e in elements]:
        problems.append("elements listed: %d, recorded %d, first difference at %s" % (
            len(run.elements), len(elements), first_difference([e[:2] for e in run.elements],
                                                               [e[:2] for e in elements])))
    else:
        for i, ((depth, name, now), (_, _, then)) in enumerate(zip(run.elements, elements)):
            if now == then:
                continue
            a, b = outcome(then), outcome(now)
            if a is None or b is None or normal(now) != normal(then):
                problems.append("element %r: messages %r, recorded %r" % (name, now, then))
            elif b < a and i not in corrected_writers:
                problems.append("element %r: %s, recorded %s" % (name, rank_name(b), rank_name(a)))
            elif b > a:
                more.append(name)
    if problems:
        return "fewer", problems, corrections
    if corrections:
        return "corrected", [], corrections + otherwise
    if otherwise:
        return "otherwise wrong", [], otherwise
    if more or sha256(run.stdout) != rec["stdout_sha256"]:
        return "more", [], []
    return "identical", [], []


def normal(messages):
    """Messages with the outcome taken out: a stream opened now and not
    before, or read whole now, may overwrite a file created before."""
    out = []
    for m in messages:
        if m in (READ_ERROR,):
            continue
        out.append(CREATED_FILE if m in (EXISTS_FILE, NOT_OPENED) else m)
    return out


def rank_name(rank):
    return ["not opened", "broken off", "read whole"][rank]


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return "%d (%r, recorded %r)" % (i, x, y)
    return "%d" % min(len(a), len(b))


def same_result(a, b):
    """Differences between two runs of one file, which must be identical."""
    out = []
    if a.rc != b.rc:
        out.append("exit status %s and %s" % (a.rc, b.rc))
    if a.stdout != b.stdout:
        out.append("listings differ")
    if a.stderr != b.stderr:
        out.append("standard error differs")
    if a.file_digests != b.file_digests or sorted(a.folders) != sorted(b.folders):
        paths = sorted(p for p in set(a.file_digests) | set(b.file_digests)
                       if a.file_digests.get(p) != b.file_digests.get(p))
        out.append("trees differ (%s)" % ", ".join(paths[:5]))
    return out


# --- Summary of how the variants differ from their undamaged source ---------

EFFECTS = ["changed", "read error", "not opened", "file refused", "wrong bytes, no error", "crash", "hang"]


def effects(rec, undamaged):
    """What a variant's damage did, from its record: a set of EFFECTS.
    "changed": the listing or the tree differs from the undamaged one;
    "read error": a stream broke off; "not opened": a stream could not be
    opened; "file refused": the file did not open at all; "wrong bytes, no
    error": a stream listed as read whole delivers other bytes than the
    undamaged file has."""
    out = set()
    if rec.get("timeout"):
        out.add("hang")
    if rec["rc"] is None or rec["rc"] < 0:
        out.add("crash")
    if rec["stdout_sha256"] != undamaged["stdout_sha256"] or rec["rc"] != undamaged["rc"] or \
            any(k in rec for k in ("files", "empty", "missing", "elements")):
        out.add("changed")
    if "elements" in rec and not rec["elements"]:
        out.add("file refused")
    messages = set(m for joined in rec.get("messages", {}) for m in joined.split("\n"))
    messages |= set(m for e in rec.get("elements", []) for m in e[2])
    if READ_ERROR in messages:
        out.add("read error")
    if NOT_OPENED in messages:
        out.add("not opened")
    if any(v[2] is False and v[4] is not None and v[4] < v[0] for v in rec.get("files", {}).values()):
        out.add("wrong bytes, no error")
    return out


def summarize(baseline):
    by_kind = collections.defaultdict(collections.Counter)
    by_source = collections.defaultdict(collections.Counter)
    for rec in baseline["variants"]:
        by_kind[rec["kind"]].update(effects(rec, baseline["sources"][rec["source"]]["undamaged"]))
        by_kind[rec["kind"]]["variants"] += 1
        by_source[rec["source"]][rec["kind"]] += 1
    columns = ["variants"] + EFFECTS
    print("%-13s %s" % ("kind", "  ".join(columns)))
    for kind in mutate_chm.KINDS:
        print("%-13s %s" % (kind, "  ".join("%*d" % (len(c), by_kind[kind][c]) for c in columns)))
    print("variants per source:")
    for source, c in sorted(by_source.items()):
        print("  %-28s %3d  (%s)" % (source, sum(c.values()), ", ".join("%s %d" % kv for kv in sorted(c.items()))))


# --- The two modes -------------------------------------------------------

def load_sources(args, scratch, wanted=None):
    """{name: (origin, bytes)} of the sources that can be had."""
    out = {}
    corpus_dir = args.corpus
    if not mutate_chm.corpus_sources(corpus_dir):
        print("chm_damage: no compiled-help files in %s/chm: the corpus's variants are not run" % corpus_dir)
    writer = args.fixture_writer
    if wanted is not None and not writer and any(o == "built" for o in wanted.values()):
        print("chm_damage: no --fixture-writer: the written files' variants cannot be made")
    for s in mutate_chm.all_sources(corpus_dir, writer, scratch):
        with open(s.path, "rb") as f:
            out[s.name] = (s.origin, f.read())
    return out


def record(args):
    baseline = {"format": FORMAT, "seed": args.seed, "sources": {}, "variants": []}
    started = time.monotonic()
    hangs = 0
    with tempfile.TemporaryDirectory() as scratch:
        work = os.path.join(scratch, "runs")
        os.makedirs(work)
        for name, (origin, data) in sorted(load_sources(args, scratch).items()):
            undamaged = run_program(args.program, name, data, work, args.taskset, args.timeout)
            if undamaged.rc != 0:
                raise SystemExit("chm_damage: %s undamaged: exit status %s" % (name, undamaged.rc))
            variants = list(mutate_chm.make_variants(name, data, args.seed))
            baseline["sources"][name] = {"origin": origin, "sha256": sha256(data), "variants": len(variants),
                                         "undamaged": undamaged.digest()}
            for v in variants:
                run = run_program(args.program, name, v.data, work, args.taskset, args.timeout)
                rec = {"source": name, "number": v.number, "kind": v.kind, "description": v.description,
                       "sha256": sha256(v.data)}
                rec.update(delta(run, undamaged))
                if run.rc is None:
                    rec["timeout"] = True
                    hangs += 1
                    print("chm_damage: %s variant %d ran past %d s" % (name, v.number, args.timeout))
                baseline["variants"].append(rec)
                if args.verbose:
                    print("%s %d %s: %s" % (name, v.number, v.kind, ", ".join(sorted(effects(
                        rec, baseline["sources"][name]["undamaged"]))) or "unchanged"))
    with open(args.baseline, "w") as f:
        write_baseline(baseline, f)
    summarize(baseline)
    print("recorded %d variants of %d sources in %.0f s into %s" % (
        len(baseline["variants"]), len(baseline["sources"]), time.monotonic() - started, args.baseline))
    return 1 if hangs else 0


def write_baseline(baseline, f):
    """One variant a line, keys sorted: a new baseline diffs line by line."""
    f.write('{"format": %d, "seed": %d,\n"sources": {\n' % (baseline["format"], baseline["seed"]))
    items = sorted(baseline["sources"].items())
    f.write(",\n".join("%s: %s" % (json.dumps(k), json.dumps(v, sort_keys=True)) for k, v in items))
    f.write("},\n\"variants\": [\n")
    f.write(",\n".join(json.dumps(r, sort_keys=True) for r in baseline["variants"]))
    f.write("]}\n")


class Checker:
    """The check's running state: the counts of verdicts and the failures."""

    def __init__(self, args, seed, work):
        self.args, self.seed, self.work = args, seed, work
        self.counts = collections.Counter()
        self.failures = []

    def fail_all(self, why, recs):
        self.failures.append(why)
        self.counts["fewer"] += len(recs)

    def source(self, name, info, data, recs):
        """The undamaged source against its recorded result, then its variants."""
        args = self.args
        if sha256(data) != info["sha256"]:
            self.fail_all("%s: the source differs from the recorded one: record again" % name, recs)
            return
        undamaged = run_program(args.program, name, data, self.work, args.taskset, args.timeout)
        problems = [k for k, v in undamaged.digest().items() if info["undamaged"].get(k) != v]
        if problems:
            # The variants' records are differences from this result.
            self.fail_all("%s undamaged: %s differ from the recorded result; its %d variants cannot be "
                          "compared" % (name, ", ".join(problems), len(recs)), recs)
            self.counts["undamaged failed"] += 1
            return
        self.counts["undamaged passed"] += 1
        for rec in recs:
            self.variant(name, data, rec, undamaged)

    def variant(self, name, data, rec, undamaged):
        args = self.args
        v = mutate_chm.make_variant(name, data, self.seed, rec["number"])
        label = "%s #%d %s (%s)" % (name, v.number, v.kind, v.description)
        if v.kind != rec["kind"] or v.description != rec["description"] or sha256(v.data) != rec["sha256"]:
            self.fail_all("%s: not the recorded variant (%s): record again" % (label, rec["description"]), [rec])
            return
        run = run_program(args.program, name, v.data, self.work, args.taskset, args.timeout)
        verdict, problems, corrections = compare(rec, undamaged, run)
        if args.compare_cores and run.rc is not None:
            other = run_program(args.program, name, v.data, self.work, "0" if not args.taskset else None,
                                args.timeout)
            diffs = same_result(run, other)
            if diffs:
                verdict = "fewer"
                problems.append("%s and %s differ: %s" % (
                    "taskset -c %s" % args.taskset if args.taskset else "all cores",
                    "all cores" if args.taskset else "taskset -c 0", "; ".join(diffs)))
        self.counts[verdict] += 1
        if problems:
            self.failures.append("%s:\n    %s" % (label, "\n    ".join(problems[:20])))
        if corrections:
            print("%s %s:\n    %s" % ("OTHERWISE WRONG" if verdict == "otherwise wrong" else "CORRECTED", label,
                                     "\n    ".join(corrections[:20])))
        if args.verbose:
            print("%s: %s" % (label, verdict))

    def report(self, started):
        """Prints the failures and the counts; the exit status."""
        args, counts = self.args, self.counts
        for f in self.failures:
            print("FAILED " + f)
        print("variants: %d identical, %d more, %d corrected, %d otherwise wrong, %d fewer or different; undamaged "
              "sources: %d as recorded, %d not" % (counts["identical"], counts["more"], counts["corrected"],
                                                   counts["otherwise wrong"], counts["fewer"],
                                                   counts["undamaged passed"], counts["undamaged failed"]))
        compared = ", compared with a run on %s" % ("all cores" if args.taskset else "one core (taskset -c 0)")
        print("program run %s%s; %.0f s" % ("under taskset -c %s" % args.taskset if args.taskset else "on all cores",
                                            compared if args.compare_cores else "", time.monotonic() - started))
        passed = (counts["identical"] + counts["more"] + counts["corrected"] + counts["otherwise wrong"] +
                  counts["undamaged passed"])
        failed = counts["fewer"] + counts["undamaged failed"]
        if passed + failed == 0:
            failed = 1
            print("FAILED nothing was checked")
        print("%d passed, %d failed" % (passed, failed))
        return 1 if failed else 0


def check(args):
    with open(args.baseline) as f:
        baseline = json.load(f)
    if baseline.get("format") != FORMAT:
        raise SystemExit("chm_damage: %s: unknown format" % args.baseline)
    started = time.monotonic()
    by_source = collections.defaultdict(list)
    for rec in baseline["variants"]:
        by_source[rec["source"]].append(rec)
    narrowed = []
    with tempfile.TemporaryDirectory() as scratch:
        work = os.path.join(scratch, "runs")
        os.makedirs(work)
        checker = Checker(args, baseline["seed"], work)
        origins = {n: s["origin"] for n, s in baseline["sources"].items()}
        sources = load_sources(args, scratch, origins)
        for name, info in sorted(baseline["sources"].items()):
            recs = by_source[name]
            if name in sources:
                checker.source(name, info, sources[name][1], recs)
            elif info["origin"] == "corpus" and not mutate_chm.corpus_sources(args.corpus):
                narrowed.append(name)
            else:
                checker.fail_all("%s: source not found (%d variants not run)" % (name, len(recs)), recs)
    if narrowed:
        print("chm_damage: the corpus is absent: %d of %d sources checked (%s left out)" % (
            len(baseline["sources"]) - len(narrowed), len(baseline["sources"]), ", ".join(narrowed)))
    return checker.report(started)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("mode", choices=["record", "check", "summary"])
    ap.add_argument("program", nargs="?")
    ap.add_argument("--corpus", default=mutate_chm.DEFAULT_CORPUS)
    ap.add_argument("--fixture-writer")
    ap.add_argument("--baseline", default=DEFAULT_BASELINE)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--taskset", metavar="CPUS")
    ap.add_argument("--compare-cores", action="store_true")
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    if args.mode == "summary":
        with open(args.baseline) as f:
            summarize(json.load(f))
        return 0
    if not args.program:
        ap.error("%s needs the program" % args.mode)
    args.program = os.path.abspath(args.program)
    return record(args) if args.mode == "record" else check(args)


if __name__ == "__main__":
    sys.exit(main())
