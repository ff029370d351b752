#!/usr/bin/python3
"""Damaged compiled-help files for the damage test of content section 1
(chm_damage.py): each variant is a source file with one damage aimed at a
recovery rule of the LZX section reader, located by parsing the file's
headers and directory (chm_layout.py):

  reset-shift   reset-table entries of reset points moved by a few bytes:
                a decoder sent there fails at once, and the reset point is
                passed from below instead
  reset-order   entries swapped or out of order: they do not look right and
                are not used
  reset-beyond  entries at or beyond the end of the compressed data
  reset-count   the entry count zeroed or cut: reset points without an entry
  span          the span info removed (its name mangled, its length set
                below 8 or its section changed), mostly with the reset
                table's entry count cut as well, so that what cannot be
                decoded without it shows
  flip          bits flipped at and just after reset points of the content
  zero          runs of zeroed bytes in the content
  cut           the file cut inside the content
  control       the LZXC control data: reset interval, window size, version
                or signature

Each variant is made by a random generator seeded from (seed, source name,
variant number): a given seed always gives the same variants of the same
source. The sources: the compiled-help files of the shared corpus, the
example help file and the files of the tests' own writer (written by
make_chm_fixtures). Variants are made at run time; none is kept.

Usage as a program (to look at the variants by hand):
  mutate_chm.py OUT_DIR [--corpus DIR] [--seed N] [--fixture-writer PATH]
"""
import argparse
import collections
import os
import random
import struct
import subprocess
import sys
import tempfile

# listing.py and mutant.py, which the conformance runner shares.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "conformance"))
from chm_layout import (CONTROL_RESET_INTERVAL, CONTROL_SIGNATURE, CONTROL_VERSION, CONTROL_WINDOW, FRAME,
                        RESET_COUNT, Layout, encint_of_width)
from mutant import MutantBase

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
DEFAULT_CORPUS = os.path.join(REPO, "..", "shared", "corpus")
EXAMPLE = os.path.join(REPO, "examples", "help.chm")

KINDS = ["reset-shift", "reset-order", "reset-beyond", "reset-count", "span", "flip", "zero", "cut", "control"]
# The kinds of the variants after the first of each, in turn: the content's
# damage and the reset table's entries most often.
MORE_KINDS = ["flip", "reset-shift", "zero", "cut", "reset-order", "flip", "reset-beyond", "span", "zero",
              "reset-count", "flip", "reset-shift", "control", "cut", "reset-order", "zero"]


