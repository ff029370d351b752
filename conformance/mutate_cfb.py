"""Damaged compound files for the differential test: each mutant is a file
of the shared corpus with one or a few of its structures damaged (header
fields, DIFAT, FAT and mini FAT entries, directory entries' links, name
lengths, names, object types, sizes and start sectors, or a cut), chosen by
a random generator seeded from (seed, mutant number), so that a given seed
and count always give the same files.

The mutants are made at run time into a scratch directory and never kept
with the project: the corpus stays where it is.

Usage as a program (to look at the mutants by hand):
  mutate_cfb.py CORPUS_DIR OUT_DIR COUNT [SEED] [MAX_BYTES]
"""
import os
import random
import struct
import sys

from cfb_layout import (DIFSECT, ENDOFCHAIN, ENTRY_FIELDS, FATSECT, FREESECT, HEADER_DIFAT,
                        HEADER_FIELDS, MAXREGSECT, NOSTREAM, Layout)
from mutant import MutantBase

MARKERS = [FREESECT, ENDOFCHAIN, FATSECT, DIFSECT, MAXREGSECT, 0xFFFFFFFB]

# What the mutants aim at, with weights: the directory and the chains come
# first, since most damage in use lands there.
KINDS = [
    ("header", 3),
    ("difat", 2),
    ("fat", 5),
    ("minifat", 4),
    ("link", 7),
    ("name-length", 4),
    ("name", 2),
    ("type", 2),
    ("size", 3),
    ("start", 3),
    ("cut", 2),
]


class Mutant(MutantBase):
    def put(self, offset, fmt, value, what):
        """Stores `value` at `offset`, or returns False when the field lies
        outside the file."""
        if not self.holds(offset, fmt):
            return False
        self.store(offset, fmt, value, what)
        return True

    def sector_value(self, old, chain=()):
        """A damaging value for a sector number: a marker, a sector out of
        range, one of the chain's own sectors (a loop), a neighbour, or any
        sector of the file."""
        rng, count = self.rng, max(1, self.layout.sector_count)
        choice = rng.randrange(7)
        if choice == 0:
            return rng.choice(MARKERS)
        if choice == 1:
            return count + rng.randrange(3)
        if choice == 2:
            return rng.choice([0x7FFFFFFF, 0x00FFFFFF, rng.getrandbits(32)])
        if choice == 3 and chain:
            return rng.choice(chain)
        if choice == 4:
            return (old + rng.choice([-1, 1, 2])) & 0xFFFFFFFF
        return rng.randrange(count)

    def entry_value(self, old, entry):
        """A damaging value for a directory link."""
        rng, count = self.rng, max(1, len(self.layout.entries))
        choice = rng.randrange(7)
        if choice == 0:
            return NOSTREAM
        if choice == 1:
            return entry.sid  # itself
        if choice == 2:
            return count + rng.randrange(3)
        if choice == 3:
            return rng.choice([0, MAXREGSECT, 0xFFFFFFFB, ENDOFCHAIN, rng.getrandbits(32)])
        if choice == 4:
            return (old + rng.choice([-1, 1])) & 0xFFFFFFFF
        return rng.randrange(count)


def allocated(layout):
    return [e for e in layout.entries if e.object_type in (1, 2, 5)]


def entry_label(e):
    return "entry %d (%r)" % (e.sid, e.name())


def mutate_header(m):
    rng = m.rng
    field = rng.choice(sorted(HEADER_FIELDS))
    off, fmt = HEADER_FIELDS[field]
    old = struct.unpack_from("<" + fmt, m.data, off)[0]
    special = {
        "byte_order": [0xFEFF, 0, 0xFFFF],
        "major_version": [2, 3, 4, 5, 0xFFFF],
        "minor_version": [0, 0x3B, 0xFFFF],
        "sector_shift": [8, 9, 12, 13, 16],
        "mini_sector_shift": [0, 5, 7],
        "mini_stream_cutoff": [0, 64, 4095, 4097, 8192],
        "num_dir_sectors": [0, 1, 5, 0xFFFFFFFF],
        "num_fat_sectors": [0, old + 1, old + 2, 109, 110, 200, 0xFFFFFFFF],
        "num_minifat_sectors": [0, old + 1, 0xFFFFFFFF],
        "num_difat_sectors": [0, old + 1, 3, 0xFFFFFFFF],
    }.get(field)
    if special and rng.randrange(3):
        value = rng.choice(special)
    elif fmt == "I":
        value = m.sector_value(old)
    else:
        value = rng.getrandbits(16)
    m.put(off, fmt, value, "header %s" % field)


