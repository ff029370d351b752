#!/usr/bin/python3
"""Tests of the damage test's own machinery: the compiled-help layout parser
(chm_layout.py) on cut and damaged files and against 7-Zip's listing, the
variants (mutate_chm.py: made again the same, and damaged where each kind
aims), and the checker's verdicts (chm_damage.py) on made-up runs.

Run: /usr/bin/python3 -m unittest chm_damage_test   (from chm_damage/)
The environment variable CHM_CORPUS names the corpus (default
../shared/corpus beside the repository); without it the tests on its files
narrow to the example file. CHM_FIXTURE_WRITER, the built make_chm_fixtures,
adds the tests' own written files.
"""
import os
import struct
import subprocess
import tempfile
import unittest

import chm_damage
import chm_layout
import mutate_chm
from chm_damage import CREATED_DIRECTORY, CREATED_FILE, EXISTS_FILE, NOT_OPENED, READ_ERROR, Run
from listing import NOT_CREATED_FILE, NOT_OPENED_ARGUMENT, TRYING_CHM, ZERO_CLASS_LINE, without_line_end

CORPUS = os.environ.get("CHM_CORPUS", mutate_chm.DEFAULT_CORPUS)
WRITER = os.environ.get("CHM_FIXTURE_WRITER")


def example():
    with open(mutate_chm.EXAMPLE, "rb") as f:
        return f.read()


def sources(written=True):
    """(name, bytes) of the example, the corpus's files and, with `written`,
    the written files (when CHM_FIXTURE_WRITER names the built
    make_chm_fixtures)."""
    out = [("help.chm", example())]
    found = mutate_chm.corpus_sources(CORPUS)
    if not found:
        print("chm_damage_test: no corpus in %s: its files left out" % CORPUS)
    with tempfile.TemporaryDirectory() as scratch:
        if WRITER and written:
            found += mutate_chm.built_sources(WRITER, scratch)
        for s in found:
            with open(s.path, "rb") as f:
                out.append((s.name, f.read()))
    return out


class EncInt(unittest.TestCase):
    def test_read(self):
        cases = [
            (b"\x00", 0, 1),
            (b"\x7F", 0x7F, 1),
            (b"\x81\x00", 0x80, 2),
            (b"\x80\x80\x01", 1, 3),                  # leading zero groups
            (b"\xFF" * 8 + b"\x7F", (1 << 63) - 1, 9),  # nine bytes: the most there is
        ]
        for data, value, end in cases:
            with self.subTest(data=data):
                self.assertEqual((value, end), chm_layout.read_encint(data, 0, len(data)))

    def test_refused(self):
        cases = [
            b"",
            b"\x80",                # cut off by the end
            b"\x81\x82",
            b"\x80" * 9 + b"\x00",  # a tenth byte
        ]
        for data in cases:
            with self.subTest(data=data):
                self.assertIsNone(chm_layout.read_encint(data, 0, len(data)))

    def test_fixed_width(self):
        for value, width in [(0, 1), (0, 3), (7, 2), (0x7F, 1), (0x80, 2), (0x3FFF, 2)]:
            with self.subTest(value=value, width=width):
                enc = chm_layout.encint_of_width(value, width)
                self.assertEqual(width, len(enc))
                self.assertEqual((value, width), chm_layout.read_encint(enc, 0, width))
        self.assertIsNone(chm_layout.encint_of_width(0x80, 1))
        self.assertIsNone(chm_layout.encint_of_width(0, 0))