def variant_count(size):
    """Variants of a source of `size` bytes: 15, and one more per 40 KB up
    to 40, since a larger file has more reset points to aim at."""
    return 15 + min(25, size // 40000)


def kind_of(number):
    if number < len(KINDS):
        return KINDS[number]
    return MORE_KINDS[(number - len(KINDS)) % len(MORE_KINDS)]


class NoTarget(Exception):
    """The source lacks what a kind of damage aims at."""


class Mutant(MutantBase):
    def put(self, offset, fmt, value, what):
        """Stores `value` at `offset`; a field outside the file is no target."""
        if not self.holds(offset, fmt):
            raise NoTarget("%s lies outside the file" % what)
        self.store(offset, fmt, value, what)

    def put_bytes(self, offset, new, what):
        old = bytes(self.data[offset:offset + len(new)])
        self.data[offset:offset + len(new)] = new
        self.notes.append("%s %s -> %s" % (what, old.hex(), bytes(new).hex()))

    # --- What the damage aims at ------------------------------------------

    def content(self):
        r = self.layout.content_range()
        if r is None or r[1] == 0:
            raise NoTarget("no compressed content")
        return r

    def points(self):
        """Reset points whose data lie inside the content: [(entry, offset)]."""
        begin, length = self.content()
        points = [(k, off) for k, off in self.layout.reset_points() if off < length]
        if not points:
            raise NoTarget("no reset point inside the content")
        return points

    def reset(self):
        if self.layout.reset is None or not self.layout.reset.entries:
            raise NoTarget("no reset table entries")
        return self.layout.reset

    def pick_point(self, points):
        """A reset point: the first and the last come up more often than the
        others, since the reader treats them specially."""
        rng = self.rng
        choice = rng.randrange(5)
        if choice == 0:
            return points[0]
        if choice == 1:
            return points[-1]
        return rng.choice(points)

    def set_entry(self, k, value, why):
        t = self.reset()
        self.put(t.entry_offset(k), t.entry_format(), value, "reset entry %d (%s)" % (k, why))

    def set_count(self, value):
        t = self.reset()
        self.put(t.at + RESET_COUNT, "I", value, "reset table entry count")


def later_points(m):
    """Reset points after the first, or all when there is only the first."""
    points = m.points()
    return points[1:] or points


def mutate_reset_shift(m):
    rng, points = m.rng, later_points(m)
    if rng.randrange(7) == 0:
        chosen = [m.points()[0]]
    elif rng.randrange(3) == 0 and len(points) > 1:
        chosen = sorted(rng.sample(points, min(len(points), rng.choice([2, 3]))))
    else:
        chosen = [m.pick_point(points)]
    for k, off in chosen:
        delta = rng.choice([-1000, -64, -16, -7, -4, -3, -2, -1, 1, 2, 3, 4, 7, 16, 64, 1000])
        if off + delta < 0:
            delta = -delta
        m.set_entry(k, off + delta, "shifted %+d" % delta)


def mutate_reset_order(m):
    rng, points = m.rng, m.points()
    begin, length = m.content()
    choice = rng.randrange(4)
    if len(points) >= 2 and choice == 0:
        i = rng.randrange(len(points) - 1)
        (k1, o1), (k2, o2) = points[i], points[i + 1]
        m.set_entry(k1, o2, "swapped with entry %d" % k2)
        m.set_entry(k2, o1, "swapped with entry %d" % k1)
    elif len(points) >= 3 and choice == 1:
        # The first and the third of three: the middle one keeps its place.
        i = rng.randrange(len(points) - 2)
        (k1, o1), (k3, o3) = points[i], points[i + 2]
        m.set_entry(k1, o3, "swapped with entry %d" % k3)
        m.set_entry(k3, o1, "swapped with entry %d" % k1)
    elif len(points) >= 3 and choice == 2:
        # Below an earlier reset point: out of order with the last good one.
        i = rng.randrange(2, len(points))
        k, _ = points[i]
        m.set_entry(k, points[rng.randrange(i - 1)][1] + rng.choice([0, 1, 100]), "below an earlier one")
    else:
        # The first entry made non-zero, or a later one below its predecessor.
        if len(points) >= 2 and rng.randrange(2):
            i = rng.randrange(1, len(points))
            k, off = points[i]
            m.set_entry(k, points[i - 1][1] // 2, "below the one before")
        else:
            m.set_entry(points[0][0], rng.choice([1, 2, length // 2, points[-1][1]]), "first entry not 0")


def mutate_reset_beyond(m):
    rng = m.rng
    begin, length = m.content()
    t = m.reset()
    points = later_points(m)
    k, _ = points[-1] if rng.randrange(3) == 0 else m.pick_point(points)
    top = 0xFFFFFFFF if t.entry_size == 4 else 0xFFFFFFFFFFFFFFFF
    value = rng.choice([length, length + 1, length + rng.randrange(2, 4096), 2 * length, top, 0x7FFFFFFF]) & top
    # This one and every reset point after it, or this one alone (also
    # when the others would not change).
    later = [kk for kk, _ in m.points() if kk >= k] if rng.randrange(3) == 0 else []
    if any(t.entries[kk] != value for kk in later):
        for kk in later:
            struct.pack_into("<" + t.entry_format(), m.data, t.entry_offset(kk), value)
        m.notes.append("reset entries of the %d reset points from entry %d on -> 0x%X (the data's end: %d bytes)" % (
            len(later), k, value, length))
    else:
        m.set_entry(k, value, "at or beyond the data's end (%d bytes)" % length)


def mutate_reset_count(m):
    rng, t = m.rng, m.reset()
    step = m.layout.frames_per_reset()
    m.set_count(rng.choice([0, 0, 1, t.count // 2, max(0, t.count - step), max(0, t.count - 1)]))


def remove_span_info(m):
    """Removes the span info from the reader's view: its name mangled, its
    length below 8 or its section changed. False when the file has none."""
    e = m.layout.span_entry
    if e is None:
        return False
    rng = m.rng
    choice = rng.randrange(3)
    if choice == 0:
        # One letter of "SpanInfo" changed: the name no longer matches.
        i = len(e.name) - 1 - rng.randrange(8)
        old = e.name[i]
        new = old ^ 0x20 if chr(old).isalpha() else ord("X")
        m.put_bytes(e.name_offset + i, bytes([new]), "span info name byte %d" % i)
    elif choice == 1:
        value = rng.choice([0, 4, 7])
        m.put_bytes(e.length.offset, encint_of_width(value, e.length.width), "span info length field")
    else:
        m.put_bytes(e.section.offset, encint_of_width(1, e.section.width), "span info section field")
    return True


def mutate_span(m):
    rng = m.rng
    removed = remove_span_info(m)
    if not removed:
        m.notes.append("no span info to remove")
    t = m.reset()
    step = m.layout.frames_per_reset()
    choice = rng.randrange(5)
    if choice == 0 and removed:
        return  # the span info alone
    if choice <= 1:
        m.set_count(0)
    elif choice <= 3:
        m.set_count(rng.choice([1, t.count // 2, max(1, t.count - step), max(1, t.count - 1)]))
    else:
        k, _ = later_points(m)[-1]
        m.set_entry(k, m.content()[1] + 1, "beyond the data's end")


def flip_at(m, offset, bits):
    begin, length = m.content()
    what, done = [], set()
    while len(done) < bits:
        at = min(offset + (m.rng.randrange(4) if done else 0), begin + length - 1)
        bit = m.rng.randrange(8)
        if (at, bit) in done:
            continue  # a second flip of the same bit would undo the first
        done.add((at, bit))
        m.data[at] ^= 1 << bit
        what.append("0x%X bit %d" % (at - begin, bit))
    m.notes.append("flipped content " + ", ".join(what))


def mutate_flip(m):
    rng = m.rng
    begin, length = m.content()
    if rng.randrange(7) == 0:
        offset = rng.randrange(length)
        m.notes.append("inside an interval")
    else:
        k, off = m.pick_point(m.points())
        delta = rng.choice([0, 0, 1, 2, 3, 5, 8, 13, rng.randrange(64), rng.randrange(512)])
        offset = min(off + delta, length - 1)
        m.notes.append("reset point %d +%d" % (k, offset - off))
    flip_at(m, begin + offset, 1 if rng.randrange(5) < 3 else rng.choice([2, 3, 4]))


def mutate_zero(m):
    rng = m.rng
    begin, length = m.content()
    if rng.randrange(3) == 0:
        start = rng.randrange(length)
        where = "inside an interval"
    else:
        k, off = m.pick_point(m.points())
        start = min(off + rng.choice([0, 0, 2, 16, rng.randrange(256)]), length - 1)
        where = "reset point %d +%d" % (k, start - off)
    run = min(rng.choice([16, 64, 256, 1024, 4096, 16384, 32768]), length - start)
    # A run already all zero would change nothing: move on to bytes that are not.
    while start < length and not any(m.data[begin + start:begin + start + run]):
        start += run
        run = min(run, length - start)
    if start >= length:
        raise NoTarget("the content is all zero from there")
    m.data[begin + start:begin + start + run] = bytes(run)
    m.notes.append("%d bytes of content from 0x%X zeroed (%s)" % (run, start, where))


def mutate_cut(m):
    rng = m.rng
    begin, length = m.content()
    choice = rng.randrange(4)
    if choice == 0:
        k, off = m.pick_point(later_points(m))
        at, where = off, "at reset point %d" % k
    elif choice == 1:
        k, off = m.pick_point(m.points())
        d = rng.choice([1, 2, 16, rng.randrange(1, 2048)])
        at, where = off + d, "reset point %d +%d" % (k, d)
    elif choice == 2:
        at, where = rng.randrange(1, length), "inside an interval"
    else:
        d = rng.choice([1, 2, 64, rng.randrange(1, 1024)])
        at, where = length - d, "%d bytes before the content's end" % d
    at = min(max(at, 1), length - 1)
    old = len(m.data)
    del m.data[begin + at:]
    m.notes.append("cut at content offset 0x%X (%s): %d of %d bytes kept" % (at, where, len(m.data), old))


def mutate_control(m):
    rng, c = m.rng, m.layout.control
    if c is None:
        raise NoTarget("no control data")
    interval = c.field_offset(CONTROL_RESET_INTERVAL)
    choice = rng.randrange(6)
    if choice == 0:
        m.put(interval, "I", c.reset_interval_field * 2, "control reset interval doubled")
    elif choice == 1 and c.reset_interval_field >= 2:
        m.put(interval, "I", c.reset_interval_field // 2, "control reset interval halved")
    elif choice == 2:
        m.put(interval, "I", rng.choice([0, c.reset_interval_field + 1]), "control reset interval")
    elif choice == 3:
        smaller = c.window_field // 2 if c.window // 2 >= FRAME else c.window_field
        m.put(c.field_offset(CONTROL_WINDOW), "I", rng.choice([smaller, c.window_field * 2]), "control window size")
    elif choice == 4:
        m.put(c.field_offset(CONTROL_VERSION), "I", 1 if c.version == 2 else 2, "control version")
    else:
        m.put_bytes(c.field_offset(CONTROL_SIGNATURE + rng.randrange(4)), b"?", "control signature byte")


MUTATORS = {
    "reset-shift": mutate_reset_shift, "reset-order": mutate_reset_order, "reset-beyond": mutate_reset_beyond,
    "reset-count": mutate_reset_count, "span": mutate_span, "flip": mutate_flip, "zero": mutate_zero,
    "cut": mutate_cut, "control": mutate_control,
}

Variant = collections.namedtuple("Variant", "number kind data description")


def make_variant(source_name, data, seed, number):
    """Variant `number` of the source: (number, kind, bytes, description)."""
    kind = kind_of(number)
    rng = random.Random("chm-damage/%d/%s/%d" % (seed, source_name, number))
    m = Mutant(data, rng, Layout(data))
    try:
        MUTATORS[kind](m)
    except NoTarget as why:
        # Nothing to aim at (a file without section 1): a cut in its second half.
        m = Mutant(data, rng, m.layout)
        at = len(data) // 2 + rng.randrange(max(1, len(data) // 2))
        del m.data[at:]
        m.notes.append("%s: %s; cut at %d instead" % (kind, why, at))
    return Variant(number, kind, bytes(m.data), "; ".join(m.notes))


def make_variants(source_name, data, seed, count=None):
    """The source's variants, one at a time."""
    for number in range(variant_count(len(data)) if count is None else count):
        yield make_variant(source_name, data, seed, number)


# --- The sources ---------------------------------------------------------

Source = collections.namedtuple("Source", "name origin path")


def is_chm(path):
    with open(path, "rb") as f:
        return f.read(4) == b"ITSF"


def corpus_sources(corpus_dir):
    """The corpus's compiled-help files (in its chm/ folder), in name order;
    empty when the corpus is absent."""
    folder = os.path.join(corpus_dir, "chm")
    if not os.path.isdir(folder):
        return []
    names = sorted(n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)))
    return [Source(n, "corpus", os.path.join(folder, n)) for n in names if is_chm(os.path.join(folder, n))]


def built_sources(fixture_writer, out_dir):
    """Runs make_chm_fixtures into out_dir; its files, in name order."""
    subprocess.run([fixture_writer, out_dir], check=True, stdout=subprocess.DEVNULL)
    names = sorted(n for n in os.listdir(out_dir) if n.endswith(".chm"))
    return [Source(n, "built", os.path.join(out_dir, n)) for n in names]


def all_sources(corpus_dir, fixture_writer, scratch):
    sources = corpus_sources(corpus_dir) + [Source("help.chm", "example", EXAMPLE)]
    if fixture_writer:
        built = os.path.join(scratch, "built")
        os.makedirs(built, exist_ok=True)
        sources += built_sources(fixture_writer, built)
    return sources


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("out_dir")
    ap.add_argument("--corpus", default=DEFAULT_CORPUS)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--fixture-writer", help="the built make_chm_fixtures")
    args = ap.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        for source in all_sources(args.corpus, args.fixture_writer, scratch):
            with open(source.path, "rb") as f:
                data = f.read()
            for v in make_variants(source.name, data, args.seed):
                name = "%s.%03d.%s.chm" % (source.name, v.number, v.kind)
                with open(os.path.join(args.out_dir, name), "wb") as f:
                    f.write(v.data)
                print("%s: %s" % (name, v.description))


if __name__ == "__main__":
    sys.exit(main())