def mutate_difat(m):
    layout, rng = m.layout, m.rng
    used = min(109, layout.header.get("num_fat_sectors", 0))
    if layout.difat_sectors and rng.randrange(3) == 0:
        sector = rng.choice(layout.difat_sectors)
        index = rng.randrange(layout.sector_size // 4)
        off = layout.sector_offset(sector) + 4 * index
        old = struct.unpack_from("<I", m.data, off)[0]
        m.put(off, "I", m.sector_value(old, layout.difat_sectors), "DIFAT sector %d word %d" % (sector, index))
        return
    index = rng.randrange(used) if used and rng.randrange(4) else rng.randrange(109)
    off = HEADER_DIFAT + 4 * index
    old = struct.unpack_from("<I", m.data, off)[0]
    m.put(off, "I", m.sector_value(old, layout.fat_sectors), "header DIFAT[%d]" % index)


def some_chains(layout):
    """(name, chain) of the file's FAT chains that are worth damaging."""
    chains = [("directory", layout.dir_sectors), ("mini FAT", layout.minifat_sectors),
              ("mini stream", layout.mini_stream_sectors)]
    for e in allocated(layout)[1:]:
        if e.object_type == 2:
            table, chain = layout.stream_chain(e)
            if table == "fat":
                chains.append(("stream " + entry_label(e), chain))
    return [(n, c) for n, c in chains if c]


def mutate_fat(m):
    layout, rng = m.layout, m.rng
    chains = some_chains(layout)
    if not chains:
        return mutate_header(m)
    name, chain = rng.choice(chains)
    sector = rng.choice(chain)
    old = layout.fat[sector]
    m.put(layout.fat_entry_offset(sector), "I", m.sector_value(old, chain), "FAT[%d] (%s)" % (sector, name))


def mutate_minifat(m):
    layout, rng = m.layout, m.rng
    smalls = [e for e in allocated(layout)[1:] if e.object_type == 2 and layout.stream_chain(e)[0] == "minifat"
              and layout.stream_chain(e)[1]]
    if not smalls:
        return mutate_fat(m)
    e = rng.choice(smalls)
    chain = layout.stream_chain(e)[1]
    mini = rng.choice(chain)
    old = layout.minifat[mini]
    m.put(layout.minifat_entry_offset(mini), "I", m.sector_value(old, chain),
          "mini FAT[%d] (stream %s)" % (mini, entry_label(e)))


def pick_entry(m, types=(1, 2, 5)):
    candidates = [e for e in m.layout.entries if e.object_type in types]
    return m.rng.choice(candidates) if candidates else None


def put_entry(m, e, field, value):
    off, fmt = ENTRY_FIELDS[field]
    m.put(e.offset + off, fmt, value, "%s %s" % (entry_label(e), field))


def mutate_link(m):
    e = pick_entry(m)
    if e is None:
        return mutate_header(m)
    links = ["child"] if e.object_type == 5 else ["left", "right"] + (["child"] if e.object_type == 1 else [])
    field = m.rng.choice(links)
    put_entry(m, e, field, m.entry_value(getattr(e, field), e))


def mutate_name_length(m):
    e = pick_entry(m)
    if e is None:
        return mutate_header(m)
    old, rng = e.name_length, m.rng
    value = rng.choice([0, 1, old - 2, old - 4, old + 2, old + 1, 64, 66, 0xFFFF, rng.randrange(70)])
    put_entry(m, e, "name_length", value)


def mutate_name(m):
    """Overwrites a unit of the name: its terminator (so that the name runs
    on into the rest of the field), or a unit inside it with NUL or a letter."""
    e = pick_entry(m, (1, 2))
    if e is None:
        return mutate_header(m)
    rng = m.rng
    length = max(1, min(32, e.name_length // 2))
    index = length - 1 if rng.randrange(2) else rng.randrange(32)
    value = rng.choice([0, 0x41, 0x7A, 0x100, 0xFFFF])
    m.put(e.offset + 2 * index, "H", value, "%s name unit %d" % (entry_label(e), index))
    if rng.randrange(3) == 0:
        # The rest of the field filled, so that no terminator is left.
        for k in range(index + 1, 32):
            struct.pack_into("<H", m.data, e.offset + 2 * k, 0x78)
        m.notes.append("units %d to 31 set to 'x'" % (index + 1))


def mutate_type(m):
    e = pick_entry(m)
    if e is None:
        return mutate_header(m)
    put_entry(m, e, "object_type", m.rng.choice([0, 1, 2, 3, 4, 5, 7, 0xFF]))


def mutate_size(m):
    e = pick_entry(m, (2, 5))
    if e is None:
        return mutate_header(m)
    rng, old = m.rng, e.size_low
    if rng.randrange(5) == 0:
        put_entry(m, e, "size_high", rng.choice([1, 0xFFFFFFFF]))
        return
    value = rng.choice([0, 1, old - 1, old + 1, old + 64, old + 512, 4095, 4096, 2 * old + 100,
                        0x7FFFFFF0, 0xFFFFFFFF, rng.getrandbits(20)])
    put_entry(m, e, "size_low", value)


def mutate_start(m):
    e = pick_entry(m, (2, 5))
    if e is None:
        return mutate_header(m)
    table, chain = m.layout.stream_chain(e) if e.object_type == 2 else ("fat", m.layout.mini_stream_sectors)
    put_entry(m, e, "start_sector", m.sector_value(e.start_sector, chain))


def mutate_cut(m):
    rng, size = m.rng, len(m.data)
    ss = m.layout.sector_size
    cut = rng.choice([rng.randrange(512, size) if size > 512 else size,
                      (rng.randrange(1, max(2, size // ss)) * ss)])
    if cut < size:
        del m.data[cut:]
        m.notes.append("cut at %d of %d bytes" % (cut, size))


MUTATORS = {
    "header": mutate_header, "difat": mutate_difat, "fat": mutate_fat, "minifat": mutate_minifat,
    "link": mutate_link, "name-length": mutate_name_length, "name": mutate_name, "type": mutate_type,
    "size": mutate_size, "start": mutate_start, "cut": mutate_cut,
}


def originals(corpus_dir, max_bytes=None):
    """The corpus files that the mutants start from, in a fixed order."""
    out = []
    for name in sorted(os.listdir(corpus_dir)):
        path = os.path.join(corpus_dir, name)
        if os.path.isfile(path) and (max_bytes is None or os.path.getsize(path) <= max_bytes):
            with open(path, "rb") as f:
                if f.read(8) == bytes.fromhex("D0CF11E0A1B11AE1"):
                    out.append(path)
    return out


def make_mutant(data, seed, number):
    """(kind, bytes, description) of mutant `number`: one damage, sometimes
    two or three of different kinds."""
    rng = random.Random("cfb-mutant/%d/%d" % (seed, number))
    kinds = [k for k, w in KINDS for _ in range(w)]
    first = rng.choice(kinds)
    chosen = [first] + ([rng.choice(kinds) for _ in range(rng.choice([1, 2]))] if rng.randrange(5) == 0 else [])
    m = Mutant(data, rng, Layout(data))
    for kind in chosen:
        MUTATORS[kind](m)
        m.layout = Layout(bytes(m.data))
    return first, bytes(m.data), "; ".join(m.notes)


def make_set(corpus_dir, out_dir, count, seed=1, max_bytes=None):
    """Writes `count` mutants into out_dir; returns [(file name, original,
    description)]. Mutant n starts from the n-th original, round robin."""
    sources = originals(corpus_dir, max_bytes)
    if not sources:
        raise SystemExit("mutate_cfb: no compound files in %s" % corpus_dir)
    os.makedirs(out_dir, exist_ok=True)
    cache, made = {}, []
    for n in range(count):
        src = sources[n % len(sources)]
        if src not in cache:
            with open(src, "rb") as f:
                cache[src] = f.read()
        kind, data, notes = make_mutant(cache[src], seed, n)
        name = "m%05d_%s.cfb" % (n, kind)
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        made.append((name, os.path.basename(src), notes or "no change"))
    return made


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    max_bytes = int(sys.argv[5]) if len(sys.argv) > 5 else None
    for name, src, notes in make_set(sys.argv[1], sys.argv[2], int(sys.argv[3]),
                                     int(sys.argv[4]) if len(sys.argv) > 4 else 1, max_bytes):
        print("%s: %s: %s" % (name, src, notes))