class LayoutParser(unittest.TestCase):
    def test_example(self):
        layout = chm_layout.Layout(example())
        self.assertEqual([], layout.problems)
        self.assertTrue(layout.has_section1())
        self.assertTrue(layout.control.signature_ok)
        self.assertEqual(0, layout.reset.entries[0])
        # The content is where the directory says and as long as the reset
        # table's compressed length.
        begin, length = layout.content_range()
        self.assertEqual(layout.reset.compressed, length)
        self.assertEqual(8, layout.span_entry.length.value)

    def test_every_truncation(self):
        # A cut anywhere: no exception, and the entries found are the whole
        # file's first ones.
        data = example()
        whole = chm_layout.Layout(data)
        names = [e.name for e in whole.entries]
        for size in range(len(data), -1, -1):
            layout = chm_layout.Layout(data[:size])
            self.assertEqual(names[:len(layout.entries)], [e.name for e in layout.entries], size)

    def test_damaged_fields(self):
        # Fields that would drive a walk or an allocation, set to what no
        # real file holds: no exception, and what cannot be read is noted.
        data = example()
        whole = chm_layout.Layout(data)
        itsp = whole.directory_offset
        chunk0 = whole.chunks_offset
        reset = whole.reset.at
        cases = [
            ("ITSF version", 4, "I", 9),
            ("ITSF header length", 8, "I", 0x10),
            ("directory offset", 0x48, "Q", 1 << 62),
            ("content offset", 0x58, "Q", 1 << 62),
            ("ITSP header length", itsp + 8, "I", 0xFFFFFFFF),
            ("chunk size 0", itsp + 0x10, "I", 0),
            ("chunk size huge", itsp + 0x10, "I", 0xFFFFFFFF),
            ("chunk count", itsp + 0x2C, "I", 0xFFFFFFFF),
            ("free space", chunk0 + 4, "I", 0xFFFFFFFF),
            ("first name length", chunk0 + 0x14, "B", 0xFF),
            ("reset entry count", reset + 4, "I", 0xFFFFFFFF),
            ("reset entry size", reset + 8, "I", 3),
            ("reset table offset", reset + 0xC, "I", 0xFFFFFFFF),
        ]
        for what, offset, fmt, value in cases:
            with self.subTest(what=what):
                damaged = bytearray(data)
                struct.pack_into("<" + fmt, damaged, offset, value)
                layout = chm_layout.Layout(bytes(damaged))
                self.assertNotEqual([], layout.problems)

    def test_against_7zip(self):
        # The files below "/" as 7-Zip lists them: name, length and whether
        # they are compressed. Not the written files: they hold only the
        # system files that the section reader needs, and 7-Zip reports an
        # "Unsupported feature" on them.
        for name, data in sources(written=False):
            with self.subTest(source=name), tempfile.NamedTemporaryFile(suffix=".chm") as f:
                f.write(data)
                f.flush()
                listed = subprocess.run(["7z", "l", "-slt", f.name], capture_output=True, check=True).stdout.decode()
                theirs = {}
                for block in listed.split("\n\n"):
                    fields = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
                    if "Method" in fields and fields.get("Size", "0") != "0":
                        theirs[fields["Path"]] = (int(fields["Size"]), fields["Method"] != "Copy")
                layout = chm_layout.Layout(data)
                ours = {e.name.decode("utf-8")[1:]: (e.length.value, e.section.value == 1) for e in layout.entries
                        if e.name.startswith(b"/") and not e.name.endswith(b"/") and e.length.value}
                self.assertEqual(theirs, ours)


def aimed_regions(layout, kind):
    """The file ranges that damage of `kind` may touch."""
    r = layout.reset
    table = [(r.at + 4, r.at + 8), (r.entry_offset(0), r.entry_offset(len(r.entries)))]
    if kind.startswith("reset-"):
        return table
    if kind == "span":
        e = layout.span_entry
        return table + ([(e.name_offset, e.length.offset + e.length.width)] if e else [])
    if kind in ("flip", "zero"):
        begin, length = layout.content_range()
        return [(begin, begin + length)]
    if kind == "control":
        begin, length = layout.section0_range(layout.control_entry)
        return [(begin, begin + length)]
    raise AssertionError(kind)


class Variants(unittest.TestCase):
    def test_same_seed_same_variants(self):
        data = example()
        first = list(mutate_chm.make_variants("help.chm", data, 1))
        self.assertEqual(first, list(mutate_chm.make_variants("help.chm", data, 1)))
        other = list(mutate_chm.make_variants("help.chm", data, 2))
        self.assertNotEqual([v.data for v in first], [v.data for v in other])

    def test_damage_where_aimed(self):
        # Every variant differs from its source, only where its kind aims:
        # a cut keeps a prefix that ends inside the content.
        for name, data in sources():
            layout = chm_layout.Layout(data)
            for v in mutate_chm.make_variants(name, data, 1):
                with self.subTest(source=name, number=v.number, kind=v.kind):
                    self.assertNotEqual(data, v.data)
                    if v.kind == "cut":
                        begin, length = layout.content_range()
                        self.assertTrue(begin < len(v.data) < begin + length)
                        self.assertEqual(data[:len(v.data)], v.data)
                        continue
                    self.assertEqual(len(data), len(v.data))
                    changed = [i for i in range(len(data)) if data[i] != v.data[i]] if len(data) < 100000 else \
                        changed_offsets(data, v.data)
                    regions = aimed_regions(layout, v.kind)
                    outside = [i for i in changed if not any(a <= i < b for a, b in regions)]
                    self.assertEqual([], outside, v.description)


def changed_offsets(a, b):
    """Offsets where two equal-length byte strings differ, found block by block."""
    out = []
    for start in range(0, len(a), 4096):
        if a[start:start + 4096] != b[start:start + 4096]:
            out.extend(i for i in range(start, min(len(a), start + 4096)) if a[i] != b[i])
    return out


CLASS = b": " + ZERO_CLASS_LINE.encode()
HEAD = b"x.chm: " + TRYING_CHM.encode() + CLASS[2:]


def listing(*elements):
    """A listing: (depth, name, messages) per element."""
    out = HEAD
    for depth, name, messages in elements:
        out += b"\t" * depth + name + CLASS + b"".join(m.encode() + b"\n" for m in messages)
    return out


def run_of(elements, files, rc=0):
    folders = [n.decode() for d, n, m in elements if CREATED_DIRECTORY in m]
    return Run(rc, listing(*elements), b"", files, folders)


# An undamaged run: a folder with a file, and two files beside it.
UNDAMAGED = [(1, b"a.htm", [CREATED_FILE]), (1, b"d", [CREATED_DIRECTORY]), (2, b"b.htm", [CREATED_FILE]),
             (1, b"c.htm", [CREATED_FILE])]
UNDAMAGED_FILES = {"a.htm": b"A" * 100, "d/b.htm": b"B" * 50, "c.htm": b"C" * 70}


def variant(changes, files):
    """The undamaged elements with some messages changed, and the undamaged
    files with some changed (None: no file)."""
    elements = [(d, n, changes.get(n.decode(), m)) for d, n, m in UNDAMAGED]
    tree = dict(UNDAMAGED_FILES)
    tree.update(files)
    return run_of(elements, {p: b for p, b in tree.items() if b is not None})


BROKEN = [CREATED_FILE, READ_ERROR]


class Verdicts(unittest.TestCase):
    def test_listing_parsed(self):
        run = run_of(UNDAMAGED, UNDAMAGED_FILES)
        self.assertEqual(HEAD.decode(), run.head)
        self.assertEqual([[1, "a.htm", [CREATED_FILE]], [1, "d", [CREATED_DIRECTORY]],
                          [2, "b.htm", [CREATED_FILE]], [1, "c.htm", [CREATED_FILE]]], run.elements)
        self.assertEqual({"a.htm": 0, "d/b.htm": 2, "c.htm": 3}, run.writers)

    def test_last_writer_of_a_file(self):
        elements = [(1, b"a?", [CREATED_FILE]), (1, b"a?", [EXISTS_FILE, READ_ERROR])]
        self.assertEqual({"a?": 1}, run_of(elements, {"a?": b""}).writers)

    def test_ranges(self):
        for numbers in ([], [0], [0, 1, 2, 5, 7, 8], [3, 10, 11, 12, 40]):
            self.assertEqual(numbers, chm_damage.numbers(chm_damage.ranges(numbers)))
        self.assertEqual("0-2,5,7-8", chm_damage.ranges([0, 1, 2, 5, 7, 8]))

    def test_cases(self):
        # (what, kind of damage, the recorded variant, the new run, verdict,
        # words of a problem)
        cases = [
            ("the same", "flip", variant({"a.htm": BROKEN}, {"a.htm": b"A" * 10}),
             variant({"a.htm": BROKEN}, {"a.htm": b"A" * 10}), "identical", None),
            ("a broken stream delivers more", "flip", variant({"a.htm": BROKEN}, {"a.htm": b"A" * 10}),
             variant({"a.htm": BROKEN}, {"a.htm": b"A" * 40}), "more", None),
            ("a broken stream is read whole", "cut", variant({"a.htm": BROKEN}, {"a.htm": b"A" * 10}),
             variant({}, {}), "more", None),
            ("a stream not opened is opened", "control", variant({"c.htm": [NOT_OPENED]}, {"c.htm": None}),
             variant({}, {}), "more", None),
            ("fewer bytes", "flip", variant({"a.htm": BROKEN}, {"a.htm": b"A" * 10}),
             variant({"a.htm": BROKEN}, {"a.htm": b"A" * 9}), "fewer", "9 bytes"),
            ("other bytes", "zero", variant({"a.htm": BROKEN}, {"a.htm": b"A" * 10}),
             variant({"a.htm": BROKEN}, {"a.htm": b"A" * 9 + b"X" * 5}), "fewer", "first 10 bytes"),
            ("a whole stream broken off", "flip", variant({}, {}),
             variant({"b.htm": BROKEN}, {"d/b.htm": b"B" * 50}), "fewer", "broken off"),
            ("a whole stream longer", "flip", variant({}, {}),
             variant({}, {"c.htm": b"C" * 71}), "fewer", "read whole"),
            ("a stream no longer opened", "flip", variant({}, {}),
             variant({"c.htm": [NOT_OPENED]}, {"c.htm": None}), "fewer", "not opened"),
            ("other messages", "flip", variant({}, {}),
             variant({"a.htm": [without_line_end(NOT_CREATED_FILE)]}, {"a.htm": None}),
             "fewer", "messages"),
            # Wrong bytes today where the content is undamaged: the true
            # bytes are a correction, whole or broken off, as long as they
            # are not fewer than the true bytes today's began with.
            ("wrong bytes corrected", "reset-order", variant({}, {"a.htm": b"X" * 100}),
             variant({}, {}), "corrected", None),
            ("wrong bytes given up", "reset-shift", variant({}, {"a.htm": b"X" * 100}),
             variant({"a.htm": BROKEN}, {"a.htm": b"A" * 40}), "corrected", None),
            ("fewer true bytes than today", "reset-shift", variant({}, {"a.htm": b"A" * 50 + b"X" * 50}),
             variant({"a.htm": BROKEN}, {"a.htm": b"A" * 40}), "fewer", "40 bytes"),
            ("wrong bytes where the content is damaged", "flip", variant({}, {"a.htm": b"X" * 100}),
             variant({}, {}), "fewer", "first 100 bytes"),
            # Other wrong bytes after the same true ones, where the content
            # is undamaged: nothing that was right is lost.
            ("other wrong bytes after today's true ones", "control", variant({}, {"a.htm": b"A" * 50 + b"X" * 50}),
             variant({}, {"a.htm": b"A" * 50 + b"Y" * 50}), "otherwise wrong", None),
            ("other wrong bytes, fewer true ones", "control", variant({}, {"a.htm": b"A" * 50 + b"X" * 50}),
             variant({}, {"a.htm": b"A" * 49 + b"Y" * 51}), "fewer", "first 100 bytes"),
            ("other wrong bytes where the content is damaged", "flip", variant({}, {"a.htm": b"A" * 50 + b"X" * 50}),
             variant({}, {"a.htm": b"A" * 50 + b"Y" * 50}), "fewer", "first 100 bytes"),
        ]
        undamaged = run_of(UNDAMAGED, UNDAMAGED_FILES)
        for what, kind, recorded, new, verdict, problem in cases:
            with self.subTest(what=what):
                rec = dict(chm_damage.delta(recorded, undamaged), kind=kind)
                got, problems, corrections = chm_damage.compare(rec, undamaged, new)
                self.assertEqual(verdict, got, problems)
                self.assertEqual(verdict in ("corrected", "otherwise wrong"), bool(corrections))
                if problem:
                    self.assertTrue(any(problem in p for p in problems), problems)

    def test_other_elements(self):
        undamaged = run_of(UNDAMAGED, UNDAMAGED_FILES)
        renamed = run_of([(1, b"A.htm", [CREATED_FILE])] + UNDAMAGED[1:], dict(UNDAMAGED_FILES))
        rec = chm_damage.delta(undamaged, undamaged)
        self.assertEqual("fewer", chm_damage.compare(rec, undamaged, renamed)[0])
        # A file that does not open at all: no elements, no tree.
        unopened = Run(0, b"x.chm: " + (TRYING_CHM + NOT_OPENED_ARGUMENT).encode(), b"", {}, [])
        rec = chm_damage.delta(unopened, undamaged)
        self.assertEqual("identical", chm_damage.compare(rec, undamaged, unopened)[0])
        self.assertEqual("fewer", chm_damage.compare(chm_damage.delta(undamaged, undamaged), undamaged, unopened)[0])

    def test_exit_status_and_time_limit(self):
        undamaged = run_of(UNDAMAGED, UNDAMAGED_FILES)
        rec = chm_damage.delta(undamaged, undamaged)
        for rc in (None, -11, 1):
            with self.subTest(rc=rc):
                new = run_of(UNDAMAGED, UNDAMAGED_FILES, rc=rc)
                self.assertEqual("fewer", chm_damage.compare(rec, undamaged, new)[0])


if __name__ == "__main__":
    unittest.main()
